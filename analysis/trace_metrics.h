#pragma once
// The numbers a tuning engineer reads off a trace: the step response's rise, overshoot,
// settling and steady-state error; a run's peak and RMS following error, peak current and
// velocity; and the values under two cursors.
#include <optional>
#include <vector>

#include "analysis/trace_record.h"

// Samples averaged for the final value F.
inline constexpr int kFinalValueSamples = 20;

struct StepMetrics {
    double finalValue = 0;  // F: the mean of the last 20 samples (amperes)
    double peak = 0;        // the sample furthest in the step's direction
    int peakSample = 0;
    // F or the commanded step is 0: nothing is relative to it, so rise, overshoot and settling
    // are not given.
    bool zeroAmplitude = false;
    // 10 % to 90 % of F, in samples (crossings interpolated between samples). None when the
    // trace never reaches 90 % of F before the samples F is the mean of: it is still on its way
    // at the end of the record, and F is no final value.
    std::optional<double> riseSamples;
    std::optional<double> overshootPercent;  // (peak - F) / F
    // The first sample after which the trace stays within 5 % (2 %) of F; none when the last
    // sample lies outside.
    std::optional<int> settle5Samples;
    std::optional<int> settle2Samples;
    double steadyStateError = 0;                    // StepAmps - F, amperes
    std::optional<double> steadyStateErrorPercent;  // of StepAmps; none for a zero step
};

// The step test's samples in amperes and the commanded step. A negative step is measured in its
// own direction: a peak is the most negative sample, and overshoot stays positive.
StepMetrics MeasureStep(const std::vector<float>& samples, double stepAmps);

// Peaks are the sample of largest magnitude, with its sign.
struct RunMetrics {
    std::optional<double> peakFollowingError;  // pulses
    std::optional<double> rmsFollowingError;
    std::optional<double> peakCurrent;   // in the trace's current unit
    std::optional<double> peakVelocity;  // r/min
};
RunMetrics MeasureRun(const TraceRecord& trace);

// Two cursors in samples (as the plot's horizontal scale has them); each lands on the nearest
// sample of the trace.
struct CursorPair {
    std::optional<double> a;
    std::optional<double> b;
};

struct CursorReadout {
    struct At {
        int sample = 0;
        std::optional<double> timeMs;  // runs, and a step test with a known sample period
        std::vector<double> values;    // per channel of the trace, in its order
    };
    std::optional<At> a;
    std::optional<At> b;
    // B - A, when both are set.
    std::optional<int> deltaSamples;
    std::optional<double> deltaMs;
    std::vector<double> deltaValues;
    std::optional<double> frequencyHz;  // 1 / |ΔT|; none for ΔT = 0
};
// `stepSampleUs`: the step test's sample period in microseconds, 0 when unknown.
CursorReadout ReadCursors(const TraceRecord& trace, const CursorPair& cursors,
                          double stepSampleUs = 0);
