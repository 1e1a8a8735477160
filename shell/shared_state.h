#pragma once
// State the main window sets when it loads and every window shares.
#include <cstdint>

// True (-1) from a tool window's load to its unload; a single flag, not a count. The file and
// drive commands of the main window refuse to run while it is set.
extern int16_t ToolWindowOpen;

// Sets the shared state to its start values, in the order the main window's load does.
void InitSharedState();

// Puts every program-wide variable back to its start value: shared state, link state, trace
// model, pulser entries, parameter set (tests).
void ResetProgramState();
