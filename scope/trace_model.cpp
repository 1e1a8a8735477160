/*
 * Turns the flat values of one trace block into channel buffers in physical units, chooses round
 * axis steps for them and fills the buffers the plot draws. DecodeScopeTrace works on its
 * arguments alone and returns its findings in a ScopeTrace; StoreScopeTrace then puts them into
 * the window's state and calls ScaleScopeTraces when the decoding ran to its end. An axis starts
 * from AxisRangeOf, goes through NiceStep and ends in PlotFactor, with a fixed axis for small
 * currents. ScopeTraceRecord is a path of its own, from physical buffers to the record that is
 * kept or exported.
 */
#include "scope/trace_model.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "link/drive_link.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"
#include "scope/trace_state.h"

namespace {
constexpr int kScopeTraceEntries = 201;
constexpr float kFullViewHalfHeight = 400;  // plot units from the centre line to the top edge

// A channel of the block: `samples` values from `offset`; a short block reads as 0.
std::vector<float> Channel(const std::vector<float>& values, size_t offset, int samples) {
    // A negative sample count gives an empty channel instead of a huge size_t.
    std::vector<float> channel(size_t(std::max(samples, 0)), 0.0f);
    // With 500 values, offset 400 and 200 samples, entries 0 to 99 are copied and 100 to 199 keep
    // their 0. An offset past the end copies nothing.
    for (size_t i = 0; i < channel.size() && offset + i < values.size(); ++i)
        channel[i] = values[offset + i];
    return channel;
}

float Sample(const std::vector<float>& buffer, size_t i) {
    return i < buffer.size() ? buffer[i] : 0.0f;
}
}  // namespace

float RoundToEven(float value, int decimals) {
    // Scaling is done in double so that the product is not rounded to float before nearbyint sees
    // it. With 2 decimals 0.125 becomes 12.5, then 12, then 0.12; with 0 decimals 2.5 gives 2 and
    // 3.5 gives 4.
    const double scale = std::pow(10.0, decimals);
    return float(std::nearbyint(double(value) * scale) / scale);
}

void SizeScopeBuffers(ScopeTraceState& scope) {
    scope.FollowingErrorRaw.assign(kScopeTraceEntries, 0.0f);
    scope.CurrentRaw.assign(kScopeTraceEntries, 0.0f);
    scope.VelocityRaw.assign(kScopeTraceEntries, 0.0f);
}

float AxisRangeOf(const std::vector<float>& buffer) {
    // The same 5 that a buffer of zeros gets below: r = 0, a = 10, reduced to 5.
    if (buffer.empty()) return 5;
    float hi = buffer[0];
    float lo = buffer[0];
    for (size_t i = 1; i < buffer.size(); ++i) {
        // The else is enough because lo never exceeds hi, so one value cannot be both a new
        // maximum and a new minimum.
        if (hi < buffer[i])
            hi = buffer[i];
        else if (lo > buffer[i])
            lo = buffer[i];
    }
    // The sign of the sum tells which extreme has the larger magnitude: 37 and -12 give 25, so hi
    // counts; 12 and -37 give -25, so lo counts.
    const float sum = hi + lo;
    const bool fromHi = sum >= 0;
    const float x = fromHi ? hi * 11.0f / 10.0f : lo * 11.0f / 10.0f;
    const long long r = std::llrint(double(x));  // halves to even
    // The distance to the next round value is taken from the last digits as text. A peak of 37
    // gives 40.7, r = 41, a = 59, reduced to 9, and the range 50. A range already on a multiple
    // moves on to the next: r = 50 gives 100 and r = 5 gives 10.
    const QString text = QString::number(r);
    int a;
    if (text.size() == 1) {
        const int d = text.right(1).toInt();
        a = 10 - d;
        if (a > 5) a = 5 - d;
    } else {
        // A one-digit negative number keeps its sign here: "-9" gives -9.
        const int d = text.right(2).toInt();
        a = 100 - d;
        if (a > 50) a = 50 - d;
    }
    // For lo, r is negative while a is a distance away from zero, so a is subtracted and the sign
    // dropped: r = -41 and a = 9 give 50.
    return fromHi ? float(r + a) : float(-(r - a));
}

float TraceRange(WindowTrace& window, const std::vector<float>& buffer) {
    window.LastTraceRange = AxisRangeOf(buffer);
    return window.LastTraceRange;
}

