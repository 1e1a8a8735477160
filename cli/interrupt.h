#pragma once
// Ctrl+C (and a polite kill) end the running command at its next stop point instead of the
// program at once, so that the port is closed, step test mode ended and no partial file left.
void InstallInterruptHandler();
bool Interrupted();
// The signal that ended the command (SIGINT or SIGTERM); 0 before any.
int InterruptSignal();
// The exit code of a run ended by that signal, as a shell reports it: 130 for SIGINT, 143 for
// SIGTERM.
int InterruptedExitCode();
// "SIGINT" or "SIGTERM".
const char* InterruptSignalName();
// Tests: as if Ctrl+C had been pressed (true) or not yet (false).
void SetInterrupted(bool interrupted);
// Tests: as if `signal` had arrived (0: none).
void SetInterruptSignal(int signal);
