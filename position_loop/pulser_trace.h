#pragma once
// The position loop window's own reading of a trace block: each channel converted to pulses,
// r/min or mA, with its peak range for the plot's scales.
#include <array>
#include <optional>
#include <vector>

#include "scope/trace_state.h"

// The position loop window's own trace: what every window keeps, and the span of the last
// channel PeakRange looked at (twice LastTraceRange).
struct PulserTraceState : WindowTrace {
    float LastTraceSpan = 0;
};

// A decoded block: the channel buffers it fills (by channel bit; a channel the block does not
// hold keeps its old buffer), the spans of those channels, and the range and span of the last.
struct PulserTrace : TraceStatistics {
    std::array<std::optional<std::vector<float>>, 9> channels;
    std::optional<float> lastSpan;
};

// Takes `channels` blocks of `samples` values from `values`, one per channel the layout holds,
// in bit order: following error (pulses), measured velocity (r/min), measured current (mA).
// Values missing from a short block count as 0.
PulserTrace DecodePulserTrace(const std::vector<float>& values, const TraceChannels& layout,
                              int channels, int samples, const TraceUnits& units);

// The one place a decoded block becomes the window's ChannelTraces, HalfSpan/FullSpan cells,
// LastTraceRange and LastTraceSpan.
void StorePulserTrace(PulserTraceState& window, const PulserTrace& trace);

// 1.1 times the larger of the trace's highest value and its lowest value's magnitude, and twice
// that; no rounding to a round number. Both 0 for an empty trace.
struct PeakSpans {
    float range = 0;
    float span = 0;
};
PeakSpans PeakSpansOf(const std::vector<float>& trace);

// PeakSpansOf into the window's LastTraceRange and LastTraceSpan.
void PeakRange(PulserTraceState& window, const std::vector<float>& trace);
