/*
 * Sets the program's shared objects back to their start values, with or without the link, and
 * opens the user's settings.
 */
#include "shell/program_state.h"

#include "analysis/kept_runs.h"
#include "analysis/trace_source.h"
#include "config/parameter_set.h"
#include "link/protocol.h"
#include "position_loop/pulser_entries.h"
#include "scope/trace_state.h"
#include "shell/shared_state.h"

void InitSharedState() {
    Shared().Reset();
    ResetTraceState();
    PositionSettings().Reset();
    Parameters().Reset();
    ResetAnalysisState();
    ResetKeptRuns();
}

void ResetProgramState() {
    InitSharedState();
    ProgramLink().Reset();
}

// QSettings cannot be copied; returning the temporary directly builds it in the caller.
QSettings ProgramSettings() { return QSettings(QSettings::UserScope, "Vantorix", "Servolyn"); }
