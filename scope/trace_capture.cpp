#include "scope/trace_capture.h"

#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "scope/scope_link.h"

namespace {
constexpr int kStatusPollLimit = 800;  // polls beyond the first two
}  // namespace

CapturedBlock CaptureTraceBlock(const std::function<bool()>& stopCheck) {
    const auto end = [](CaptureOutcome outcome) { return CapturedBlock{outcome, {}}; };
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceBlock, kScopeSamples, kWindowAttempts,
                  kScopeExchangeThenWait))
        return end(CaptureOutcome::Failed);
    if (stopCheck()) return end(CaptureOutcome::Stopped);

    // Wait for the trace. One failure budget serves the status polls and the block read; a poll
    // is sent once a pass, after its stop check.
    FailureBudget failures(kWindowAttempts);
    int polls = 0;
    for (;;) {
        if (stopCheck()) return end(CaptureOutcome::Stopped);
        const auto status =
            Exchange(ProgramLink(), kReadRegisters, Reg::TraceStatus, 1, 1, kScopeExchange);
        if (!status) {
            if (!failures.Spend()) return end(CaptureOutcome::Failed);
            continue;
        }
        // The poll's second wait. While the trace is still being recorded it is the drive's
        // time, kept on the fast link too, so that the poll limit spans the same time.
        const bool ready = !status->values.empty() && status->values[0] == 1;
        if (ready)
            PauseAfterReply(ProgramLink(), ScopeReplyWaitMs());
        else
            Pause(ScopeReplyWaitMs());
        if (stopCheck()) return end(CaptureOutcome::Stopped);
        if (ready) break;
        if (polls > kStatusPollLimit) return end(CaptureOutcome::Failed);
        ++polls;
    }
    if (stopCheck()) return end(CaptureOutcome::Stopped);

    // The block read retries at once, with no stop check, spending what the polls left.
    auto blockRead = Exchange(ProgramLink(), kReadRegisters, Reg::TraceBlock, Reg::TraceBlockLength,
                              failures, kScopeBlockRead);
    if (!blockRead) return end(CaptureOutcome::Failed);
    CapturedBlock captured{CaptureOutcome::Captured, std::move(blockRead->values)};
    PauseAfterReply(ProgramLink(), ScopeWaitMs(kScopeWaitMargin));
    if (stopCheck()) return end(CaptureOutcome::Stopped);
    return captured;
}
