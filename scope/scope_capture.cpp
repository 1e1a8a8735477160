// One capture of the scope per Timer1 tick: arm a trace, wait until the drive has it, read the
// block, decode and show it. Every wait may let the user press Stop, which the capture notices
// at its next stop check.
#include <QCheckBox>
#include <QTimer>

#include "link/exchange.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "link/registers.h"
#include "scope/scope_link.h"
#include "scope/scope_window.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

namespace {
constexpr int kScopeChannels = 3;
constexpr int kScopeSamples = 200;
constexpr int kStatusPollLimit = 800;  // polls beyond the first two
}  // namespace

bool Form5::StopCheck() {
    if (!StopRequested.Cancelled()) return false;
    Timer1->stop();
    LinkIdle = kTrue;
    return true;
}

void Form5::Timer1Tick() {
    // One capture at a time, and never inside another window's exchange.
    if (gate_.Busy() || LinkInExchange()) return;
    ActionGate::Hold hold(gate_);
    enum class Outcome { Shown, Stopped, Failed };
    const Outcome outcome = [this] {
        LinkIdle = kFalse;
        if (!Exchange(kWriteRegister, Reg::TraceBlock, kScopeSamples, kWindowAttempts,
                      kScopeExchangeThenWait))
            return Outcome::Failed;
        if (StopCheck()) return Outcome::Stopped;

        // Wait for the trace. One failure budget serves the status polls and the block read; a
        // poll is sent once a pass, after its stop check.
        FailureBudget failures(kWindowAttempts);
        int polls = 0;
        for (;;) {
            if (StopCheck()) return Outcome::Stopped;
            const auto status = Exchange(kReadRegisters, Reg::TraceStatus, 1, 1, kScopeExchange);
            if (!status) {
                if (!failures.Spend()) return Outcome::Failed;
                continue;
            }
            // The poll's second wait. While the trace is still being recorded it is the drive's
            // time, kept on the fast link too, so that the poll limit spans the same time.
            const bool ready = !status->values.empty() && status->values[0] == 1;
            if (ready)
                PauseAfterReply(ScopeReplyWaitMs());
            else
                Pause(ScopeReplyWaitMs());
            if (StopCheck()) return Outcome::Stopped;
            if (ready) break;
            if (polls > kStatusPollLimit) return Outcome::Failed;
            ++polls;
        }
        if (StopCheck()) return Outcome::Stopped;

        // The block read retries at once, with no stop check, spending what the polls left.
        const auto blockRead = Exchange(kReadRegisters, Reg::TraceBlock, Reg::TraceBlockLength,
                                        failures, kScopeBlockRead);
        if (!blockRead) return Outcome::Failed;
        const std::vector<float>& block = blockRead->values;
        PauseAfterReply(ScopeWaitMs(kScopeWaitMargin));
        if (StopCheck()) return Outcome::Stopped;

        // The block holds all three channels; afterwards the flags say which ones are shown.
        StoreScopeTrace(DecodeScopeTrace(block, TraceChannels{}, kScopeChannels, kScopeSamples,
                                         CurrentTraceUnits()));
        LinkIdle = kTrue;
        TraceMeasuredCurrent = Check1[1]->isChecked() ? kTrue : kFalse;
        TraceMeasuredVelocity = Check1[2]->isChecked() ? kTrue : kFalse;
        TraceFollowingError = Check1[3]->isChecked() ? kTrue : kFalse;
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
