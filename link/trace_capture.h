#pragma once
// One trace capture as the drive runs it: arm a trace of 200 samples per channel, poll the trace
// status until the drive has it, and read the block. The scope window runs one per tick, the
// command line runs them one after another, and the position loop's pulser run one per motion
// cycle. They differ in where the trace is armed, where a stop is noticed, the waits between
// polls, how long they poll and the block read's attempts; TraceCaptureSteps says which.
#include <functional>
#include <optional>
#include <vector>

#include "link/exchange.h"

class DriveLink;

// The samples per channel a capture asks the drive to record.
inline constexpr int kCaptureSamples = 200;

enum class CaptureOutcome { Captured, Stopped, Failed };

struct CapturedBlock {
    CaptureOutcome outcome = CaptureOutcome::Failed;
    std::vector<float> values;  // the block's signed samples when captured
};

// How one action runs the capture. The status polls share one budget of kWindowAttempts
// failures, a failed poll being sent again at once (after a stop check where the polls have one
// before the request).
struct TraceCaptureSteps {
    // The arming write (200 samples per channel) and its exchange, with kWindowAttempts attempts
    // and followed by a stop check; none when the caller armed the trace among other writes.
    std::optional<ExchangeOptions> arm;
    // The status poll's exchange.
    ExchangeOptions poll;
    // True when the capture must end (it may do what ending needs, such as stopping a timer);
    // empty for a capture that is never stopped.
    std::function<bool()> stop;
    // Where a poll's stop checks fall: before its request and after its wait, or once its reply
    // is in, before its wait. Both check again before the block read.
    enum class PollStops { BeforeRequestAndAfterWait, AfterReply };
    PollStops pollStops = PollStops::AfterReply;
    // The wait after a poll that finds the trace recorded, through PauseAfterReply; none when the
    // poll's own exchange has waited.
    int32_t (*readyWaitMs)(const DriveLink&) = nullptr;
    // The wait after a poll that finds the trace still being recorded, through Pause.
    std::function<int32_t(const DriveLink&)> notReadyWaitMs;
    // The not-ready poll that gives up.
    int notReadyLimit = 1;
    // Told once the trace is recorded, before the block is read.
    std::function<void()> recorded;
    // The block read spends what the polls left of their failures, or has kWindowAttempts of its
    // own.
    bool blockReadSharesFailures = false;
    ExchangeOptions blockRead;
    // A wait after the block read, through PauseAfterReply and followed by a stop check; none.
    int32_t (*afterBlockWaitMs)(const DriveLink&) = nullptr;
};

// Arms (if asked), waits for and reads one trace block on `link`. Failed means an exchange ran
// out of its attempts, or the trace never completed within the polls allowed; nothing is reported.
CapturedBlock CaptureTrace(DriveLink& link, const TraceCaptureSteps& steps);
