#include "scope/trace_state.h"

#include "link/protocol.h"
#include "link/registers.h"
#include "scope/trace_model.h"

int16_t TraceFollowingError = kTrue;
int16_t TraceMeasuredVelocity = kTrue;
int16_t TraceMeasuredCurrent = kTrue;
uint16_t TraceChannelMask = TraceChannelMaskValue;
float TraceTime = 10;
int16_t TraceSamples = 200;
float EncoderResolution = 4000;
std::array<std::vector<float>, 9> ChannelTraces;
float LastTraceRange = 0;
float HalfSpan[3][3] = {};
float FullSpan[3][3] = {};

float ToMilliamps(float counts) { return counts / 1.024f; }

float ToRevolutionsPerMinute(float counts, const TraceUnits& units) {
    const float period = units.encoderResolution * units.traceTime * 0.5f;
    // A drive that reports a resolution of 0 would otherwise make every velocity infinite.
    if (period == 0) return 0;
    return counts * 60000.0f / period;
}

float ToRevolutionsPerMinute(float counts) {
    return ToRevolutionsPerMinute(counts, CurrentTraceUnits());
}

TraceUnits CurrentTraceUnits() { return {EncoderResolution, TraceTime}; }

void StoreTraceStatistics(const TraceStatistics& statistics) {
    TraceSamples = statistics.samples;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            HalfSpan[row][column] = statistics.halfSpan[row][column];
            FullSpan[row][column] = statistics.fullSpan[row][column];
        }
    if (statistics.lastRange) LastTraceRange = *statistics.lastRange;
}

void ResetTraceState() {
    TraceMeasuredCurrent = kTrue;
    TraceMeasuredVelocity = kTrue;
    TraceFollowingError = kTrue;
    TraceChannelMask = TraceChannelMaskValue;
    EncoderResolution = 4000;
    TraceTime = 10;
    TraceSamples = 200;
    for (auto& trace : ChannelTraces) trace.clear();
    LastTraceRange = 0;
    for (auto& row : HalfSpan)
        for (float& cell : row) cell = 0;
    for (auto& row : FullSpan)
        for (float& cell : row) cell = 0;
    ResetScopeTraceData();
}
