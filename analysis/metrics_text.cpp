/*
 * Turns measured figures and cursor readings into lines of text. DescribeTrace is the entry that
 * measures: it picks step or run metrics by the trace's kind, passes them to the matching
 * formatter and appends the cursor lines. The other formatters take finished results, so they can
 * be called on their own. Depending on the figure, a missing value becomes a phrase or a zero, or
 * its text is left out.
 */
#include "analysis/metrics_text.h"

#include <cmath>

namespace {
QString Fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// A time in samples, with microseconds once the sample period is known.
QString Samples(double samples, double sampleUs, int decimals) {
    QString text = Fixed(samples, decimals) + " samples";
    // 20 samples at a period of 50 us read "20 samples (1000.0 us)"; a period of 0 means unknown
    // and drops the bracket.
    if (sampleUs > 0) text += " (" + Fixed(samples * sampleUs, 1) + " us)";
    return text;
}

QString Settling(const std::optional<int>& sample, double sampleUs) {
    return sample ? Samples(*sample, sampleUs, 0) : QString(kNeverSettles);
}

// A value as the window labels it ("I: 0.900 A"); a channel without a label by its column.
QString ChannelValue(const RecordedChannel& channel, double value) {
    const ChannelLabel& label = channel.label;
    if (label.name.isEmpty()) return channel.column + " " + QString::number(value, 'g', 6);
    // Halves away from zero, and no sign on a value that rounds to zero, as the windows write.
    const double scale = std::pow(10.0, label.decimals);
    // For -0.0004 with 3 decimals the scale is 1000 and round(-0.4) gives a negative zero. The
    // comparison with 0 below swaps it for a plain 0.0, so the text is "0.000" and not "-0.000".
    const double rounded = std::round(value * scale) / scale;
    const QString number = Fixed(rounded == 0 ? 0.0 : rounded, label.decimals);
    return label.name + ": " + number + (label.unit.isEmpty() ? "" : " " + label.unit);
}

QString ChannelValues(const std::vector<double>& values, const TraceRecord& trace) {
    QStringList parts;
    // Values belong to channels by position; the shorter of the two lists ends the loop.
    for (size_t i = 0; i < values.size() && i < trace.channels.size(); ++i)
        parts << ChannelValue(trace.channels[i], values[i]);
    return parts.join(", ");
}

// A cursor's time, named as the position loop window's readout names it.
QString Time(double ms) { return "T: " + QString::number(ms, 'g', 6) + " ms"; }
}  // namespace

QStringList DescribeStep(const StepMetrics& m, double stepAmps, double sampleUs) {
    QStringList lines;
    lines << "Step test, step " + Fixed(stepAmps, 3) + " A";
    lines << "Final value F (mean of last 20 samples): " + Fixed(m.finalValue, 4) + " A";
    lines << "Peak: " + Fixed(m.peak, 4) + " A at " + Samples(m.peakSample, sampleUs, 0);
    // With no amplitude there is nothing to take a percentage of, so one line stands in for rise,
    // overshoot and both settling times.
    if (m.zeroAmplitude) {
        lines << kZeroAmplitude;
    } else {
        lines << "Rise time 10-90 %: " + (m.riseSamples ? Samples(*m.riseSamples, sampleUs, 2)
                                                        : QString(kNeverReaches90));
        lines << "Overshoot: " + Fixed(m.overshootPercent.value_or(0), 2) + " %";
        lines << "Settling time 5 %: " + Settling(m.settle5Samples, sampleUs);
        lines << "Settling time 2 %: " + Settling(m.settle2Samples, sampleUs);
    }
    QString error = "Steady-state error: " + Fixed(m.steadyStateError, 4) + " A";
    // The error in amperes is given even for a zero amplitude; its percentage is added only when
    // there is one.
    if (m.steadyStateErrorPercent) error += " (" + Fixed(*m.steadyStateErrorPercent, 2) + " %)";
    lines << error;
    return lines;
}

QStringList DescribeRun(const RunMetrics& m, const TraceRecord& trace) {
    QStringList lines;
    // Adds a line only if the figure has a value and the trace has a channel of that role, because
    // the unit is taken from the channel.
    const auto line = [&](const char* what, const std::optional<double>& value, ChannelRole role,
                          int decimals) {
        const RecordedChannel* channel = trace.Find(role);
        if (value && channel) lines << what + Fixed(*value, decimals) + " " + channel->unit;
    };
    line("Peak following error: ", m.peakFollowingError, ChannelRole::FollowingError, 0);
    line("RMS following error: ", m.rmsFollowingError, ChannelRole::FollowingError, 1);
    // A current in amperes gets 3 decimals, as in "1.234 A"; in another unit it is written as a
    // whole number.
    const RecordedChannel* current = trace.Find(ChannelRole::Current);
    line("Peak current: ", m.peakCurrent, ChannelRole::Current,
         current && current->unit == "A" ? 3 : 0);
    line("Peak velocity: ", m.peakVelocity, ChannelRole::Velocity, 0);
    return lines;
}

QStringList DescribeCursors(const CursorReadout& r, const TraceRecord& trace) {
    QStringList lines;
    const auto at = [&](const char* name, const std::optional<CursorReadout::At>& point) {
        // A cursor that is not set adds no line.
        if (!point) return;
        QString text = QString(name) + ": sample " + QString::number(point->sample);
        if (point->timeMs) text += ", " + Time(*point->timeMs);
        lines << text + "; " + ChannelValues(point->values, trace);
    };
    at("Cursor A", r.a);
    at("Cursor B", r.b);
    if (r.deltaSamples) {
        QString text = "B - A: " + QString::number(*r.deltaSamples) + " samples";
        if (r.deltaMs) text += ", " + Time(*r.deltaMs);
        lines << text + "; " + ChannelValues(r.deltaValues, trace);
        if (r.frequencyHz) lines << "1/dT: " + QString::number(*r.frequencyHz, 'g', 6) + " Hz";
    }
    return lines;
}

QStringList DescribeTrace(const TraceRecord& trace, const CursorPair& cursors,
                          double stepSampleUs) {
    QStringList lines;
    if (trace.kind == TraceRecord::Kind::StepTest) {
        const RecordedChannel* current = trace.Find(ChannelRole::Current);
        // A step test without a current channel is measured on an empty list, so there is no null
        // channel to read from and the lines are still produced.
        lines = DescribeStep(
            MeasureStep(current ? current->values : std::vector<float>{}, trace.stepAmps),
            trace.stepAmps, stepSampleUs);
    } else {
        lines = DescribeRun(MeasureRun(trace), trace);
    }
    lines << DescribeCursors(ReadCursors(trace, cursors, stepSampleUs), trace);
    return lines;
}
