// The texts of the scope's four axes: before the first trace, in the full view for given spans
// and trace times, and at zoom levels with their decimals and asterisks.
#include "scope/scope_axes.h"

#include <QtTest>

#include "scope/trace_model.h"
#include "tests/support/test_support.h"

namespace {
// Turns the eleven labels into a list that can be compared with an expected row as a whole. Index
// 0 is the lowest value of an axis and index 10 the highest.
QStringList Texts(const std::array<QString, 11>& labels) {
    QStringList list;
    for (const QString& text : labels) list << text;
    return list;
}
// Splits at every single space, so where a literal is continued on a new line exactly one space
// must stand at the join; a missing one would merge two labels and a doubled one would add an
// empty label.
QStringList Split(const char* texts) { return QString::fromLatin1(texts).split(' '); }
}  // namespace

// The label functions are called directly with spans, a trace time or a hand-filled ScopeView, and
// their texts are compared literally, since decimals, signs and asterisks are part of the result.
// The later tests take the pieces one by one: choosing a format, applying it to a number and
// reading a label back.
class ScopeAxesTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this before each test function and each data row, so every row gets a new
    // TestDrive.
    void init() { fixture = std::make_unique<TestDrive>(); }
    void cleanup() { fixture.reset(); }

    void initialLabels() {
        const ScopeAxisTexts t = InitialScopeAxisTexts();
        // The middle label is "0.000" here, whereas the full view of a trace with the same 2 A
        // span shows a plain "0" there.
        QCOMPARE(Texts(t.current), Split("-2.000 -1.600 -1.200 -0.800 -0.400 0.000 0.400 0.800 "
                                         "1.200 1.600 2.000"));
        QCOMPARE(Texts(t.time), Split("0 200 400 600 800 1000 1200 1400 1600 1800 2000"));
        QCOMPARE(Texts(t.velocity), Split("-400 -320 -240 -160 -80 0 80 160 240 320 400"));
        QCOMPARE(Texts(t.position), Split("-200 -160 -120 -80 -40 0 40 80 120 160 200"));
    }

    // Currents are given in mA and shown in A; the trace time is in units of 100 ms, so 20 stands
    // for 2000 ms. The columns are float, so the values need the f suffix: QtTest rejects a double
    // in a float column.
    void levelZero_data() {
        QTest::addColumn<float>("current");
        QTest::addColumn<float>("velocity");
        QTest::addColumn<float>("error");
        QTest::addColumn<float>("traceTime");
        QTest::addColumn<QStringList>("currentLabels");
        QTest::addColumn<QStringList>("timeLabels");
        QTest::addColumn<QStringList>("velocityLabels");
        QTest::addColumn<QStringList>("positionLabels");
        QTest::newRow("2 A, 400 r/min, 200 p, 2000 ms")
            << 2000.0f << 400.0f << 200.0f << 20.0f
            << Split("-2.000 -1.600 -1.200 -0.800 -0.400 0 0.400 0.800 1.200 1.600 2.000")
            << Split("0 200 400 600 800 1000 1200 1400 1600 1800 2000")
            << Split("-400 -320 -240 -160 -80 0 80 160 240 320 400")
            << Split("-200 -160 -120 -80 -40 0 40 80 120 160 200");
        // Each value axis runs from minus to plus the span in ten steps of a fifth of it: 2500 mA
        // gives steps of 0.500 A, and 3000 pulses steps of 600. Time starts at 0 and takes tenths
        // of the trace, here 10 ms.
        QTest::newRow("2.5 A, 100 ms")
            << 2500.0f << 10.0f << 3000.0f << 1.0f
            << Split(
                   "-2.500 -2.000 -1.500 -1.000 -0.500 0 0.500 "
                   "1.000 1.500 2.000 2.500")
            << Split("0 10 20 30 40 50 60 70 80 90 100") << Split("-10 -8 -6 -4 -2 0 2 4 6 8 10")
            << Split(
                   "-3000 -2400 -1800 -1200 -600 0 600 1200 1800 "
                   "2400 3000");
        QTest::newRow("2500 ms") << 2000.0f << 400.0f << 200.0f << 25.0f
                                 << Split(
                                        "-2.000 -1.600 -1.200 -0.800 -0.400 0 0.400 0.800 "
                                        "1.200 1.600 2.000")
                                 << Split("0 250 500 750 1000 1250 1500 1750 2000 2250 2500")
                                 << Split("-400 -320 -240 -160 -80 0 80 160 240 320 400")
                                 << Split("-200 -160 -120 -80 -40 0 40 80 120 160 200");
        // With all spans zero every current label is "0.000", the middle one included. The time
        // axis depends on the trace time alone and keeps its normal labels.
        QTest::newRow("no trace yet")
            << 0.0f << 0.0f << 0.0f << 20.0f
            << Split(
                   "0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
                   "0.000 0.000 0.000")
            << Split("0 200 400 600 800 1000 1200 1400 1600 1800 2000")
            << Split("0 0 0 0 0 0 0 0 0 0 0") << Split("0 0 0 0 0 0 0 0 0 0 0");
    }
    void levelZero() {
        QFETCH(float, current);
        QFETCH(float, velocity);
        QFETCH(float, error);
        QFETCH(float, traceTime);
        // QTEST compares each result with the data column of the given name, so these names must
        // match those declared in levelZero_data.
        const ScopeAxisTexts t = LevelZeroAxisTexts(current, velocity, error, traceTime);
        QTEST(Texts(t.current), "currentLabels");
        QTEST(Texts(t.time), "timeLabels");
        QTEST(Texts(t.velocity), "velocityLabels");
        QTEST(Texts(t.position), "positionLabels");
    }

    // The level sets the decimals: position and velocity show one fewer than the level, while
    // current keeps three at levels 1 and 2 and has five at level 3.
    void zoomed_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("currentLabels");
        QTest::addColumn<QStringList>("positionLabels");
        QTest::addColumn<QStringList>("velocityLabels");
        // Each label counts down from the whole number shown above it: 13, 10.5 -> 11, ...
        QTest::newRow("level 1: whole numbers")
            << 1 << Split("-0.500 -0.400 -0.300 -0.200 -0.100 0.000 0.100 0.200 0.300 0.400 0.500")
            << Split("*-11* *-8* *-5* *-2* *1* *3* *5* *7* *9* *11* *13*")
            << Split("*-100* *-80* *-60* *-40* *-20* *0* *20* *40* *60* *80* *100*");
        // One decimal shows the step of 2.5 exactly, so nothing is lost on the way down and the
        // axis ends at -12.5. At level 1 the rounding adds up, and the same view ends at -11.
        QTest::newRow("level 2: one decimal")
            << 2 << Split("-0.500 -0.400 -0.300 -0.200 -0.100 0.000 0.100 0.200 0.300 0.400 0.500")
            << Split("*-12.5* *-10.0* *-7.5* *-5.0* *-2.5* *0.0* *2.5* *5.0* *7.5* *10.0* *12.5*")
            << Split(
                   "*-100.0* *-80.0* *-60.0* *-40.0* *-20.0* *0.0* *20.0* *40.0* *60.0* *80.0* "
                   "*100.0*");
        QTest::newRow("level 3: five decimals of current")
            << 3
            << Split(
                   "-0.50000 -0.40000 -0.30000 -0.20000 -0.10000 0.00000 0.10000 0.20000 "
                   "0.30000 0.40000 0.50000")
            << Split(
                   "*-12.50* *-10.00* *-7.50* *-5.00* *-2.50* *0.00* *2.50* *5.00* *7.50* "
                   "*10.00* *12.50*")
            << Split(
                   "*-100.00* *-80.00* *-60.00* *-40.00* *-20.00* *0.00* *20.00* *40.00* "
                   "*60.00* *80.00* *100.00*");
    }
    void zoomed() {
        QFETCH(int, level);
        ScopeView z;
        z.CurrentSpan = 500;
        z.CurrentStep = 100;
        z.ErrorSpan = 12.5f;
        z.ErrorStep = 2.5f;
        z.VelocitySpan = 100;
        z.VelocityStep = 20;
        // Left is a sample number but TimeTick is in milliseconds. At 200 samples in 2000 ms,
        // sample 40 gives the first label, 400, and ten ticks of 40 ms lead to the last, 800.
        z.Left = 40;
        z.TimeTick = 40;
        const ScopeAxisTexts t = ZoomedAxisTexts(z, level, 20);
        QTEST(Texts(t.current), "currentLabels");
        QTEST(Texts(t.position), "positionLabels");
        QTEST(Texts(t.velocity), "velocityLabels");
        // Time from the left edge: sample 40 of a 2000 ms trace is at 400 ms.
        QCOMPARE(Texts(t.time), Split("400 440 480 520 560 600 640 680 720 760 800"));
    }

    // Labels below the top one count down from the number shown above them.
    void zoomedCountsFromShownValue() {
        // The steps here are not a fifth of the spans, so the axes are not symmetrical: the bottom
        // label is the top one less ten steps. 333.3 mA is shown as 0.333, which leads to 0.233
        // and finally -0.667; 7.4 is shown as 7 and leads to -3.
        ScopeView z;
        z.CurrentSpan = 333.3f;
        z.CurrentStep = 100;
        z.ErrorSpan = 7.4f;
        z.ErrorStep = 1;
        z.Left = 3;
        z.TimeTick = 2;
        const ScopeAxisTexts t = ZoomedAxisTexts(z, 1, 1);
        QCOMPARE(t.current[10], QString("0.333"));
        QCOMPARE(t.current[9], QString("0.233"));
        QCOMPARE(t.current[0], QString("-0.667"));
        QCOMPARE(t.position[10], QString("*7*"));
        QCOMPARE(t.position[0], QString("*-3*"));
        // Sample 3 of a 100 ms trace is 1.5 ms, rounded to even.
        QCOMPARE(t.time[0], QString("2"));
        // Ten ticks of 2 ms after the first label: 2 + 20.
        QCOMPARE(t.time[10], QString("22"));
    }

    // The argument is the number of zeros in the format, the one before the point included, so k
    // gives k - 1 decimals. Outside 1 to 15 the result is an empty string.
    void decimalFormat_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("format");
        QTest::newRow("1") << 1 << "#0";
        QTest::newRow("2") << 2 << "#0.0";
        QTest::newRow("3") << 3 << "#0.00";
        QTest::newRow("15") << 15 << "#0.00000000000000";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("16") << 16 << "";
    }
    void decimalFormat() {
        QFETCH(int, k);
        QTEST(DecimalFormat(k), "format");
    }

    void formatNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        // Rounding to even, as on the time axis, would give 2 here; values formatted by this
        // function go to 3, and -2.5 likewise to -3.
        QTest::newRow("halves away from zero") << 2.5 << "#0"
                                               << "3";
        QTest::newRow("negative half") << -2.5 << "#0"
                                       << "-3";
        // A negative value that rounds to zero loses its sign, so an axis does not show "-0.000".
        QTest::newRow("three decimals") << -0.0004 << "#0.000"
                                        << "0.000";
        // The asterisks are copied to the text as they stand and take no part in the rounding.
        QTest::newRow("asterisks") << 12.5 << "*#0.0*"
                                   << "*12.5*";
        QTest::newRow("asterisks, whole") << 12.5 << "*#0*"
                                          << "*13*";
    }
    void formatNumber() {
        QFETCH(double, value);
        QFETCH(QString, format);
        QTEST(FormatNumber(value, format), "text");
    }

    // The way back from text to number: asterisks are ignored and the sign and decimals kept. The
    // result is the value as shown, so whatever rounding removed is not recovered.
    void labelValue() {
        QCOMPARE(LabelValue("*-12.5*"), -12.5);
        QCOMPARE(LabelValue("0"), 0.0);
        QCOMPARE(LabelValue("-1.600"), -1.6);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

QTEST_MAIN(ScopeAxesTest)
#include "scope_axes_test.moc"