float NiceStep(float range) {
    // A tenth of the range is rounded up to a round value: range 150 gives r = 15, which the row
    // from 10 turns into 20, so ten steps reach 200. From r = 3000 on the tenth is returned
    // unrounded.
    const float r = range / 10.0f;
    if (r >= 3000) return r;
    // Each row: r at least `from` gives `step`, the next round value above r.
    struct Row {
        float from, step;
    };
    // Rows must stay in descending order of `from`, because the first row that r reaches wins. A
    // value exactly on a bound goes up a row: r = 10 gives 20.
    static constexpr Row kNiceStepTable[] = {
        {2800, 3000}, {2500, 2800}, {2400, 2500}, {2200, 2400}, {2000, 2200}, {1800, 2000},
        {1500, 1800}, {1400, 1500}, {1200, 1400}, {1000, 1200}, {800, 1000},  {600, 800},
        {500, 600},   {400, 500},   {250, 400},   {200, 250},   {100, 200},   {80, 100},
        {50, 80},     {40, 50},     {20, 40},     {10, 20},     {5, 10},      {2, 5},
        {1, 2},       {0.5f, 1},    {0.2f, 0.5f}, {0.1f, 0.2f}, {0, 0.1f},
    };
    for (const Row& row : kNiceStepTable)
        if (r >= row.from) return row.step;
    // Reached only by a negative or NaN range, since the last row takes everything from 0 up.
    return 0;
}

float PlotFactor(float& p, float& q) {
    // The replacement is written through the reference, so a caller that passes its axis span goes
    // on with 1 as that span. A zero q would otherwise divide by zero.
    if (p == 0) p = 1;
    if (q == 0) q = 1;
    const float quotient = p / q;
    return FormatFixed(double(quotient), 7).toFloat();
}

void ScaleScopeTraces(ScopeTraceState& scope, float currentFactor, float velocityFactor,
                      float errorFactor) {
    auto& traces = scope.ChannelTraces;
    for (int channel : {0, 4, 7}) traces[size_t(channel)].assign(kScopeTraceEntries, 0.0f);
    // Fills entries 0 to 199, one for each of the kTraceSamples samples; entry 200 keeps the 0
    // from assign. The raw buffers may be shorter, because StoreScopeTrace replaces them with
    // buffers as long as the block's channels, and Sample then supplies 0.
    for (size_t i = 0; i + 1 < kScopeTraceEntries; ++i) {
        traces[7][i] = Sample(scope.CurrentRaw, i) * currentFactor;
        traces[4][i] = Sample(scope.VelocityRaw, i) * velocityFactor;
        traces[0][i] = Sample(scope.FollowingErrorRaw, i) * errorFactor;
    }
}

ScopeTrace DecodeScopeTrace(const std::vector<float>& values, const TraceChannels& layout,
                            int channels, int samples, const TraceUnits& units) {
    ScopeTrace trace;
    trace.samples = int16_t(samples);
    // Start of the next channel in the block. With the three channels and 200 samples each, error
    // starts at 0, velocity at 200 and current at 400; a channel the layout lacks takes no room.
    size_t offset = 0;
    const size_t n = size_t(std::max(samples, 0));

    if (layout.followingError) {
        const std::vector<float>& raw =
            trace.followingError.emplace(Channel(values, offset, samples));
        offset += n;
        // When the error is the only channel counted, its buffer is returned without range, axis
        // or spans, and rescale stays false.
        if (--channels <= 0) return trace;
        trace.lastRange = AxisRangeOf(raw);
        const float step = NiceStep(*trace.lastRange);
        ScopeAxis& axis = trace.errorAxis.emplace();
        // Ten steps reach from the centre line to the top edge, with a label at every second one.
        // Range 150 gives step 20, labels 40 apart, span 200 and factor 400 / 200 = 2 plot units
        // per pulse.
        axis.step = 2 * step;
        axis.span = 10 * step;
        float top = kFullViewHalfHeight;
        axis.factor = PlotFactor(top, axis.span);
        trace.halfSpan[SpanPosition][SpanError] = axis.span;
        trace.fullSpan[SpanPosition][SpanError] = 2 * axis.span;
    }
    if (layout.measuredVelocity) {
        std::vector<float>& raw = trace.velocity.emplace(Channel(values, offset, samples));
        // Converted before the range is taken, so that the axis is chosen in r/min and not in
        // counts.
        for (float& v : raw) v = ToRevolutionsPerMinute(v, units);
        --channels;
        trace.lastRange = AxisRangeOf(raw);
        const float step = NiceStep(*trace.lastRange);
        ScopeAxis& axis = trace.velocityAxis.emplace();
        axis.step = 2 * step;
        axis.span = 10 * step;
        float top = kFullViewHalfHeight;
        float span = 10 * step;
        axis.factor = PlotFactor(top, span);
        trace.halfSpan[SpanVelocity][SpanMeasured] = 10 * step;
        trace.fullSpan[SpanVelocity][SpanMeasured] = 20 * step;
        // Unlike the error channel, velocity is analysed before the count is tested, so a block
        // that ends here still has its axis and spans, but rescale stays false.
        if (channels <= 0) return trace;
        offset += n;
    }
    if (layout.measuredCurrent) {
        std::vector<float>& raw = trace.current.emplace(Channel(values, offset, samples));
        for (float& v : raw) v = ToMilliamps(v);
        --channels;
        trace.lastRange = AxisRangeOf(raw);
        const float range = *trace.lastRange;
        ScopeAxis& axis = trace.currentAxis.emplace();
        // The two branches meet without a jump: range 1550 gives step 200 and so the same 400 and
        // 2000 as the fixed axis, while 2050 gives step 250, labels 500 apart and span 2500.
        if (range > 1500) {
            const float step = NiceStep(range);
            axis.step = 2 * step;
            axis.span = 10 * step;
        } else {
            // Small currents keep a fixed axis of +-2 A.
            axis.step = 400;
            axis.span = 2000;
        }
        float top = kFullViewHalfHeight;
        axis.factor = PlotFactor(top, axis.span);
        trace.halfSpan[SpanCurrent][SpanMeasured] = axis.span;
        trace.fullSpan[SpanCurrent][SpanMeasured] = 2 * axis.span;
    }
    trace.rescale = true;
    return trace;
}

