// The current-loop tuner's mathematics against simulated windings it was not written for: the
// identification recovers known plants, the tuner reaches the goals from the factory gains on a
// table of windings, and every stop ends with the starting gains to restore and the budget kept.
#include "current_loop/current_tuner.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "current_loop/gain_design.h"
#include "current_loop/loop_identification.h"
#include "sim/current_loop_model.h"

namespace {
// Records are signed 16-bit counts, so at this scale a step of 2 A is commanded as 2048 counts,
// and one count is about 0.05 % of that amplitude.
constexpr double kCountsPerAmp = 1024;
constexpr double kAmps = 2;
constexpr int kFactoryKp = 600, kFactoryKi = 200;

std::vector<double> Amps(const CurrentStepResult& step) {
    std::vector<double> amps;
    for (int16_t c : step.samples) amps.push_back(c / kCountsPerAmp);
    return amps;
}

// The caller picks the noise stream, so two records of one winding can carry different noise. The
// gains go along with the samples because the identification needs to know what produced each
// record.
MeasuredStep Step(const Winding& w, int kp, int ki, uint32_t stream) {
    return {double(kp), double(ki), kAmps,
            Amps(SimulateCurrentStep(w, uint16_t(kp), uint16_t(ki), int16_t(kAmps * kCountsPerAmp),
                                     200, stream))};
}

// The simulated drive as the tuner's step tests see it: a fresh noise stream each step.
struct SimulatedSteps {
    // The counters live in the object, so the tests hand it to the tuner through std::ref. A copy
    // would count its own calls and leave the test's `calls` at zero.
    Winding winding;
    uint32_t stream = 0;
    int calls = 0;
    StepOutcome operator()(int kp, int ki) {
        ++calls;
        const CurrentStepResult r = SimulateCurrentStep(
            winding, uint16_t(kp), uint16_t(ki), int16_t(kAmps * kCountsPerAmp), 200, ++stream);
        // The link never fails here. Tests that need a dead link overwrite the last field in a
        // wrapper of their own.
        return {Amps(r), r.overCurrent, true};
    }
};

// A winding text that does not parse is a mistake in the test table, not a tuner failure, so it
// aborts the whole program instead of failing one row.
Winding WindingOf(const char* text) {
    Winding w;
    const std::string error = ParseWinding(text, w);
    if (!error.empty()) qFatal("%s", error.c_str());
    return w;
}

// The shortest 2 % settling any gains give on the winding itself (without its noise) with an
// overshoot of at most `limit` %: a logarithmic grid of 200 x 200 pairs, refined within 10 %.
int BestSettling(Winding w, double limit) {
    // Cleared on the local copy and before the key is built, so the caller's winding keeps its
    // noise and rows that differ only in noise level share one search.
    w.noise = 0;
    // One search costs over 40,000 simulated steps, so results are kept for the life of the
    // program, by winding and overshoot limit.
    static std::map<std::pair<std::string, double>, int> known;
    const auto key = std::make_pair(WindingText(w), limit);
    if (const auto it = known.find(key); it != known.end()) return it->second;
    auto settling = [&](int kp, int ki) {
        const LoopStepMetrics m =
            MeasureStep(Amps(SimulateCurrentStep(w, uint16_t(kp), uint16_t(ki),
                                                 int16_t(kAmps * kCountsPerAmp))),
                        kAmps);
        // 1000 marks a pair that overshoots too much or never settles. It is also the starting
        // value of the search, and the comparison there is strict, so such a pair is never taken
        // as the best.
        return m.overshootPercent <= limit && m.settled ? m.settling : 1000;
    };
    int best = 1000, bestKp = 1, bestKi = 0;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) {
            // Runs from 1 at i = 0 to 65535 at i = 199, each value about 5.7 % above the last
            // before rounding. At the low end rounding repeats some values, which costs time but
            // does not change the result.
            const int kp = int(std::lround(std::pow(65535.0, i / 199.0)));
            // A logarithmic scale never reaches zero, so j = 0 is set aside for pure proportional
            // control and the remaining 199 values span 1 to 65535.
            const int ki = j == 0 ? 0 : int(std::lround(std::pow(65535.0, (j - 1) / 198.0)));
            const int s = settling(kp, ki);
            if (s < best) best = s, bestKp = kp, bestKi = ki;
        }
    // The refinement covers 10 % to either side in steps of 0.5 %, more than the coarse spacing of
    // 5.7 %, so it reaches past the neighbouring grid points. Around Kp 600 it tries 540, 543 and
    // so on up to 660.
    const int centreKp = bestKp, centreKi = bestKi;
    for (int i = -20; i <= 20; ++i)
        for (int j = -20; j <= 20; ++j) {
            // The clamp keeps the scaled gains inside the 16-bit range, since the cast in
            // `settling` would otherwise wrap a value above 65535 to a small one.
            const int kp = std::clamp(int(std::lround(centreKp * (1 + i / 200.0))), 1, 65535);
            // With a centre of 0 the scaling has no effect and Ki stays 0 throughout the
            // refinement.
            const int ki = std::clamp(int(std::lround(centreKi * (1 + j / 200.0))), 0, 65535);
            best = std::min(best, settling(kp, ki));
        }
    known[key] = best;
    return best;
}
// Fields not set here, such as the step budget and the overshoot limit, keep the tuner's defaults,
// so these tests also exercise those.
TunerSettings Factory() {
    TunerSettings settings;
    settings.kp = kFactoryKp;
    settings.ki = kFactoryKi;
    settings.amplitude = kAmps;
    return settings;
}

