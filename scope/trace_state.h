#pragma once
// The trace model shared by the scope and the position loop window: which channels the drive
// records, how long a trace lasts, and the buffers the plots draw.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

extern int16_t TraceFollowingError;    // channel bit 0, pulses
extern int16_t TraceMeasuredVelocity;  // channel bit 4, r/min
extern int16_t TraceMeasuredCurrent;   // channel bit 7, mA
extern uint16_t TraceChannelMask;      // always 145: bits 0, 4 and 7
extern float TraceTime;                // units of 100 ms, 1..30; also drive ticks per sample
extern int16_t TraceSamples;           // samples per channel of the last decoded block
extern float EncoderResolution;        // encoder counts per motor revolution
extern std::array<std::vector<float>, 9> ChannelTraces;  // per channel bit, in plot units
extern float LastTraceRange;

// Rows of HalfSpan/FullSpan: position, current, velocity; columns: error, measured, reference.
enum SpanRow { SpanPosition = 0, SpanCurrent = 1, SpanVelocity = 2 };
enum SpanColumn { SpanError = 0, SpanMeasured = 1, SpanReference = 2 };
extern float HalfSpan[3][3];
extern float FullSpan[3][3];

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
// EncoderResolution and TraceTime as they stand.
TraceUnits CurrentTraceUnits();

// What decoding a block finds for the state both plots share.
struct TraceStatistics {
    int16_t samples = 0;        // samples per channel
    float halfSpan[3][3] = {};  // rows and columns as HalfSpan
    float fullSpan[3][3] = {};
    std::optional<float> lastRange;  // of the last channel analysed; none when none was
};
// The one place a decoded block's statistics become TraceSamples, HalfSpan, FullSpan and
// LastTraceRange (which keeps its value when no channel was analysed).
void StoreTraceStatistics(const TraceStatistics& statistics);

// Current counts (1024 per ampere) to milliamperes.
float ToMilliamps(float counts);
// A velocity sample (the count change over one sample period of traceTime x 0.5 ms) to r/min,
// with encoderResolution counts per revolution.
float ToRevolutionsPerMinute(float counts, const TraceUnits& units);
// The same with EncoderResolution and TraceTime.
float ToRevolutionsPerMinute(float counts);

// Start values, as the main window's load sets them.
void ResetTraceState();
