// One capture of the scope per Timer1 tick: arm a trace, wait until the drive has it, read the
// block, decode and show it. Every wait may let the user press Stop, which the capture notices
// at its next stop check.
#include <QCheckBox>
#include <QTimer>

#include "link/protocol.h"
#include "scope/scope_window.h"
#include "scope/trace_capture.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

bool Form5::StopCheck() {
    if (!StopRequested.Cancelled()) return false;
    Timer1->stop();
    ProgramLink().LinkIdle = kTrue;
    return true;
}

void Form5::Timer1Tick() {
    // One capture at a time, and never inside another window's exchange.
    if (gate_.Busy() || LinkInExchange(ProgramLink())) return;
    ActionGate::Hold hold(gate_);
    enum class Outcome { Shown, Stopped, Failed };
    const Outcome outcome = [this] {
        ProgramLink().LinkIdle = kFalse;
        const CapturedBlock captured =
            CaptureTraceBlock(ProgramLink(), [this] { return StopCheck(); });
        if (captured.outcome == CaptureOutcome::Failed) return Outcome::Failed;
        if (captured.outcome == CaptureOutcome::Stopped) return Outcome::Stopped;
        const std::vector<float>& block = captured.values;

        // The block holds all three channels; afterwards the flags say which ones are shown.
        StoreScopeTrace(Trace, DecodeScopeTrace(block, TraceChannels{}, kScopeChannels,
                                                kScopeSamples, CurrentTraceUnits()));
        ProgramLink().LinkIdle = kTrue;
        Trace.TraceMeasuredCurrent = Check1[1]->isChecked() ? kTrue : kFalse;
        Trace.TraceMeasuredVelocity = Check1[2]->isChecked() ? kTrue : kFalse;
        Trace.TraceFollowingError = Check1[3]->isChecked() ? kTrue : kFalse;
        HasTrace = kTrue;
        KeepCapture();
        LabelScopeAxes();
        Redraw();
        StopCheck();
        return Outcome::Shown;
    }();
    // What waited for the window (a Start pressed meanwhile) runs once the hold ends.
    if (outcome == Outcome::Failed) GiveUp();
}
