// The current-loop tuner's mathematics against simulated windings it was not written for: the
// identification recovers known plants, the tuner reaches the goals from the factory gains on a
// table of windings, and every stop ends with the starting gains to restore and the budget kept.
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "current_loop/current_tuner.h"
#include "current_loop/gain_design.h"
#include "current_loop/loop_identification.h"
#include "sim/current_loop_model.h"

namespace {
constexpr double kCountsPerAmp = 1024;
constexpr double kAmps = 2;
constexpr int kFactoryKp = 600, kFactoryKi = 200;

std::vector<double> Amps(const CurrentStepResult& step) {
    std::vector<double> amps;
    for (int16_t c : step.samples) amps.push_back(c / kCountsPerAmp);
    return amps;
}

MeasuredStep Step(const Winding& w, int kp, int ki, uint32_t stream) {
    return {double(kp), double(ki), kAmps,
            Amps(SimulateCurrentStep(w, uint16_t(kp), uint16_t(ki), int16_t(kAmps * kCountsPerAmp),
                                     200, stream))};
}

// The simulated drive as the tuner's step tests see it: a fresh noise stream each step.
struct SimulatedSteps {
    Winding winding;
    uint32_t stream = 0;
    int calls = 0;
    StepOutcome operator()(int kp, int ki) {
        ++calls;
        const CurrentStepResult r = SimulateCurrentStep(winding, uint16_t(kp), uint16_t(ki),
                                                        int16_t(kAmps * kCountsPerAmp), 200, ++stream);
        return {Amps(r), r.overCurrent, true};
    }
};

Winding WindingOf(const char* text) {
    Winding w;
    const std::string error = ParseWinding(text, w);
    if (!error.empty()) qFatal("%s", error.c_str());
    return w;
}

// The shortest 2 % settling any gains give on the winding itself (without its noise) with an
// overshoot of at most `limit` %: a logarithmic grid of 200 x 200 pairs, refined within 10 %.
int BestSettling(Winding w, double limit) {
    w.noise = 0;
    auto settling = [&](int kp, int ki) {
        const StepMetrics m = MeasureStep(
            Amps(SimulateCurrentStep(w, uint16_t(kp), uint16_t(ki), int16_t(kAmps * kCountsPerAmp))),
            kAmps);
        return m.overshootPercent <= limit && m.settled ? m.settling : 1000;
    };
    int best = 1000, bestKp = 1, bestKi = 0;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) {
            const int kp = int(std::lround(std::pow(65535.0, i / 199.0)));
            const int ki = j == 0 ? 0 : int(std::lround(std::pow(65535.0, (j - 1) / 198.0)));
            const int s = settling(kp, ki);
            if (s < best) best = s, bestKp = kp, bestKi = ki;
        }
    const int centreKp = bestKp, centreKi = bestKi;
    for (int i = -20; i <= 20; ++i)
        for (int j = -20; j <= 20; ++j) {
            const int kp = std::clamp(int(std::lround(centreKp * (1 + i / 200.0))), 1, 65535);
            const int ki = std::clamp(int(std::lround(centreKi * (1 + j / 200.0))), 0, 65535);
            best = std::min(best, settling(kp, ki));
        }
    return best;
}
}  // namespace

class CurrentTunerTest : public QObject {
    Q_OBJECT

