/*
 * Turns a trace into CSV text in two parts that must agree column by column: a head of `#` lines
 * with the header, and one line per sample. Both parts take the same options, and the same two
 * questions (is it a step test, is its sample period known) decide the columns in each. A single
 * trace is head plus rows; for several traces the caller writes one head and then appends the rows
 * of each.
 */
#include "analysis/trace_csv.h"

#include <QStringList>
#include <charconv>

namespace {
// The shortest text that reads back as the same value, always with a dot: to_chars never
// looks at the locale.
QString Number(float value) {
    // Ample for the shortest form of a float, so the error code of to_chars is not looked at.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, int(end - text));
}
// Times come from a multiplication and would show its rounding in the last digits.
QString Time(double value) { return QString::number(value, 'g', 12); }

bool IsStep(const TraceRecord& trace) { return trace.kind == TraceRecord::Kind::StepTest; }
// Head and rows both ask here whether to write time_us, so a header never names a column the rows
// lack.
bool StepTimes(const TraceRecord& trace, const TraceCsvOptions& options) {
    return IsStep(trace) && options.stepSampleUs > 0;
}
}  // namespace

QByteArray TraceCsvHead(const TraceRecord& trace, const TraceCsvOptions& options) {
    const bool step = IsStep(trace);
    const bool stepTimes = StepTimes(trace, options);
    const int samples = trace.Samples();
    QString text = QStringLiteral("# program: %1 %2\n").arg(options.program, SERVOLYN_VERSION);
    if (trace.taken.isValid()) {
        // With the offset from UTC, so that the time means the same anywhere.
        const QDateTime taken = trace.taken.toOffsetFromUtc(trace.taken.offsetFromUtc());
        text += QStringLiteral("# date: %1\n").arg(taken.toString(Qt::ISODate));
    }
    if (!trace.port.isEmpty()) text += QStringLiteral("# port: %1\n").arg(trace.port);
    if (!trace.settings.empty()) {
        QStringList settings;
        for (const TraceSetting& s : trace.settings) settings << s.name + ": " + s.value;
        text += "# " + settings.join(", ") + '\n';
    }
    if (step) {
        text += QStringLiteral("# trace time: %1 samples").arg(samples) +
                (stepTimes ? QStringLiteral(", %1 us").arg(Time(samples * options.stepSampleUs))
                           : QString()) +
                '\n';
        if (stepTimes)
            text += QStringLiteral("# sample period: %1 us\n").arg(Time(options.stepSampleUs));
    } else {
        // The span counts a whole period for each sample: 200 samples at 0.5 ms give 100 ms, while
        // the last row's time is 99.5.
        text += QStringLiteral("# trace time: %1 ms\n").arg(Time(samples * trace.sampleMs));
        if (trace.sampleMs > 0)
            text += QStringLiteral("# sample period: %1 ms\n").arg(Time(trace.sampleMs));
    }

    QStringList header;
    if (!options.numberColumn.isEmpty()) header << options.numberColumn;
    header << (step ? QStringLiteral("sample") : QStringLiteral("time_ms"));
    for (const RecordedChannel& channel : trace.channels) header << channel.column;
    if (stepTimes) header << QStringLiteral("time_us");
    text += header.join(',') + '\n';
    return text.toUtf8();
}

// The first channel sets the number of rows, so every other channel must hold at least as many
// values.
QByteArray TraceCsvRows(const TraceRecord& trace, const TraceCsvOptions& options, int number) {
    const bool step = IsStep(trace);
    const bool stepTimes = StepTimes(trace, options);
    const bool numbered = !options.numberColumn.isEmpty();
    QString text;
    for (int i = 0; i < trace.Samples(); ++i) {
        QStringList row;
        if (numbered) row << QString::number(number);
        row << (step ? QString::number(i) : Time(i * trace.sampleMs));
        for (const RecordedChannel& channel : trace.channels)
            row << Number(channel.values[size_t(i)]);
        if (stepTimes) row << Time(i * options.stepSampleUs);
        text += row.join(',') + '\n';
    }
    return text.toUtf8();
}

// The number 1 shows only when the options name a number column.
QByteArray FormatTraceCsv(const TraceRecord& trace, const TraceCsvOptions& options) {
    return TraceCsvHead(trace, options) + TraceCsvRows(trace, options, 1);
}
