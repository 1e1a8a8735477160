/*
 * Runs one capture in three stages: the optional arming write, the status polls and the block
 * read, with the callbacks in the steps deciding stops and waits in between. A stage starts only
 * if the one before it succeeded and no stop check ended the capture. An exit other than Captured
 * returns no samples, even when the block was already read.
 */
#include "link/trace_capture.h"

#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"

CapturedBlock CaptureTrace(DriveLink& link, const TraceCaptureSteps& steps) {
    using PollStops = TraceCaptureSteps::PollStops;
    const auto end = [](CaptureOutcome outcome) { return CapturedBlock{outcome, {}}; };
    const auto stopped = [&] { return steps.stop && steps.stop(); };

    if (steps.arm) {
        if (!Exchange(link, kWriteRegister, Reg::TraceBlock, kCaptureSamples, kWindowAttempts,
                      *steps.arm))
            return end(CaptureOutcome::Failed);
        if (stopped()) return end(CaptureOutcome::Stopped);
    }

    // Wait for the trace, one poll a pass. A failed poll spends one failure and the pass begins
    // again, so that it is sent again at once, after the stop check the pass starts with if any.
    FailureBudget failures(kWindowAttempts);
    // Counts answered polls only: a failed one continues before it reaches the increment.
    int notReady = 0;
    for (;;) {
        if (steps.pollStops == PollStops::BeforeRequestAndAfterWait && stopped())
            return end(CaptureOutcome::Stopped);
        // One attempt per call, so that each failure is counted by the budget here.
        const auto status = Exchange(link, kReadRegisters, Reg::TraceStatus, 1, 1, steps.poll);
        if (!status) {
            if (!failures.Spend()) return end(CaptureOutcome::Failed);
            continue;
        }
        const bool ready = !status->values.empty() && status->values[0] == 1;
        if (steps.pollStops == PollStops::AfterReply && stopped())
            return end(CaptureOutcome::Stopped);
        // notReadyWaitMs has to be set, since calling an empty std::function throws; readyWaitMs
        // may be null.
        if (!ready)
            Pause(steps.notReadyWaitMs(link));
        else if (steps.readyWaitMs)
            PauseAfterReply(link, steps.readyWaitMs(link));
        if (steps.pollStops == PollStops::BeforeRequestAndAfterWait && stopped())
            return end(CaptureOutcome::Stopped);
        if (ready) break;
        // The last poll allowed still waits first: with a limit of 3, the third not-ready reply
        // pauses, then fails unless stopped.
        if (++notReady >= steps.notReadyLimit) return end(CaptureOutcome::Failed);
    }
    // With AfterReply, this catches a stop raised during the ready poll's wait.
    if (stopped()) return end(CaptureOutcome::Stopped);
    if (steps.recorded) steps.recorded();

    // The block read retries at once, with no stop check.
    auto blockRead = steps.blockReadSharesFailures
                         ? Exchange(link, kReadRegisters, Reg::TraceBlock, Reg::TraceBlockLength,
                                    failures, steps.blockRead)
                         : Exchange(link, kReadRegisters, Reg::TraceBlock, Reg::TraceBlockLength,
                                    kWindowAttempts, steps.blockRead);
    if (!blockRead) return end(CaptureOutcome::Failed);
    CapturedBlock captured{CaptureOutcome::Captured, std::move(blockRead->values)};
    if (steps.afterBlockWaitMs) {
        PauseAfterReply(link, steps.afterBlockWaitMs(link));
        if (stopped()) return end(CaptureOutcome::Stopped);
    }
    return captured;
}
