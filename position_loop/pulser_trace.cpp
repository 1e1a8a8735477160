#include "position_loop/pulser_trace.h"

#include "link/protocol.h"
#include "scope/trace_state.h"

float LastTraceSpan = 0;

namespace {
struct ChannelLayout {
    int bit;
    int16_t* flag;
    SpanRow row;
    SpanColumn column;
};
}  // namespace

void DecodePulserTrace(const std::vector<float>& values, int channels, int samples) {
    TraceSamples = int16_t(samples);
    for (auto& row : HalfSpan)
        for (float& cell : row) cell = 0;
    for (auto& row : FullSpan)
        for (float& cell : row) cell = 0;
    if (channels <= 0 || samples <= 0) return;

    const ChannelLayout layout[] = {
        {0, &TraceFollowingError, SpanPosition, SpanError},
        {4, &TraceMeasuredVelocity, SpanVelocity, SpanMeasured},
        {7, &TraceMeasuredCurrent, SpanCurrent, SpanMeasured},
    };
    const float ticksPerSample = TraceTime * 0.5f;
    const float velocityDivisor = EncoderResolution * ticksPerSample;
    size_t start = 0;
    for (const ChannelLayout& channel : layout) {
        if (*channel.flag == kFalse) continue;
        std::vector<float>& buffer = ChannelTraces[channel.bit];
        buffer.assign(size_t(samples), 0.0f);
        for (int i = 0; i < samples; ++i) {
            const size_t at = start + size_t(i);
            const float v = at < values.size() ? values[at] : 0.0f;
            switch (channel.bit) {
                case 0:
                    buffer[i] = v;
                    break;
                case 4:
                    // The count change over one sample period of TraceTime x 0.5 ms.
                    buffer[i] = velocityDivisor > 0 ? v * 60000.0f / velocityDivisor : 0.0f;
                    break;
                default:
                    buffer[i] = ToMilliamps(v);
                    break;
            }
        }
        PeakRange(buffer);
        HalfSpan[channel.row][channel.column] = LastTraceRange;
        FullSpan[channel.row][channel.column] = LastTraceSpan;
        start += size_t(samples);
        if (--channels == 0) return;
    }
}

void PeakRange(const std::vector<float>& trace) {
    if (trace.empty()) {
        LastTraceRange = LastTraceSpan = 0;
        return;
    }
    float hi = trace[0];
    float lo = trace[0];
    for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i] > hi)
            hi = trace[i];
        else if (trace[i] < lo)
            lo = trace[i];
    }
    if (hi + lo >= 0) {
        LastTraceRange = hi * 11.0f / 10.0f;
        LastTraceSpan = hi * 11.0f / 5.0f;
    } else {
        LastTraceRange = lo * -11.0f / 10.0f;
        LastTraceSpan = lo * -11.0f / 5.0f;
    }
}
