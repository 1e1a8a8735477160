#pragma once
// The current step test as the drive runs it: the two gains and the step amplitude written, a
// step started, and its 200 samples read back. The current loop window and the command line run
// the same exchanges; the window also shows each clamped value in its box before it is sent.
#include <functional>
#include <optional>
#include <vector>

#include "analysis/trace_record.h"

class DriveLink;

// The values of one step test, each asked for just before its write (the window rewrites its box
// at that moment, so the box always shows what was sent).
struct StepTestValues {
    std::function<float()> kp;          // current loop Kp, clamped
    std::function<float()> ki;          // current loop Ki, clamped
    std::function<float()> stepCounts;  // amplitude in drive units, 1024 per ampere
    std::function<bool()> stop;         // when given, asked before each exchange
    // When given, told just before the step command goes out: the gains in the drive then are
    // the ones the step runs with.
    std::function<void()> commanded;
};

// Writes Kp, Ki and the amplitude, starts the step and reads its samples (signed counts), each
// exchange with the windows' 12 attempts. Nothing when one of them ran out or the stop said so;
// nothing is reported.
std::optional<std::vector<float>> RunStepExchanges(DriveLink& link, const StepTestValues& values);

// Ends step test mode (register 2 = 0), as closing the current loop window does. True when the
// drive answered.
bool EndStepTestMode(DriveLink& link);

// One step test's trace as both programs keep it: the response and the commanded step in
// amperes, with the gains and the amplitude it ran with, the link's port and the time now.
TraceRecord StepTraceRecord(const DriveLink& link, std::vector<float> responseAmps, float stepAmps,
                            float kp, float ki);
