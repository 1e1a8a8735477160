#pragma once
// One command on one port: open it, prove that a drive answers, run the command with the link
// code the windows use, close the port. The link's state is one per program, so this runs once
// per process; several ports run several copies of the program (parallel_run.h).
#include "cli/cli_io.h"
#include "cli/invocation.h"

// Runs `invocation`'s command on its port (COM1 when none is given); returns the exit code.
int RunOnOnePort(const Invocation& invocation, CliIo& io);

// The port's name in a backup file pattern: "COM3" stays, a device gives its file name.
QString PortFileName(const QString& port);
