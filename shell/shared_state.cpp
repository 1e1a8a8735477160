#include "shell/shared_state.h"

#include "config/parameter_set.h"
#include "link/protocol.h"
#include "position_loop/pulser_entries.h"
#include "scope/trace_state.h"

int16_t ToolWindowOpen = kFalse;

void InitSharedState() {
    ToolWindowOpen = kFalse;
    ResetTraceState();
    ResetPulserEntries();
    ResetParameterSetState();
}

void ResetProgramState() {
    InitSharedState();
    ResetLinkState();
}
