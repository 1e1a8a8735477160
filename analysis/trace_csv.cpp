#include "analysis/trace_csv.h"

#include <QStringList>
#include <charconv>

namespace {
// The shortest text that reads back as the same value, always with a dot: to_chars never
// looks at the locale.
QString Number(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, int(end - text));
}
// Times come from a multiplication and would show its rounding in the last digits.
QString Time(double value) { return QString::number(value, 'g', 12); }
}  // namespace

QByteArray FormatTraceCsv(const TraceRecord& trace, double stepSampleUs) {
    const bool step = trace.kind == TraceRecord::Kind::StepTest;
    const int samples = trace.Samples();
    QStringList header{step ? QStringLiteral("sample") : QStringLiteral("time_ms")};
    for (const RecordedChannel& channel : trace.channels) header << channel.column;
    const bool stepTimes = step && stepSampleUs > 0;
    if (stepTimes) header << QStringLiteral("time_us");

    QString text;
    if (step)
        text +=
            QStringLiteral("# trace time: %1 samples").arg(samples) +
            (stepTimes ? QStringLiteral(", %1 us").arg(Time(samples * stepSampleUs)) : QString()) +
            '\n';
    else
        text += QStringLiteral("# trace time: %1 ms\n").arg(Time(samples * trace.sampleMs));
    text += header.join(',') + '\n';
    for (int i = 0; i < samples; ++i) {
        QStringList row{step ? QString::number(i) : Time(i * trace.sampleMs)};
        for (const RecordedChannel& channel : trace.channels)
            row << Number(channel.values[size_t(i)]);
        if (stepTimes) row << Time(i * stepSampleUs);
        text += row.join(',') + '\n';
    }
    return text.toUtf8();
}
