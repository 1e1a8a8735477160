/*
 * Measures traces without changing them. For a step response the mean of the last samples comes
 * first, since direction, rise, overshoot and settling are all taken relative to it. For a run the
 * peaks and the RMS error are found by channel role, and a missing channel leaves its figure
 * unset. Cursor positions are snapped to samples before anything is read or subtracted.
 */
#include "analysis/trace_metrics.h"

#include <algorithm>
#include <cmath>

namespace {
// Where the trace, in the step's direction, first reaches `level`: a fractional sample between
// the last one below and the first one at or above it. None when that is at or after `before`.
std::optional<double> FirstCrossing(const std::vector<float>& y, double direction, double level,
                                    int before) {
    for (int i = 0; i < before; ++i) {
        const double v = direction * y[size_t(i)];
        if (v < level) continue;
        if (i == 0) return 0.0;
        const double previous = direction * y[size_t(i - 1)];
        // The sample before was below `level`, so the divisor is above zero. With 0.8 at sample 4,
        // 1.0 at sample 5 and a level of 0.9 this gives 4.5.
        return i - 1 + (level - previous) / (v - previous);
    }
    return std::nullopt;
}

// The first sample after which every sample lies within `band` of `final`.
std::optional<int> SettlingSample(const std::vector<float>& y, double final, double band) {
    // Walks back from the end, so an early pass through the band does not count: 0, 1.2, 0.97, 1.0
    // with a final value of 1 and a band of 0.05 settles at sample 2.
    int settled = int(y.size());
    while (settled > 0 && std::abs(y[size_t(settled - 1)] - final) <= band) --settled;
    if (settled == int(y.size())) return std::nullopt;
    return settled;
}

std::optional<double> PeakOf(const RecordedChannel* channel) {
    if (!channel || channel->values.empty()) return std::nullopt;
    return *std::max_element(channel->values.begin(), channel->values.end(),
                             [](float p, float q) { return std::abs(p) < std::abs(q); });
}

int NearestSample(double x, int samples) {
    return std::clamp(int(std::lround(x)), 0, std::max(0, samples - 1));
}
}  // namespace

StepMetrics MeasureStep(const std::vector<float>& y, double stepAmps) {
    StepMetrics m;
    const int n = int(y.size());
    if (n == 0) {
        m.zeroAmplitude = true;
        m.steadyStateError = stepAmps;
        return m;
    }
    // A trace shorter than the window is averaged whole; the 90 % search below then has no samples
    // left and gives no rise time.
    const int window = std::min(kFinalValueSamples, n);
    double sum = 0;
    for (int i = n - window; i < n; ++i) sum += y[size_t(i)];
    const double f = sum / window;
    m.finalValue = f;
    m.steadyStateError = stepAmps - f;
    // Dividing by the signed command makes falling short positive either way: -1.9 A for a step of
    // -2 A is an error of -0.1 A, but 5 %.
    if (stepAmps != 0) m.steadyStateErrorPercent = (stepAmps - f) / stepAmps * 100.0;

    // The step's direction is the one the response settled in; before that, the command's.
    const double direction = f != 0 ? (f > 0 ? 1.0 : -1.0) : (stepAmps < 0 ? -1.0 : 1.0);
    m.peakSample = int(
        std::max_element(y.begin(), y.end(),
                         [direction](float p, float q) { return direction * p < direction * q; }) -
        y.begin());
    m.peak = y[size_t(m.peakSample)];

    m.zeroAmplitude = f == 0 || stepAmps == 0;
    // Must come before the divisions by `size`, which would be zero for a final value of 0.
    if (m.zeroAmplitude) return m;

    const double size = std::abs(f);
    const std::optional<double> t90 = FirstCrossing(y, direction, 0.9 * size, n - window);
    // The second search needs no check: a sample that reached 90 % has also reached 10 %, so a
    // crossing exists.
    if (t90) m.riseSamples = *t90 - *FirstCrossing(y, direction, 0.1 * size, n);
    // A final value of -2 with a peak of -2.5 gives (2.5 - 2) / 2, or 25 %.
    m.overshootPercent = (direction * m.peak - size) / size * 100.0;
    m.settle5Samples = SettlingSample(y, f, 0.05 * size);
    m.settle2Samples = SettlingSample(y, f, 0.02 * size);
    return m;
}

RunMetrics MeasureRun(const TraceRecord& trace) {
    RunMetrics m;
    const RecordedChannel* error = trace.Find(ChannelRole::FollowingError);
    m.peakFollowingError = PeakOf(error);
    if (error && !error->values.empty()) {
        double squares = 0;
        for (const double v : error->values) squares += v * v;
        m.rmsFollowingError = std::sqrt(squares / double(error->values.size()));
    }
    m.peakCurrent = PeakOf(trace.Find(ChannelRole::Current));
    m.peakVelocity = PeakOf(trace.Find(ChannelRole::Velocity));
    return m;
}

CursorReadout ReadCursors(const TraceRecord& trace, const CursorPair& cursors,
                          double stepSampleUs) {
    CursorReadout r;
    const int samples = trace.Samples();
    if (samples == 0) return r;
    // Stays 0 when the period is unknown; samples and values are still read, but times and
    // frequency are left unset.
    const double sampleMs =
        trace.kind == TraceRecord::Kind::StepTest ? stepSampleUs / 1000.0 : trace.sampleMs;
    const auto at = [&](std::optional<double> x) -> std::optional<CursorReadout::At> {
        if (!x) return std::nullopt;
        CursorReadout::At point;
        point.sample = NearestSample(*x, samples);
        if (sampleMs > 0) point.timeMs = point.sample * sampleMs;
        for (const RecordedChannel& channel : trace.channels)
            point.values.push_back(channel.values[size_t(point.sample)]);
        return point;
    };
    r.a = at(cursors.a);
    r.b = at(cursors.b);
    if (!r.a || !r.b) return r;
    r.deltaSamples = r.b->sample - r.a->sample;
    if (sampleMs > 0) {
        r.deltaMs = *r.deltaSamples * sampleMs;
        // Cursors on samples 10 and 30 at 0.5 ms are 10 ms apart, which reads 100 Hz.
        if (*r.deltaSamples != 0) r.frequencyHz = 1000.0 / std::abs(*r.deltaMs);
    }
    for (size_t i = 0; i < r.a->values.size(); ++i)
        r.deltaValues.push_back(r.b->values[i] - r.a->values[i]);
    return r;
}
