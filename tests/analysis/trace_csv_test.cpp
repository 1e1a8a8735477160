// A trace written as CSV and read back: headers with units, the trace time, sample times, signs
// and every value exactly, with a decimal comma in the default locale.
#include "analysis/trace_csv.h"

#include <QLocale>
#include <QtTest>
#include <clocale>

namespace {
struct Parsed {
    QString comment;
    QStringList header;
    std::vector<std::vector<double>> rows;
};

// Reads numbers as the C locale writes them, whatever the default locale says.
Parsed Parse(const QByteArray& csv) {
    Parsed parsed;
    const QList<QByteArray> lines = csv.split('\n');
    parsed.comment = QString::fromUtf8(lines.value(0));
    parsed.header = QString::fromUtf8(lines.value(1)).split(',');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        std::vector<double> row;
        for (const QByteArray& cell : lines[i].split(',')) {
            bool ok = false;
            row.push_back(cell.toDouble(&ok));
            if (!ok) row.back() = std::nan("");
        }
        parsed.rows.push_back(row);
    }
    return parsed;
}

TraceRecord ScopeLikeRun() {
    TraceRecord trace;
    trace.sampleMs = 1.5;  // trace time 3: three drive ticks of 0.5 ms a sample
    trace.channels = {
        {ChannelRole::Current, "current_A", "A", {0.0f, -1.2345678f, 2.5f, -0.001f}},
        {ChannelRole::Velocity, "velocity_rpm", "r/min", {-1500.0f, 0.1f, 1e-7f, 3000.25f}},
        {ChannelRole::FollowingError, "following_error_p", "pulses", {-7, 0, 12, -32768}}};
    return trace;
}
}  // namespace

class TraceCsvTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The C library's locale too, where the machine has one with a decimal comma.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }

    void runReadsBackExactly() {
        const TraceRecord trace = ScopeLikeRun();
        const Parsed p = Parse(FormatTraceCsv(trace));
        QCOMPARE(p.comment, QString("# trace time: 6 ms"));
        QCOMPARE(p.header,
                 QStringList({"time_ms", "current_A", "velocity_rpm", "following_error_p"}));
        QCOMPARE(p.rows.size(), size_t(4));
        for (size_t i = 0; i < p.rows.size(); ++i) {
            QCOMPARE(p.rows[i].size(), size_t(4));
            QCOMPARE(p.rows[i][0], i * 1.5);
            for (size_t c = 0; c < 3; ++c)
                QCOMPARE(float(p.rows[i][c + 1]), trace.channels[c].values[i]);
        }
    }

    void stepTestGetsMicrosecondsOnceThePeriodIsKnown() {
        TraceRecord trace;
        trace.kind = TraceRecord::Kind::StepTest;
        trace.stepAmps = 1.25;
        trace.channels = {{ChannelRole::Current, "current_A", "A", {-0.0009765625f, 0.75f, 1.3f}},
                          {ChannelRole::StepCommand, "step_A", "A", {1.25f, 1.25f, 1.25f}}};
        Parsed p = Parse(FormatTraceCsv(trace));
        QCOMPARE(p.comment, QString("# trace time: 3 samples"));
        QCOMPARE(p.header, QStringList({"sample", "current_A", "step_A"}));
        // Each value is the shortest text of its single precision value.
        QCOMPARE(p.rows[2], (std::vector<double>{2, 1.3, 1.25}));
        QCOMPARE(float(p.rows[2][1]), 1.3f);
        QCOMPARE(p.rows[0][1], -0.0009765625);

        p = Parse(FormatTraceCsv(trace, 62.5));
        QCOMPARE(p.comment, QString("# trace time: 3 samples, 187.5 us"));
        QCOMPARE(p.header, QStringList({"sample", "current_A", "step_A", "time_us"}));
        QCOMPARE(p.rows[2], (std::vector<double>{2, 1.3, 1.25, 125}));
    }

    void noDecimalCommaAnywhere() {
        const QByteArray csv = FormatTraceCsv(ScopeLikeRun());
        for (const QByteArray& line : csv.split('\n').mid(2))
            if (!line.isEmpty()) QCOMPARE(line.count(','), qsizetype(3));
    }
};

QTEST_APPLESS_MAIN(TraceCsvTest)
#include "trace_csv_test.moc"
