#include "scope/trace_capture.h"

#include "scope/scope_link.h"

namespace {
constexpr int kStatusPollLimit = 800;  // polls beyond the first two
}  // namespace

CapturedBlock CaptureTraceBlock(DriveLink& link, const std::function<bool()>& stopCheck) {
    TraceCaptureSteps steps;
    steps.arm = kScopeExchangeThenWait;
    steps.poll = kScopeExchange;
    steps.stop = stopCheck;
    steps.pollStops = TraceCaptureSteps::PollStops::BeforeRequestAndAfterWait;
    // The poll's second wait. While the trace is still being recorded it is the drive's time,
    // kept on the fast link too, so that the poll limit spans the same time.
    steps.readyWaitMs = ScopeReplyWaitMs;
    steps.notReadyWaitMs = ScopeReplyWaitMs;
    steps.notReadyLimit = kStatusPollLimit + 2;
    steps.blockReadSharesFailures = true;
    steps.blockRead = kScopeBlockRead;
    steps.afterBlockWaitMs = ScopeReplyWaitMs;
    return CaptureTrace(link, steps);
}
