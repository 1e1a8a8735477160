#pragma once
// The scope's trace capture: its trace times, and the capture sequence of link/trace_capture.h
// with the scope's waits and stop checks, which the scope window and the command line run.
#include <functional>

#include "link/trace_capture.h"

class DriveLink;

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
inline constexpr int kScopeSamples = kCaptureSamples;

// The scope's capture: armed here with the scope's waits, a stop check before each poll and
// after each wait, up to 802 polls, and the block read sharing the polls' failures. The caller's
// stop check is asked where the scope window notices Stop, no more and no fewer.
CapturedBlock CaptureTraceBlock(DriveLink& link, const std::function<bool()>& stopCheck);
