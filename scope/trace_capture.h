#pragma once
// One trace capture as the drive runs it: arm a trace of 200 samples per channel, poll the trace
// status until the drive has it, and read the block. The scope window runs one per tick; the
// command line runs them one after another. The caller's stop check is asked where the scope
// window notices Stop, no more and no fewer.
#include <functional>
#include <vector>

// The trace times the scope offers: text and TraceTime in units of 100 ms.
struct TraceTimeItem {
    const char* text;
    int value;
};
inline constexpr TraceTimeItem kTraceTimes[] = {
    {"100ms", 1},   {"200ms", 2},   {"300ms", 3},   {"400ms", 4},   {"500ms", 5},
    {"600ms", 6},   {"700ms", 7},   {"800ms", 8},   {"900ms", 9},   {"1000ms", 10},
    {"1200ms", 12}, {"1500ms", 15}, {"2000ms", 20}, {"2500ms", 25}, {"3000ms", 30},
};

inline constexpr int kScopeChannels = 3;  // following error, measured velocity, measured current
inline constexpr int kScopeSamples = 200;

enum class CaptureOutcome { Captured, Stopped, Failed };

struct CapturedBlock {
    CaptureOutcome outcome = CaptureOutcome::Failed;
    std::vector<float> values;  // the block's signed samples when captured
};

// Arms, waits for and reads one trace block. `stopCheck` returns true when the capture must end
// (it may do what ending needs, such as stopping a timer). Failed means an exchange ran out of
// its attempts, or the trace never completed within the polls allowed; nothing is reported.
CapturedBlock CaptureTraceBlock(const std::function<bool()>& stopCheck);
