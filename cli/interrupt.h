#pragma once
// Ctrl+C (and a polite kill) end the running command at its next stop point instead of the
// program at once, so that the port is closed, step test mode ended and no partial file left.
void InstallInterruptHandler();
bool Interrupted();
// Tests: as if Ctrl+C had been pressed (true) or not yet (false).
void SetInterrupted(bool interrupted);