// What goes wrong on the drive, and on which step test (counted from 1).
enum class Fault { OverCurrent, Runaway, LinkFails, UserStops, Sinusoid };
}  // namespace
// Lets the enums travel through the QVariant columns of the data tables. The macro has to stand at
// global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(StopReason)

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
        QTest::newRow("slow winding, delay, noise")
            << "resistance=1,inductance=0.03,delay=3,noise=0.01";
    }
    void identificationRecoversPlant() {
        QFETCH(QString, winding);
        const Winding w = WindingOf(winding.toStdString().c_str());
        // With Ki at 0 the second record shows the proportional path alone, and the first adds the
        // integral path. Together they let the two gains be told apart. The streams differ so that
        // the noise is not the same in both.
        const Identification id =
            Identify({Step(w, kFactoryKp, kFactoryKi, 1), Step(w, kFactoryKp, 0, 2)});
        QVERIFY2(id.ok, id.error.c_str());
        const LoopModel& m = id.model;
        // L/R is a time in seconds, and dividing by the sample period gives samples, the unit the
        // model uses. For 0.03 H and 1 ohm it is 30 ms divided by the period.
        const double tau = w.inductance / w.resistance / w.period;
        // Dividing by the resistance turns the controller's voltage scale into steady current, so
        // these are the plant gains as the model expresses them, per unit of Kp and Ki.
        const double gp = w.kpScale / w.resistance, gi = w.kiScale / w.resistance;
        const QString got =
            QString("tau %1 (%2) gp %3 (%4) gi %5 (%6) delay %7 lag %8 share %9 rms %10")
                .arg(m.TimeConstantSamples())
                .arg(tau)
                .arg(m.kpGain)
                .arg(gp)
                .arg(m.kiGain)
                .arg(gi)
                .arg(m.delay)
                .arg(m.lag)
                .arg(m.lagShare)
                .arg(id.rmsPercent);
        // The delay is a whole number of samples, so it must match exactly. The continuous
        // parameters below may be off by 10 %.
        QCOMPARE(m.delay, w.extraDelay);
        // A filter value of 1 passes each sample unchanged, so the identification must then choose
        // the model without a lag. Finding one there would mean it had fitted noise or rounding.
        QVERIFY2(m.lag == (w.filter < 1), qPrintable(got));
        QVERIFY2(std::fabs(m.TimeConstantSamples() / tau - 1) < 0.1, qPrintable(got));
        QVERIFY2(std::fabs(m.kpGain / gp - 1) < 0.1, qPrintable(got));
        QVERIFY2(std::fabs(m.kiGain / gi - 1) < 0.1, qPrintable(got));
        // The share has a meaning only if a lag was found. For filter=0.3 it must lie between 0.27
        // and 0.33.
        if (m.lag) QVERIFY2(std::fabs(m.lagShare / w.filter - 1) < 0.1, qPrintable(got));
        // The residual is the noise and the 1/1024 A steps, not a misfit.
        QVERIFY2(id.rmsPercent < w.noise / kAmps * 100 * 1.3 + 0.05, qPrintable(got));
    }

    // The closed loop's decay as the Schur-Cohn test tells it agrees with a long simulation
    // wherever the simulation is unambiguous, for every delay, with and without the lag.
    void decayAgreesWithSimulation() {
        // Ambiguous runs are skipped without a check, so both verdicts are counted and the test
        // demands a fair number of each at the end.
        int decaying = 0, growing = 0;
        for (int delay = 0; delay <= 3; ++delay)
            for (bool lag : {false, true}) {
                LoopModel m;
                // A pole of exp(-1/32) is a time constant of 32 samples. The plant stays the same
                // throughout, and only delay, lag and gains vary.
                m.pole = std::exp(-1 / 32.0);
                m.kpGain = 1 / 160.0;
                m.kiGain = 1 / 1024.0;
                m.delay = delay;
                m.lag = lag;
                m.lagShare = 0.4;
                // The factor 1.6 gives 24 values of Kp, which with four of Ki, four delays and the
                // lag on or off makes 768 loops.
                for (double kp = 1; kp <= 65535; kp *= 1.6)
                    for (double ki : {0.0, 10.0, 300.0, 5000.0}) {
                        // 3000 samples leave room for two windows of 500 far apart, so that even a
                        // slowly decaying or growing swing changes clearly between them.
                        const std::vector<double> y = SimulateModel(m, kp, ki, 1, 3000);
                        double early = 0, late = 0;
                        // The swing from sample to sample: it dies out with or without a
                        // steady error.
                        for (int k = 500; k < 1000; ++k)
                            early = std::max(early, std::fabs(y[size_t(k)] - y[size_t(k - 1)]));
                        for (int k = 2500; k < 3000; ++k)
                            late = std::max(late, std::fabs(y[size_t(k)] - y[size_t(k - 1)]));
                        const bool decays = ClosedLoopDecays(m, kp, ki);
                        const QString at = QString("delay %1 lag %2 Kp %3 Ki %4: %5 -> %6")
                                               .arg(delay)
                                               .arg(lag)
                                               .arg(kp)
                                               .arg(ki)
                                               .arg(early)
                                               .arg(late);
                        // The swing must at least halve between the windows to count as decaying,
                        // or be so small that only rounding is left and a ratio says nothing. A
                        // run that overflowed fails the first comparison, even as NaN, so it
                        // cannot pass for a decaying one.
                        if (std::fabs(y.back()) < 1e5 && (late < 0.5 * early || late < 1e-9)) {
                            QVERIFY2(decays, qPrintable(at));
                            ++decaying;
                        } else if (std::fabs(y.back()) > 1e5 || late > 2 * early) {
                            // Growth needs a doubled swing or a huge final value. Anything between
                            // halving and doubling lies too near the stability limit to judge and
                            // is left out.
                            QVERIFY2(!decays, qPrintable(at));
                            ++growing;
                        }
                    }
            }
        // Guards against a test that passes because nearly all loops fell into the skipped band or
        // onto one side of the limit.
        QVERIFY(decaying > 100 && growing > 100);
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
        QTest::newRow("noise 0.5 %, seed 2") << "noise=0.01,seed=2";
    }
    void reachesTheGoals() {
        QFETCH(QString, winding);
        SimulatedSteps drive{WindingOf(winding.toStdString().c_str())};
        TunerSettings settings;
        settings.kp = kFactoryKp;
        settings.ki = kFactoryKi;
        settings.amplitude = kAmps;
        const TuneResult r = CurrentTuner::Run(settings, std::ref(drive));
        // The reference is searched under the overshoot limit the tuner itself was given, while
        // the measured step below is allowed 5 %.
        const int best = BestSettling(drive.winding, settings.overshootPercent);
        const QString got =
            QString(
                "%1: Kp %2 Ki %3, overshoot %4 %, settling %5 (predicted %6, best %7), %8 steps, "
                "fit %9 %, tau %10, delay %11, lag %12")
                .arg(r.message.c_str())
                .arg(r.newKp)
                .arg(r.newKi)
                .arg(r.measured.overshootPercent)
                .arg(r.measured.settling)
                .arg(r.predicted.settling)
                .arg(best)
                .arg(r.stepsUsed)
                .arg(r.fitRmsPercent)
                .arg(r.timeConstantSamples)
                .arg(r.model.delay)
                .arg(r.model.lag);
        // Printed for passing rows too, so a drift in settling or step count shows before it
        // breaks a limit.
        qDebug().noquote() << got;
        QVERIFY2(r.outcome == TuneOutcome::Tuned, qPrintable(got));
        QVERIFY2(r.measured.overshootPercent <= 5, qPrintable(got));
        // Judged against what the winding allows, not a fixed time, since slow and fast windings
        // differ. A best of 20 allows up to 26.
        QVERIFY2(r.measured.settling <= 1.3 * best, qPrintable(got));
        // Three steps are the baseline, the proportional step and one verification, so the first
        // design has to succeed.
        QVERIFY2(r.stepsUsed <= 3, qPrintable(got));
        // The gains on the winding without its noise, as the loop itself responds.
        Winding quiet = drive.winding;
        quiet.noise = 0;
        // One noisy record can meet the goals by luck. The final gains are therefore run again on
        // the quiet winding, outside the tuner and its step count.
        const LoopStepMetrics truth =
            MeasureStep(Amps(SimulateCurrentStep(quiet, uint16_t(r.newKp), uint16_t(r.newKi),
                                                 int16_t(kAmps * kCountsPerAmp))),
                        kAmps);
        QVERIFY2(truth.overshootPercent <= 5 && truth.settling <= 1.3 * best,
                 qPrintable(got + QString(" (without noise: %1 %, %2)")
                                      .arg(truth.overshootPercent)
                                      .arg(truth.settling)));
        // The drive's own count has to agree with the report, so no step is run without being
        // counted and recorded.
        QCOMPARE(drive.calls, r.stepsUsed);
        QCOMPARE(int(r.runs.size()), r.stepsUsed);
        QVERIFY(!r.restoreStartingGains);
        QCOMPARE(r.oldKp, kFactoryKp);
        QCOMPARE(r.oldKi, kFactoryKi);
    }

    // Every stop ends at once, with the starting gains to restore and no further step.
    void stopsAtOnce_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("atStep");
        QTest::addColumn<StopReason>("reason");
        QTest::newRow("over-current on the designed step")
            << Fault::OverCurrent << 3 << StopReason::OverCurrent;
        QTest::newRow("over-current on the proportional step")
            << Fault::OverCurrent << 2 << StopReason::OverCurrent;
        QTest::newRow("the designed step runs away")
            << Fault::Runaway << 3 << StopReason::Oscillation;
        QTest::newRow("the link fails on step 2")
            << Fault::LinkFails << 2 << StopReason::LinkFailed;
        QTest::newRow("the link fails on the designed step")
            << Fault::LinkFails << 3 << StopReason::LinkFailed;
        QTest::newRow("the user stops during the baseline")
            << Fault::UserStops << 1 << StopReason::Cancelled;
        QTest::newRow("the user stops during step 2")
            << Fault::UserStops << 2 << StopReason::Cancelled;
        // Pick-up of a tenth of the amplitude on the proportional step: no model of the loop
        // explains it, and a design on the best misfit would be a guess.
        QTest::newRow("a fit worse than the limit") << Fault::Sinusoid << 2 << StopReason::BadFit;
    }
    void stopsAtOnce() {
        QFETCH(Fault, fault);
        QFETCH(int, atStep);
        QFETCH(StopReason, reason);
        SimulatedSteps drive{Winding{}};
        bool stop = false;
        // Wraps the healthy drive and spoils one step only. The steps before it are genuine, so
        // the tuner gets as far as `atStep` by its normal path.
        auto runStep = [&](int kp, int ki) {
            StepOutcome o = drive(kp, ki);
            if (drive.calls != atStep) return o;
            switch (fault) {
                case Fault::OverCurrent:
                    o.overCurrent = true;
                    break;
                case Fault::Runaway:
                    // The factor grows with time: sample 100 is doubled and sample 199 nearly
                    // tripled, so the record moves away from the commanded level instead of
                    // settling.
                    for (size_t k = 0; k < o.amps.size(); ++k) o.amps[k] *= 1 + 0.01 * double(k);
                    break;
                case Fault::LinkFails:
                    o.linkOk = false;
                    o.amps.clear();
                    break;
                case Fault::UserStops:
                    // The step itself still returns a good record. The tuner learns of the stop
                    // only through the cancel callback, which it has to ask after this step and
                    // before starting another.
                    stop = true;
                    break;
                case Fault::Sinusoid:
                    // 0.3 rad per sample is a period of about 21 samples, so a record of 200 holds
                    // some nine and a half swings of 0.2 A.
                    for (size_t k = 0; k < o.amps.size(); ++k)
                        o.amps[k] += 0.1 * kAmps * std::sin(0.3 * double(k));
                    break;
            }
            return o;
        };
        const TuneResult r = CurrentTuner::Run(Factory(), runStep, [&] { return stop; });
        QVERIFY2(r.outcome == TuneOutcome::Stopped, r.message.c_str());
        QVERIFY2(r.reason == reason, StopReasonText(r.reason));
        // The spoiled step is included in both counts, and a higher count would mean the tuner had
        // moved the drive again after the fault.
        QCOMPARE(drive.calls, atStep);
        QCOMPARE(r.stepsUsed, atStep);
        QVERIFY(r.restoreStartingGains);
        // On a stop the new gains equal the starting ones, so a caller that writes them cannot
        // leave the drive on a trial design.
        QCOMPARE(r.newKp, kFactoryKp);
        QCOMPARE(r.newKi, kFactoryKi);
        QVERIFY(!r.message.empty());
        // The added sine has an RMS of 0.14 A, 7 % of the amplitude, so even after the fit absorbs
        // part of it the residual must stay above 1.5 %.
        if (reason == StopReason::BadFit)
            QVERIFY2(r.fitRmsPercent > 1.5, qPrintable(QString::number(r.fitRmsPercent)));
    }

    // A verification that misses (every designed step ends off the commanded level, as a drive
    // whose current drifts) leads to one more design and one more step, never to a fifth; with a
    // budget of three, to none. The starting gains stay.
    void budgetIsNeverExceeded_data() {
        QTest::addColumn<int>("maxSteps");
        QTest::addColumn<int>("used");
        QTest::newRow("four allowed") << 4 << 4;
        QTest::newRow("three allowed") << 3 << 3;
        // The tuner's own ceiling of four wins over a larger request, and the reported budget
        // shows the reduced figure.
        QTest::newRow("more asked, four used") << 9 << 4;
    }
    void budgetIsNeverExceeded() {
        QFETCH(int, maxSteps);
        QFETCH(int, used);
        SimulatedSteps drive{Winding{}};
        auto runStep = [&](int kp, int ki) {
            StepOutcome o = drive(kp, ki);
            // The first two steps stay genuine so that the identification succeeds. From the third
            // on, the last ten samples are raised by 0.06 A, 3 % of the amplitude and so outside
            // the 2 % settling band. The record must hold at least ten samples, because the
            // subtraction is unsigned.
            if (drive.calls >= 3)
                for (size_t k = o.amps.size() - 10; k < o.amps.size(); ++k)
                    o.amps[k] += 0.03 * kAmps;
            return o;
        };
        TunerSettings settings = Factory();
        settings.maxSteps = maxSteps;
        const TuneResult r = CurrentTuner::Run(settings, runStep);
        // Running out of steps is a result of its own, distinct from a stop, though the starting
        // gains are restored in both cases.
        QVERIFY2(r.outcome == TuneOutcome::NotMet, r.message.c_str());
        QCOMPARE(r.budget, used);
        QCOMPARE(r.stepsUsed, used);
        QCOMPARE(drive.calls, used);
        QVERIFY(r.restoreStartingGains);
        QCOMPARE(r.newKp, kFactoryKp);
        // The last step allowed must be spent on proving a design, not on gathering more data for
        // one that is never tried.
        QCOMPARE(r.runs.back().role, std::string("verification"));
    }

    // Gains in force that give nothing usable: the ladder of P-only steps, within its budget.
    void unusableGainsClimbTheLadder_data() {
        QTest::addColumn<QString>("winding");
        QTest::addColumn<int>("kp");
        QTest::addColumn<int>("ki");
        // The rows fail in different ways: too much current, a swing that does not settle, and
        // almost no current at all. The ladder must lead out of each to gains that meet the goals.
        QTest::newRow("over-current") << "" << 60000 << 60000;
        QTest::newRow("oscillation") << "" << 6000 << 200;
        QTest::newRow("no response") << "" << 1 << 0;
        // Swinging between the voltage limits below the trip: no record of it may enter the fit.
        QTest::newRow("a limit cycle") << "resistance=20,inductance=0.1,delay=3" << 60000 << 60000;
    }
    void unusableGainsClimbTheLadder() {
        QFETCH(QString, winding);
        QFETCH(int, kp);
        QFETCH(int, ki);
        SimulatedSteps drive{WindingOf(winding.toStdString().c_str())};
        TunerSettings settings = Factory();
        settings.kp = kp;
        settings.ki = ki;
        const TuneResult r = CurrentTuner::Run(settings, std::ref(drive));
        const QString got = QString("%1 %2 steps of %3, Kp %4 Ki %5, overshoot %6, settling %7")
                                .arg(r.message.c_str())
                                .arg(r.stepsUsed)
                                .arg(r.budget)
                                .arg(r.newKp)
                                .arg(r.newKi)
                                .arg(r.measured.overshootPercent)
                                .arg(r.measured.settling);
        QVERIFY2(r.ladder, qPrintable(got));
        // The baseline with the gains in force is the one step outside the ladder's own budget,
        // and it is what reveals that they are unusable.
        QCOMPARE(r.budget, 1 + tuner_limits::kLadderBudget);
        QVERIFY2(r.outcome == TuneOutcome::Tuned, qPrintable(got));
        QVERIFY2(r.stepsUsed <= r.budget, qPrintable(got));
        QCOMPARE(drive.calls, r.stepsUsed);
        QCOMPARE(r.runs.front().role, std::string("baseline"));
        QVERIFY2(r.measured.overshootPercent <= 5, qPrintable(got));
        // The reference search allows 2 % overshoot, tighter than the 5 % accepted from the
        // measured step above.
        QVERIFY2(r.measured.settling <= 1.3 * BestSettling(drive.winding, 2), qPrintable(got));
        // The old gains are those in force when the tune began, not the factory ones.
        QCOMPARE(r.oldKp, kp);
        QCOMPARE(r.oldKi, ki);
    }

    // The limits the goals assume are checked and stated: no test below 0.5 A, and noise above
    // 0.5 % of the amplitude said so.
    void checksItsLimits() {
        SimulatedSteps drive{Winding{}};
        TunerSettings settings = Factory();
        settings.amplitude = 0.4;
        TuneResult r = CurrentTuner::Run(settings, std::ref(drive));
        QVERIFY(r.outcome == TuneOutcome::Stopped && r.reason == StopReason::AmplitudeTooSmall);
        // The amplitude is checked before the drive is touched. This has to be verified here,
        // since the same drive object is used for the runs below and its count goes on rising.
        QCOMPARE(drive.calls, 0);
        QCOMPARE(r.budget, 0);

        drive.winding.noise = 0.025;  // 1.25 % of 2 A
        // Only the noise estimate is checked on this run. Whether the tune succeeds with so much
        // noise is left open.
        r = CurrentTuner::Run(Factory(), std::ref(drive));
        QVERIFY2(r.noiseAboveLimit, qPrintable(QString::number(r.noisePercent)));
        // The band is wide because the estimate comes from a limited number of random samples
        // around the true 1.25 %.
        QVERIFY2(r.noisePercent > 1 && r.noisePercent < 1.6,
                 qPrintable(QString::number(r.noisePercent)));

        drive.winding.noise = 0;
        // Rounding to whole counts remains even without noise. One count is just under 0.05 % of 2
        // A, so the estimate has to stay below that.
        r = CurrentTuner::Run(Factory(), std::ref(drive));
        QVERIFY2(!r.noiseAboveLimit && r.noisePercent < 0.05,
                 qPrintable(QString::number(r.noisePercent)));
    }
};

// No application object is needed, as the tests call the tuner and the simulation directly,
// without events or timers.
QTEST_APPLESS_MAIN(CurrentTunerTest)
#include "current_tuner_test.moc"