void StoreScopeTrace(ScopeTraceState& scope, const ScopeTrace& trace) {
    // Replaces the spans as a whole, so those of a channel this block did not analyse become 0,
    // while its buffer below stays as it was.
    StoreTraceStatistics(scope, trace);
    if (trace.followingError) scope.FollowingErrorRaw = *trace.followingError;
    if (trace.velocity) scope.VelocityRaw = *trace.velocity;
    if (trace.current) scope.CurrentRaw = *trace.current;
    ScopeView& full = scope.ScopeLevels[0];
    full.ErrorSpan = 0;
    if (trace.errorAxis) {
        full.ErrorStep = trace.errorAxis->step;
        full.ErrorSpan = trace.errorAxis->span;
        full.ErrorFactor = trace.errorAxis->factor;
    }
    if (trace.velocityAxis) {
        full.VelocityStep = trace.velocityAxis->step;
        full.VelocitySpan = trace.velocityAxis->span;
        full.VelocityFactor = trace.velocityAxis->factor;
    }
    if (trace.currentAxis) {
        full.CurrentStep = trace.currentAxis->step;
        full.CurrentSpan = trace.currentAxis->span;
        full.CurrentFactor = trace.currentAxis->factor;
    }
    // Must follow the axis assignments, because the new factors are read back from level 0. A
    // channel missing from this block is scaled again from its earlier buffer and factor.
    if (trace.rescale)
        ScaleScopeTraces(scope, full.CurrentFactor, full.VelocityFactor, full.ErrorFactor);
}

void ResetScopeView(ScopeLevelTable& levels) {
    ScopeView& full = levels[0];
    full.Left = 0;
    // 200 samples have 199 intervals between the first and the last.
    full.Width = float(kTraceSamples - 1);
    full.Top = kFullViewHalfHeight;
    // Top plus Height gives the bottom edge: 400 - 800 = -400. Steps, spans and factors of the
    // level are left alone.
    full.Height = -2 * kFullViewHalfHeight;
}

TraceRecord ScopeTraceRecord(const std::vector<float>& followingError,
                             const std::vector<float>& velocity,
                             const std::vector<float>& currentMa, size_t samples, float traceTime,
                             float encoderResolution) {
    TraceRecord trace;
    // Trace time 10 gives 5 ms per sample, so 200 samples last the 1000 ms that the setting stands
    // for.
    trace.sampleMs = traceTime * 0.5;  // a sample lasts TraceTime drive ticks of 0.5 ms
    const auto channel = [samples](const std::vector<float>& raw, float scale) {
        std::vector<float> values(samples, 0.0f);
        for (size_t i = 0; i < samples && i < raw.size(); ++i) values[i] = raw[i] * scale;
        return values;
    };
    // Amperes, as the scope's current axis is labelled; read out with the axes' decimals.
    const ChannelLabel current{"I", "A", 3}, speed{"V", "r/min", 0}, position{"P", "p", 0};
    // The record's order is current, velocity, error, the reverse of the block's. The factor 0.001
    // turns 1500 mA into 1.5 A; the other two channels keep their units.
    trace.channels = {{ChannelRole::Current, "current_A", "A", channel(currentMa, 0.001f), current},
                      {ChannelRole::Velocity, "velocity_rpm", "r/min", channel(velocity, 1), speed},
                      {ChannelRole::FollowingError, "following_error_p", "pulses",
                       channel(followingError, 1), position}};
    trace.port = ProgramLink().MSComm1.DeviceName();
    trace.taken = QDateTime::fromMSecsSinceEpoch(WallClockMs());
    trace.settings = {{"encoder resolution", ShortestText(encoderResolution) + " CPR"}};
    return trace;
}
