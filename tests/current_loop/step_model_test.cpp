// The simulated drive's current step: what an engineer tuning the loop must see. Factory gains
// rise cleanly with a little overshoot, a much higher Kp rings, no integral action leaves an
// error, and a loop gone unstable trips on over-current.
#include <QtTest>
#include <algorithm>

#include "link/registers.h"
#include "sim/drive_state.h"
#include "sim/sim_drive.h"

namespace {
constexpr int16_t kOneAmp = 1024;

struct Shape {
    double peak = 0;      // highest sample, as a fraction of the step
    int riseTo90 = -1;    // first sample at 90 % of the step
    int settledFrom = 0;  // from here on every sample is within 2 % of the step
    double final = 0;     // last sample, as a fraction of the step
    int crossings = 0;    // times the response crosses the step level
};

Shape ShapeOf(const std::vector<int16_t>& samples, int16_t step) {
    Shape shape;
    bool above = false;
    for (int i = 0; i < int(samples.size()); ++i) {
        const double v = double(samples[i]) / step;
        shape.peak = std::max(shape.peak, v);
        if (shape.riseTo90 < 0 && v >= 0.9) shape.riseTo90 = i;
        if (std::abs(v - 1) > 0.02) shape.settledFrom = i + 1;
        if ((v > 1) != above && i > 0) ++shape.crossings;
        above = v > 1;
    }
    shape.final = double(samples.back()) / step;
    return shape;
}
}  // namespace

class StepModelTest : public QObject {
    Q_OBJECT

  private slots:
    void factoryGainsRiseCleanly() {
        DriveState drive;
        const auto step =
            SimulateCurrentStep(drive.regs[Reg::CurrentKp], drive.regs[Reg::CurrentKi], kOneAmp);
        QCOMPARE(step.samples.size(), size_t(200));
        QCOMPARE(step.samples[0], int16_t(0));  // the step starts from rest
        const Shape shape = ShapeOf(step.samples, kOneAmp);
        QVERIFY2(shape.riseTo90 >= 5 && shape.riseTo90 <= 30,
                 qPrintable(QString::number(shape.riseTo90)));
        QVERIFY2(shape.peak > 1.02 && shape.peak < 1.15, qPrintable(QString::number(shape.peak)));
        QVERIFY2(shape.settledFrom < 100, qPrintable(QString::number(shape.settledFrom)));
        QVERIFY(std::abs(shape.final - 1) < 0.01);
        QVERIFY(!step.overCurrent);
    }

    void muchHigherKpRings() {
        const Shape shape = ShapeOf(SimulateCurrentStep(4000, 200, kOneAmp).samples, kOneAmp);
        QVERIFY2(shape.peak > 1.5, qPrintable(QString::number(shape.peak)));
        QVERIFY2(shape.crossings >= 6, qPrintable(QString::number(shape.crossings)));
        QVERIFY(std::abs(shape.final - 1) < 0.05);  // still stable: the ringing dies out
    }

    void noIntegralLeavesAnError() {
        const Shape shape = ShapeOf(SimulateCurrentStep(600, 0, kOneAmp).samples, kOneAmp);
        QVERIFY2(shape.final > 0.6 && shape.final < 0.9, qPrintable(QString::number(shape.final)));
        QVERIFY(shape.peak < 0.9);
    }

    void amplitudeScalesAndSignFollows() {
        const auto one = SimulateCurrentStep(600, 200, kOneAmp).samples;
        const auto minusTwo = SimulateCurrentStep(600, 200, -2 * kOneAmp).samples;
        for (int i = 0; i < 200; ++i) QVERIFY(std::abs(minusTwo[i] + 2 * one[i]) <= 2);
        const auto none = SimulateCurrentStep(600, 200, 0).samples;
        QVERIFY(std::all_of(none.begin(), none.end(), [](int16_t v) { return v == 0; }));
    }

    void unstableLoopTripsOnOverCurrent() {
        const auto step = SimulateCurrentStep(65535, 65535, 5 * kOneAmp);
        QVERIFY(step.overCurrent);
        // After the trip the bridge is off and the current dies away.
        QCOMPARE(step.samples.back(), int16_t(0));
        QVERIFY(!SimulateCurrentStep(65535, 65535, kOneAmp / 4).overCurrent);
    }

