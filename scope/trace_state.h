#pragma once
// The trace model under the scope and the position loop window: which channels the drive
// records, how long a trace lasts, and what each plotting window keeps of its own trace.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/protocol.h"

// Samples per channel of every trace block the drive records.
inline constexpr int16_t kTraceSamples = 200;

// What both plotting windows and the command line share: registers 19 and 26 as last read from
// or written to the drive. Velocity conversions and the time axes depend on them.
struct SharedTraceSettings {
    float EncoderResolution = 4000;  // encoder counts per motor revolution
    float TraceTime = 10;            // units of 100 ms, 1..30; also drive ticks per sample
};
// The program's one copy.
SharedTraceSettings& TraceSettings();

// Rows of HalfSpan/FullSpan: position, current, velocity; columns: error, measured, reference.
enum SpanRow { SpanPosition = 0, SpanCurrent = 1, SpanVelocity = 2 };
enum SpanColumn { SpanError = 0, SpanMeasured = 1, SpanReference = 2 };

// A plotting window's own trace: the buffers its plot draws (by channel bit, in plot units),
// the spans of its last decoded block, and which channels its check boxes show.
struct WindowTrace {
    std::array<std::vector<float>, 9> ChannelTraces;
    float HalfSpan[3][3] = {};
    float FullSpan[3][3] = {};
    float LastTraceRange = 0;
    int16_t TraceFollowingError = kTrue;    // channel bit 0, pulses
    int16_t TraceMeasuredVelocity = kTrue;  // channel bit 4, r/min
    int16_t TraceMeasuredCurrent = kTrue;   // channel bit 7, mA
};

// The channels a trace block holds, one run of samples each, in ascending bit order.
struct TraceChannels {
    bool followingError = true;    // bit 0
    bool measuredVelocity = true;  // bit 4
    bool measuredCurrent = true;   // bit 7
};

// What the unit conversions of a block depend on.
struct TraceUnits {
    float encoderResolution = 4000;  // counts per motor revolution
    float traceTime = 10;            // units of 100 ms; drive ticks per sample
};
// The shared encoder resolution and trace time as they stand.
TraceUnits CurrentTraceUnits();

// What decoding a block finds for the window's spans.
struct TraceStatistics {
    int16_t samples = 0;        // samples per channel
    float halfSpan[3][3] = {};  // rows and columns as HalfSpan
    float fullSpan[3][3] = {};
    std::optional<float> lastRange;  // of the last channel analysed; none when none was
};
// The one place a decoded block's statistics become the window's HalfSpan, FullSpan and
// LastTraceRange (which keeps its value when no channel was analysed).
void StoreTraceStatistics(WindowTrace& window, const TraceStatistics& statistics);

// Current counts (1024 per ampere) to milliamperes.
float ToMilliamps(float counts);
// A velocity sample (the count change over one sample period of traceTime x 0.5 ms) to r/min,
// with encoderResolution counts per revolution.
float ToRevolutionsPerMinute(float counts, const TraceUnits& units);
// The same with the shared encoder resolution and trace time.
float ToRevolutionsPerMinute(float counts);

// Start values of the shared settings, as the main window's load sets them.
void ResetTraceState();
