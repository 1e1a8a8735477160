#pragma once
// The Metrics window's lines for a trace: what was measured, in samples and amperes (and in
// microseconds once the step test's sample period is known), or why a number is not given.
#include <QStringList>

#include "analysis/trace_metrics.h"

// `stepSampleUs`: the current loop's sample period in microseconds, 0 when unknown.
QStringList DescribeStep(const StepMetrics& metrics, double stepAmps, double stepSampleUs);
QStringList DescribeRun(const RunMetrics& metrics, const TraceRecord& trace);
// Nothing when neither cursor is set.
QStringList DescribeCursors(const CursorReadout& readout, const TraceRecord& trace);

// Everything the window shows for `trace`.
QStringList DescribeTrace(const TraceRecord& trace, const CursorPair& cursors, double stepSampleUs);

inline constexpr const char* kNeverReaches90 = "never reaches 90 %";
inline constexpr const char* kNeverSettles = "never settles";
inline constexpr const char* kZeroAmplitude = "zero amplitude: no rise, overshoot or settling";