    void registersRunTheTest() {
        SimDrive drive;
        drive.WriteRegister(Reg::PositionKp, 321, 0);  // register 6 lies inside the block
        drive.WriteRegister(Reg::CurrentKp, 65535, 0);
        drive.WriteRegister(Reg::CurrentKi, 65535, 0);
        drive.WriteRegister(Reg::CurrentStepAmplitude, 5120, 0);
        drive.WriteRegister(Reg::CurrentStepTest, 1, 0);
        const auto block = drive.ReadRegisters(Reg::CurrentStepSamples, 200, 0);
        const auto expected = SimulateCurrentStep(65535, 65535, 5120).samples;
        QCOMPARE(block.size(), size_t(200));
        for (int i = 0; i < 200; ++i) QCOMPARE(int16_t(block[i]), expected[i]);
        QCOMPARE(drive.State().errors.Records()[0], ErrorBits::OverCurrent);
        // Inside the block's range single registers keep their own meaning.
        QVERIFY(block[Reg::PositionKp - Reg::CurrentStepSamples] != 321);
        QCOMPARE(drive.ReadRegisters(Reg::PositionKp, 1, 0)[0], uint16_t(321));
        // Ending step test mode keeps the last samples.
        drive.WriteRegister(Reg::CurrentStepTest, 0, 0);
        QCOMPARE(drive.ReadRegisters(Reg::CurrentStepSamples, 200, 0), block);
    }

    // Other windings, so that a tuner meets plants it was not written against. With P only and no
    // filter the loop settles where Kp's volts balance the resistance: I = kpV / (R + kpV) x step.
    void windingsSettleWhereTheirResistanceSays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");  // final current as a fraction of the step
        QTest::newRow("default resistance") << "filter=1" << 15.0 / 19;
        QTest::newRow("resistance halved") << "filter=1,resistance=2" << 15.0 / 17;
        QTest::newRow("resistance doubled") << "filter=1,resistance=8" << 15.0 / 23;
        QTest::newRow("Kp scaled down") << "filter=1,kp-scale=0.0125" << 7.5 / 11.5;
        QTest::newRow("one more period late") << "filter=1,delay=1" << 15.0 / 19;
    }
    void windingsSettleWhereTheirResistanceSays() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        Winding winding;
        QCOMPARE(QString::fromStdString(ParseWinding(text.toStdString(), winding)), QString());
        const auto step = SimulateCurrentStep(winding, 600, 0, 4 * kOneAmp);
        QVERIFY2(std::abs(ShapeOf(step.samples, 4 * kOneAmp).final - expected) < 0.002,
                 qPrintable(QString::number(ShapeOf(step.samples, 4 * kOneAmp).final)));
    }

    void theDefaultWindingIsTheDrive() {
        QCOMPARE(SimulateCurrentStep(Winding{}, 600, 200, kOneAmp).samples,
                 SimulateCurrentStep(600, 200, kOneAmp).samples);
        Winding parsed;
        QCOMPARE(ParseWinding(WindingText(Winding{}), parsed), std::string());
        QCOMPARE(WindingText(parsed), WindingText(Winding{}));
    }

    void delayAndNoiseShowInTheSamples() {
        Winding late;
        late.extraDelay = 2;
        const auto onTime = SimulateCurrentStep(Winding{}, 600, 200, kOneAmp).samples;
        const auto delayed = SimulateCurrentStep(late, 600, 200, kOneAmp).samples;
        auto firstMoving = [](const std::vector<int16_t>& v) {
            return int(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) -
                       v.begin());
        };
        QCOMPARE(firstMoving(delayed), firstMoving(onTime) + 2);

        Winding noisy;
        noisy.noise = 0.01;  // 10 mA RMS
        const auto a = SimulateCurrentStep(noisy, 600, 200, kOneAmp, 200, 0).samples;
        const auto b = SimulateCurrentStep(noisy, 600, 200, kOneAmp, 200, 1).samples;
        QVERIFY(a != b);  // each step draws fresh noise
        QCOMPARE(SimulateCurrentStep(noisy, 600, 200, kOneAmp, 200, 0).samples, a);
        // The last 100 samples sit at the step: their spread is the noise (10 counts).
        double sum = 0, sumSq = 0;
        for (int i = 100; i < 200; ++i) {
            sum += a[size_t(i)];
            sumSq += double(a[size_t(i)]) * a[size_t(i)];
        }
        const double rms = std::sqrt(sumSq / 100 - (sum / 100) * (sum / 100));
        QVERIFY2(rms > 6 && rms < 15, qPrintable(QString::number(rms)));
    }

    void badWindingTextsAreRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown key") << "capacitance=1";
        QTest::newRow("no value") << "resistance";
        QTest::newRow("not a number") << "inductance=abc";
        QTest::newRow("zero resistance") << "resistance=0";
        QTest::newRow("filter above 1") << "filter=1.5";
        QTest::newRow("fractional delay") << "delay=0.5";
        QTest::newRow("negative noise") << "noise=-1";
    }
    void badWindingTextsAreRefused() {
        QFETCH(QString, text);
        Winding winding;
        winding.resistance = 7;
        QVERIFY(!ParseWinding(text.toStdString(), winding).empty());
        QCOMPARE(winding.resistance, 7.0);  // a refused text changes nothing
    }
};

QTEST_MAIN(StepModelTest)
#include "step_model_test.moc"
