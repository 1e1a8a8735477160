#pragma once
// The position loop window's own reading of a trace block: each channel converted to pulses,
// r/min or mA into ChannelTraces, with its peak range for the plot's scales.
#include <vector>

// The span of the last channel PeakRange looked at: twice LastTraceRange.
extern float LastTraceSpan;

// Takes `channels` blocks of `samples` values from `values`, one per channel flag that is true,
// in bit order: following error (pulses), measured velocity (r/min), measured current (mA).
// Sets TraceSamples, the channel buffers and the HalfSpan/FullSpan cells of those channels.
// Values missing from a short block count as 0.
void DecodePulserTrace(const std::vector<float>& values, int channels, int samples);

// 1.1 times the larger of the trace's highest value and its lowest value's magnitude into
// LastTraceRange, twice that into LastTraceSpan; no rounding to a round number.
void PeakRange(const std::vector<float>& trace);
