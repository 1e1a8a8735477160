// One capture of the scope per Timer1 tick: arm a trace, wait until the drive has it, read the
// block, decode and show it. Every wait may let the user press Stop, which the capture notices
// at its next stop check.
#include <QCheckBox>
#include <QTimer>

#include "link/protocol.h"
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
    if (!StopRequested) return false;
    Timer1->stop();
    LinkIdle = kTrue;
    return true;
}

void Form5::Timer1Tick() {
    // One capture at a time, and never inside another window's exchange.
    if (busy_ || LinkInExchange()) return;
    busy_ = true;
    enum class Outcome { Shown, Stopped, Failed };
    const Outcome outcome = [this] {
        LinkIdle = kFalse;
        if (!ScopeExchange(kWriteRegister, Reg::TraceBlock, kScopeSamples)) return Outcome::Failed;
        ScopePause(kScopeWaitMargin);
        if (StopCheck()) return Outcome::Stopped;

        // Wait for the trace; one failure budget serves the polls and the block read.
        int failures = 0;
        int polls = 0;
        for (;;) {
            if (StopCheck()) return Outcome::Stopped;
            if (!ScopeAttempt(kReadRegisters, Reg::TraceStatus, 1)) {
                if (failures > 10) return Outcome::Failed;
                ++failures;
                continue;
            }
            const float status = ReplyValues.empty() ? 0.0f : ReplyValues[0];
            ScopePause(kScopeWaitMargin);
            if (StopCheck()) return Outcome::Stopped;
            if (status == 1) break;
            if (polls > kStatusPollLimit) return Outcome::Failed;
            ++polls;
        }
        if (StopCheck()) return Outcome::Stopped;

        std::vector<float> block;
        for (;;) {
            if (ScopeAttempt(kReadRegisters, Reg::TraceBlock, Reg::TraceBlockLength,
                             kScopeBlockWaitMargin)) {
                block = ReplyValues;  // before any other exchange can overwrite it
                break;
            }
            if (failures > 10) return Outcome::Failed;
            ++failures;
        }
        ScopePause(kScopeBlockWaitMargin);
        ScopePause(kScopeWaitMargin);
        if (StopCheck()) return Outcome::Stopped;

        // The block holds all three channels; afterwards the flags say which ones are shown.
        TraceMeasuredCurrent = kTrue;
        TraceMeasuredVelocity = kTrue;
        TraceFollowingError = kTrue;
        DecodeScopeTrace(block, kScopeChannels, kScopeSamples);
        LinkIdle = kTrue;
        TraceMeasuredCurrent = Check1[1]->isChecked() ? kTrue : kFalse;
        TraceMeasuredVelocity = Check1[2]->isChecked() ? kTrue : kFalse;
        TraceFollowingError = Check1[3]->isChecked() ? kTrue : kFalse;
        HasTrace = kTrue;
        LabelScopeAxes();
        Redraw();
        StopCheck();
        return Outcome::Shown;
    }();
    if (outcome == Outcome::Failed) {
        GiveUp();
        return;
    }
    busy_ = false;
    BeginPendingStart();
}
