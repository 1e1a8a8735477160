// A trace written as CSV and read back: headers with units, the trace time, sample times, signs
// and every value exactly, with a decimal comma in the default locale.
#include "analysis/trace_csv.h"

#include <QLocale>
#include <QTimeZone>
#include <QtTest>
#include <clocale>

#include "tests/support/trace_csv_reader.h"

namespace {
using Parsed = TraceCsv;
Parsed Parse(const QByteArray& csv) { return ParseTraceCsv(csv); }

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
        const Parsed p = Parse(FormatTraceCsv(trace, {}));
        QCOMPARE(p.Comment("# trace time"), QString("# trace time: 6 ms"));
        QCOMPARE(p.Comment("# sample period"), QString("# sample period: 1.5 ms"));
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
        Parsed p = Parse(FormatTraceCsv(trace, {}));
        QCOMPARE(p.Comment("# trace time"), QString("# trace time: 3 samples"));
        QCOMPARE(p.Comment("# sample period"), QString());
        QCOMPARE(p.header, QStringList({"sample", "current_A", "step_A"}));
        // Each value is the shortest text of its single precision value.
        QCOMPARE(p.rows[2], (std::vector<double>{2, 1.3, 1.25}));
        QCOMPARE(float(p.rows[2][1]), 1.3f);
        QCOMPARE(p.rows[0][1], -0.0009765625);

        p = Parse(FormatTraceCsv(trace, {.stepSampleUs = 62.5}));
        QCOMPARE(p.Comment("# trace time"), QString("# trace time: 3 samples, 187.5 us"));
        QCOMPARE(p.Comment("# sample period"), QString("# sample period: 62.5 us"));
        QCOMPARE(p.header, QStringList({"sample", "current_A", "step_A", "time_us"}));
        QCOMPARE(p.rows[2], (std::vector<double>{2, 1.3, 1.25, 125}));
    }

    void noDecimalCommaAnywhere() {
        TraceRecord trace = ScopeLikeRun();
        trace.settings = {{"Kp", "12.5"}};
        const QByteArray csv = FormatTraceCsv(trace, {});
        for (const QByteArray& line : csv.split('\n'))
            if (!line.isEmpty() && !line.startsWith('#')) QCOMPARE(line.count(','), qsizetype(3));
        QVERIFY(csv.contains("# Kp: 12.5\n"));
    }

    // What a reader needs to take the trace again, each on its own `#` line; what is not known
    // is left out rather than written empty.
    void headSaysWhereWhenAndWithWhat() {
        TraceRecord trace = ScopeLikeRun();
        trace.port = "COM3 (/dev/ttyUSB0)";
        trace.taken = QDateTime(QDate(2026, 12, 15), QTime(15, 30, 5), QTimeZone(3600));
        trace.settings = {{"Kp", "600"}, {"Ki", "200"}, {"step", "1.5 A"}};
        const Parsed p = Parse(FormatTraceCsv(trace, {.program = "servolyn"}));
        QCOMPARE(p.comments.value(0), QString("# program: servolyn " SERVOLYN_VERSION));
        QCOMPARE(p.Comment("# date"), QString("# date: 2026-12-15T15:30:05+01:00"));
        QCOMPARE(p.Comment("# port"), QString("# port: COM3 (/dev/ttyUSB0)"));
        QCOMPARE(p.Comment("# Kp"), QString("# Kp: 600, Ki: 200, step: 1.5 A"));

        const Parsed bare = Parse(FormatTraceCsv(ScopeLikeRun(), {.program = "servolyn-cli"}));
        QCOMPARE(bare.comments, QStringList({"# program: servolyn-cli " SERVOLYN_VERSION,
                                             "# trace time: 6 ms", "# sample period: 1.5 ms"}));
    }

    // Several traces in one file: one head, then each trace's rows under a leading column that
    // numbers them; the rows are those of a file of one trace.
    void severalTracesAreNumbered() {
        const TraceRecord first = ScopeLikeRun();
        TraceRecord second = ScopeLikeRun();
        second.channels[0].values = {9.5f, 8.25f, -7.125f, 6};
        const TraceCsvOptions options{.program = "servolyn-cli", .numberColumn = "capture"};
        const QByteArray csv = TraceCsvHead(first, options) + TraceCsvRows(first, options, 1) +
                               TraceCsvRows(second, options, 2);
        const Parsed p = Parse(csv);
        QCOMPARE(p.comments.size(), 3);
        QCOMPARE(p.header, QStringList({"capture", "time_ms", "current_A", "velocity_rpm",
                                        "following_error_p"}));
        QCOMPARE(p.rows.size(), size_t(8));
        const Parsed one = Parse(FormatTraceCsv(second, {}));
        for (size_t i = 0; i < 8; ++i) {
            QCOMPARE(p.rows[i][0], double(i / 4 + 1));
            const std::vector<double> rest(p.rows[i].begin() + 1, p.rows[i].end());
            if (i >= 4) QCOMPARE(rest, one.rows[i - 4]);
        }
        QCOMPARE(p.rows[6][2], -7.125);
    }
};

QTEST_APPLESS_MAIN(TraceCsvTest)
#include "trace_csv_test.moc"
