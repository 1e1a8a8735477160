#pragma once
// The command line as a whole: help, the manual page, one port in this process or several ports
// in copies of `program`.
#include <QStringList>

#include "cli/cli_io.h"

int RunCli(const QStringList& arguments, CliIo& io, const QString& program);
