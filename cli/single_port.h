#pragma once
// One command on one port: check its arguments and files, open the port, prove that a drive
// answers, run the command with the link code the windows use, close the port. The link's state
// is one per program, so this runs once per process; several ports run several copies of the
// program (parallel_run.h).
#include "cli/cli_io.h"
#include "cli/invocation.h"
#include "cli/port_opening.h"

// Runs `invocation`'s command on its port (COM1 when none is given); returns the exit code.
int RunOnOnePort(const Invocation& invocation, CliIo& io);

// Checks `invocation`'s port names, arguments and files without opening a port or sending
// anything. Empty when the command may run; otherwise what was said on `io.err` about it (exit 2).
QString CheckCommand(const Invocation& invocation, CliIo& io);
