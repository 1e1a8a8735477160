#pragma once
// Several drives at once: the link's state is one per program, so each port gets its own copy of
// the program, all started together. Each copy's messages come through prefixed with its port;
// when all have ended, one line per port says how it went.
#include <QString>

#include "cli/cli_io.h"
#include "cli/invocation.h"

// Runs `invocation` once per port with `program` (this program's file); returns the largest exit
// code of any port.
int RunPerPort(const Invocation& invocation, CliIo& io, const QString& program);
