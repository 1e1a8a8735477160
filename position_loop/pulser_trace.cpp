/*
 * Cuts a flat block of captured values into one buffer per channel, converts each to the plot's
 * units and measures its peak. Decoding fills a result of its own and storing is the separate step
 * that changes the window's state, so a block can be decoded without disturbing what is shown. The
 * same peak measuring serves decoding and the direct update of a window's last range and span.
 */
#include "position_loop/pulser_trace.h"

namespace {
struct ChannelLayout {
    int bit;
    bool TraceChannels::*held;
    SpanRow row;
    SpanColumn column;
};
}  // namespace

PulserTrace DecodePulserTrace(const std::vector<float>& values, const TraceChannels& layout,
                              int channels, int samples, const TraceUnits& units) {
    PulserTrace trace;
    trace.samples = int16_t(samples);
    if (channels <= 0 || samples <= 0) return trace;

    const ChannelLayout order[] = {
        {0, &TraceChannels::followingError, SpanPosition, SpanError},
        {4, &TraceChannels::measuredVelocity, SpanVelocity, SpanMeasured},
        {7, &TraceChannels::measuredCurrent, SpanCurrent, SpanMeasured},
    };
    size_t start = 0;
    for (const ChannelLayout& channel : order) {
        // A channel the layout lacks takes no room in the block, so it neither moves start nor
        // uses up a channel: with only bits 4 and 7 held, velocity begins at index 0.
        if (!(layout.*channel.held)) continue;
        std::vector<float>& buffer = trace.channels[size_t(channel.bit)].emplace();
        buffer.assign(size_t(samples), 0.0f);
        for (int i = 0; i < samples; ++i) {
            const size_t at = start + size_t(i);
            const float v = at < values.size() ? values[at] : 0.0f;
            switch (channel.bit) {
                case 0:
                    buffer[i] = v;
                    break;
                case 4:
                    buffer[i] = ToRevolutionsPerMinute(v, units);
                    break;
                default:
                    buffer[i] = ToMilliamps(v);
                    break;
            }
        }
        const PeakSpans peak = PeakSpansOf(buffer);
        trace.halfSpan[channel.row][channel.column] = peak.range;
        trace.fullSpan[channel.row][channel.column] = peak.span;
        trace.lastRange = peak.range;
        trace.lastSpan = peak.span;
        start += size_t(samples);
        if (--channels == 0) break;
    }
    return trace;
}

void StorePulserTrace(PulserTraceState& window, const PulserTrace& trace) {
    StoreTraceStatistics(window, trace);
    for (size_t bit = 0; bit < trace.channels.size(); ++bit)
        if (trace.channels[bit]) window.ChannelTraces[bit] = *trace.channels[bit];
    // Empty when no channel was decoded; the earlier span then stays.
    if (trace.lastSpan) window.LastTraceSpan = *trace.lastSpan;
}

PeakSpans PeakSpansOf(const std::vector<float>& trace) {
    if (trace.empty()) return {};
    float hi = trace[0];
    float lo = trace[0];
    for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i] > hi)
            hi = trace[i];
        else if (trace[i] < lo)
            lo = trace[i];
    }
    // The sign of hi + lo tells which end lies farther from zero: 50 and -80 sum to -30, so the
    // low end gives 88 and 176.
    if (hi + lo >= 0) return {hi * 11.0f / 10.0f, hi * 11.0f / 5.0f};
    return {lo * -11.0f / 10.0f, lo * -11.0f / 5.0f};
}

void PeakRange(PulserTraceState& window, const std::vector<float>& trace) {
    const PeakSpans peak = PeakSpansOf(trace);
    window.LastTraceRange = peak.range;
    window.LastTraceSpan = peak.span;
}