  private slots:
    void identificationRecoversPlant_data() {
        QTest::addColumn<QString>("winding");
        QTest::newRow("default") << "";
        QTest::newRow("no measurement filter") << "filter=1";
        QTest::newRow("one more sample of delay") << "delay=1";
        QTest::newRow("two more, a slow filter") << "delay=2,filter=0.3";
        QTest::newRow("short, other scaling") << "inductance=0.004,kp-scale=0.05,ki-scale=0.001";
        QTest::newRow("noise 0.5 %") << "noise=0.01";
        QTest::newRow("slow winding, delay, noise") << "resistance=1,inductance=0.03,delay=3,noise=0.01";
    }
    void identificationRecoversPlant() {
        QFETCH(QString, winding);
        const Winding w = WindingOf(winding.toStdString().c_str());
        const Identification id =
            Identify({Step(w, kFactoryKp, kFactoryKi, 1), Step(w, kFactoryKp, 0, 2)});
        QVERIFY2(id.ok, id.error.c_str());
        const LoopModel& m = id.model;
        const double tau = w.inductance / w.resistance / w.period;
        const double gp = w.kpScale / w.resistance, gi = w.kiScale / w.resistance;
        const QString got = QString("tau %1 (%2) gp %3 (%4) gi %5 (%6) delay %7 lag %8 share %9 rms %10")
                                .arg(m.TimeConstantSamples()).arg(tau).arg(m.kpGain).arg(gp)
                                .arg(m.kiGain).arg(gi).arg(m.delay).arg(m.lag).arg(m.lagShare)
                                .arg(id.rmsPercent);
        QCOMPARE(m.delay, w.extraDelay);
        QVERIFY2(m.lag == (w.filter < 1), qPrintable(got));
        QVERIFY2(std::fabs(m.TimeConstantSamples() / tau - 1) < 0.1, qPrintable(got));
        QVERIFY2(std::fabs(m.kpGain / gp - 1) < 0.1, qPrintable(got));
        QVERIFY2(std::fabs(m.kiGain / gi - 1) < 0.1, qPrintable(got));
        if (m.lag) QVERIFY2(std::fabs(m.lagShare / w.filter - 1) < 0.1, qPrintable(got));
        // The residual is the noise and the 1/1024 A steps, not a misfit.
        QVERIFY2(id.rmsPercent < w.noise / kAmps * 100 * 1.3 + 0.05, qPrintable(got));
    }

    // From the factory gains at 2 A, on windings the tuner was not written for.
    void reachesTheGoals_data() {
        QTest::addColumn<QString>("winding");
        QTest::newRow("default") << "";
        QTest::newRow("resistance halved") << "resistance=2";
        QTest::newRow("resistance doubled") << "resistance=8";
        QTest::newRow("inductance halved") << "inductance=0.008";
        QTest::newRow("inductance doubled") << "inductance=0.032";
        QTest::newRow("no measurement filter") << "filter=1";
        QTest::newRow("one more sample of delay") << "delay=1";
        QTest::newRow("noise 0.5 %") << "noise=0.01";
    }
    void reachesTheGoals() {
        QFETCH(QString, winding);
        SimulatedSteps drive{WindingOf(winding.toStdString().c_str())};
        TunerSettings settings;
        settings.kp = kFactoryKp;
        settings.ki = kFactoryKi;
        settings.amplitude = kAmps;
        const TuneResult r = CurrentTuner::Run(settings, std::ref(drive));
        const int best = BestSettling(drive.winding, settings.overshootPercent);
        const QString got =
            QString("%1: Kp %2 Ki %3, overshoot %4 %, settling %5 (predicted %6, best %7), %8 steps, "
                    "fit %9 %, tau %10, delay %11, lag %12")
                .arg(r.message.c_str()).arg(r.newKp).arg(r.newKi).arg(r.measured.overshootPercent)
                .arg(r.measured.settling).arg(r.predicted.settling).arg(best).arg(r.stepsUsed)
                .arg(r.fitRmsPercent).arg(r.timeConstantSamples).arg(r.model.delay).arg(r.model.lag);
        qDebug().noquote() << got;
        QVERIFY2(r.outcome == TuneOutcome::Tuned, qPrintable(got));
        QVERIFY2(r.measured.overshootPercent <= 5, qPrintable(got));
        QVERIFY2(r.measured.settling <= 1.3 * best, qPrintable(got));
        QVERIFY2(r.stepsUsed <= 3, qPrintable(got));
        // The gains on the winding without its noise, as the loop itself responds.
        Winding quiet = drive.winding;
        quiet.noise = 0;
        const StepMetrics truth = MeasureStep(
            Amps(SimulateCurrentStep(quiet, uint16_t(r.newKp), uint16_t(r.newKi),
                                     int16_t(kAmps * kCountsPerAmp))),
            kAmps);
        QVERIFY2(truth.overshootPercent <= 5 && truth.settling <= 1.3 * best,
                 qPrintable(got + QString(" (without noise: %1 %, %2)")
                                      .arg(truth.overshootPercent).arg(truth.settling)));
        QCOMPARE(drive.calls, r.stepsUsed);
        QCOMPARE(int(r.runs.size()), r.stepsUsed);
        QVERIFY(!r.restoreStartingGains);
        QCOMPARE(r.oldKp, kFactoryKp);
        QCOMPARE(r.oldKi, kFactoryKi);
    }
};

QTEST_APPLESS_MAIN(CurrentTunerTest)
#include "current_tuner_test.moc"
