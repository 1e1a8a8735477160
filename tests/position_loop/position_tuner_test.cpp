// The position-loop tuner against the in-process motion model: the goal beside a grid search over
// the three gains at the same pulser motion, the budget, the median of scattered runs, the peak
// current limit, every stop leaving the starting gains, and the judging of one run.
#include "position_loop/position_tuner.h"

#include <QtTest>
#include <cmath>
#include <random>

#include "tests/support/pulser_model.h"

namespace {
constexpr PositionGains kFactory{300, 10, 400};
// The window's start-up pulser at 4000 counts a revolution: 1000 r/min, 100 r/s^2, 40000
// pulses, 50 ms, once out and back.
constexpr PulserMotion kStartUpMotion{3333, 10, 40000, 100, 1};

PositionTunerSettings From(const PositionGains& start, const PulserMotion& motion) {
    PositionTunerSettings settings;
    settings.start = start;
    settings.motion = motion;
    return settings;
}

PositionTuneResult Tune(const PositionTunerSettings& settings, InProcessPulser& pulser,
                        std::function<void(PulserRunTrace&, int run)> alter = {}) {
    int run = 0;
    return PositionTuner::Run(settings, [&](const PositionGains& g, int traceTime) {
        PulserRunTrace trace = pulser.Run(g, traceTime, settings.motion);
        if (alter) alter(trace, ++run);
        return trace;
    });
}
}  // namespace

Q_DECLARE_METATYPE(PositionGains)
Q_DECLARE_METATYPE(PulserMotion)

class PositionTunerTest : public QObject {
    Q_OBJECT

  private slots:
    // The goal: within the budget, an RMS following error within 1.5 times the grid's best at
    // the same motion, and no run that oscillated, from the factory gains, from soft gains and
    // at another motion.
    void reachesTheGoal_data() {
        QTest::addColumn<PositionGains>("start");
        QTest::addColumn<PulserMotion>("motion");
        QTest::newRow("factory gains, start-up motion") << kFactory << kStartUpMotion;
        QTest::newRow("soft gains") << PositionGains{100, 0, 200} << kStartUpMotion;
        // A move that never reaches its speed, with a longer dwell: 2000 r/min, 50 r/s^2,
        // 20000 pulses, 200 ms.
        QTest::newRow("triangular move, longer dwell")
            << kFactory << PulserMotion{6667, 5, 20000, 400, 1};
    }
    void reachesTheGoal() {
        QFETCH(PositionGains, start);
        QFETCH(PulserMotion, motion);
        InProcessPulser pulser;
        const PositionTuneResult r = Tune(From(start, motion), pulser);
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        QVERIFY(r.runsUsed <= 30);
        QCOMPARE(r.budget, 30);
        const double grid = GridBest(motion, r.traceTime);
        QVERIFY2(r.best.rmsError <= 1.5 * grid,
                 qPrintable(QString("tuned %1, grid %2").arg(r.best.rmsError).arg(grid)));
        QVERIFY(r.best.rmsError < r.baseline.rmsError);
        for (const PositionTuneRun& run : r.runs) QVERIFY(!run.score.sustained);
        // The gains it proposes ran among its runs and settle when run again.
        QVERIFY(std::any_of(r.runs.begin(), r.runs.end(),
                            [&](const PositionTuneRun& run) { return run.gains == r.newGains; }));
        const PulserRunScore again =
            ScorePulserRun(pulser.Run(r.newGains, r.traceTime, motion), motion, r.traceTime, 0);
        QVERIFY(!again.sustained);
        QVERIFY(again.rmsError <= 1.5 * grid);
    }

    // However small the budget, no run beyond it; the runs reported are the runs made, and the
    // first two are the baseline at the gains in force.
    void budgetIsNeverExceeded_data() {
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("scatter");
        for (int budget : {3, 4, 7, 12}) {
            QTest::addRow("budget %d", budget) << budget << false;
            QTest::addRow("budget %d, scattered runs", budget) << budget << true;
        }
    }
    void budgetIsNeverExceeded() {
        QFETCH(int, budget);
        QFETCH(bool, scatter);
        PositionTunerSettings settings;
        settings.start = kFactory;
        settings.motion = kStartUpMotion;
        settings.budget = budget;
        InProcessPulser pulser;
        std::vector<PositionGains> asked;
        const PositionTuneResult r =
            PositionTuner::Run(settings, [&](const PositionGains& g, int traceTime) {
                asked.push_back(g);
                PulserRunTrace trace = pulser.Run(g, traceTime, settings.motion);
                // A disturbance that scales whole runs' errors by 30 % either way in turn.
                const double scale = asked.size() % 2 ? 0.7 : 1.3;
                if (scatter)
                    for (double& e : trace.error) e *= scale;
                return trace;
            });
        QVERIFY(int(asked.size()) <= budget);
        QCOMPARE(r.runsUsed, int(asked.size()));
        QCOMPARE(int(r.runs.size()), int(asked.size()));
        QVERIFY(asked.size() >= 2);
        QVERIFY(asked[0] == kFactory && asked[1] == kFactory);
        QCOMPARE(r.repeats, scatter ? 3 : 1);
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
    }

    // Runs that scatter: each candidate runs three times in a row and is judged on the median,
    // so one wild run among three (a disturbance) neither makes nor breaks a candidate.
    void scatteredRunsAreJudgedOnTheirMedian() {
        PositionTunerSettings settings;
        settings.start = kFactory;
        settings.motion = kStartUpMotion;
        InProcessPulser pulser;
        std::mt19937 random(3);
        const PositionTuneResult r = Tune(settings, pulser, [&](PulserRunTrace& trace, int run) {
            // Runs scatter by up to 10 % and the second by 50 %, and every third candidate run is
            // disturbed: its error five times what it was.
            const double scale =
                run == 2 ? 1.5 : std::uniform_real_distribution<>(0.9, 1.1)(random);
            for (double& e : trace.error) e *= run > 2 && run % 3 == 0 ? 5 : scale;
        });
        QCOMPARE(r.repeats, 3);
        QVERIFY2((r.runsUsed - 2) % 3 == 0, qPrintable(QString::fromStdString(r.message)));
        for (size_t k = 2; k + 2 < r.runs.size(); k += 3) {
            QVERIFY(r.runs[k].gains == r.runs[k + 1].gains);
            QVERIFY(r.runs[k].gains == r.runs[k + 2].gains);
        }
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        // The disturbed runs did not hold the search back: it still improves well on the start.
        QVERIFY2(r.best.rmsError < 0.7 * r.baseline.rmsError,
                 qPrintable(QString("%1 vs %2").arg(r.best.rmsError).arg(r.baseline.rmsError)));
    }

    // A peak current limit: the gains found keep every run of theirs within it; a limit below
    // what the motion itself needs leaves nothing that meets it, and the starting gains stay.
    void peakCurrentLimit_data() {
        QTest::addColumn<double>("limit");
        QTest::addColumn<bool>("met");
        QTest::newRow("3 A") << 3.0 << true;
        QTest::newRow("4 A") << 4.0 << true;
        QTest::newRow("below what the move needs") << 0.8 << false;
    }
    void peakCurrentLimit() {
        QFETCH(double, limit);
        QFETCH(bool, met);
        PositionTunerSettings settings;
        settings.start = kFactory;
        settings.motion = kStartUpMotion;
        settings.peakCurrent = limit;
        InProcessPulser pulser;
        const PositionTuneResult r = Tune(settings, pulser);
        QVERIFY(r.runsUsed <= 30);
        if (!met) {
            QCOMPARE(int(r.outcome), int(PositionTuneOutcome::NotMet));
            QVERIFY(r.newGains == kFactory);
            return;
        }
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        QVERIFY(r.best.peakAmps <= limit);
        for (const PositionTuneRun& run : r.runs)
            if (run.gains == r.newGains) QVERIFY(run.score.peakAmps <= limit);
        QVERIFY(r.best.rmsError < r.baseline.rmsError);
    }

    // A motion that asks for more than the motor's peak current gives: every run meets the limit
    // whatever the gains, and the tuner says so; within it, nothing is said.
    void aMotionBeyondTheCurrentLimitIsSaid_data() {
        QTest::addColumn<PulserMotion>("motion");
        QTest::addColumn<bool>("limited");
        QTest::newRow("start-up motion") << kStartUpMotion << false;
        // Five and ten times its acceleration, with a 200 ms dwell: at five the current touches
        // 8 A only at the gains' peaks; at ten it stays there while the motion speeds up.
        QTest::newRow("five times the acceleration")
            << PulserMotion{3333, 50, 40000, 400, 1} << false;
        QTest::newRow("ten times the acceleration")
            << PulserMotion{3333, 100, 40000, 400, 1} << true;
    }
    void aMotionBeyondTheCurrentLimitIsSaid() {
        QFETCH(PulserMotion, motion);
        QFETCH(bool, limited);
        InProcessPulser pulser;
        const PositionTuneResult r = Tune(From(kFactory, motion), pulser);
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        QCOMPARE(r.currentLimited, limited);
        QCOMPARE(r.message.find("current limit") != std::string::npos, limited);
    }

    // Every stop ends the search at once with the starting gains: a run that oscillates after its
    // move (gains in force that are unstable, or a candidate), an error record, a run that could
    // not be made, the user's stop.
    void stopsKeepTheStartingGains_data() {
        QTest::addColumn<PositionGains>("start");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("atRun");
        QTest::addColumn<int>("reason");
        const int osc = int(PositionStopReason::Oscillation);
        QTest::newRow("unstable gains in force") << PositionGains{1600, 10, 100} << "" << 1 << osc;
        QTest::newRow("a candidate oscillates") << kFactory << "oscillate" << 4 << osc;
        QTest::newRow("error record")
            << kFactory << "record" << 3 << int(PositionStopReason::ErrorRecord);
        QTest::newRow("link failed")
            << kFactory << "link" << 5 << int(PositionStopReason::LinkFailed);
        QTest::newRow("stopped by the user")
            << kFactory << "cancel" << 4 << int(PositionStopReason::Cancelled);
    }
    void stopsKeepTheStartingGains() {
        QFETCH(PositionGains, start);
        QFETCH(QString, how);
        QFETCH(int, atRun);
        QFETCH(int, reason);
        PositionTunerSettings settings;
        settings.start = start;
        settings.motion = kStartUpMotion;
        InProcessPulser pulser;
        int runs = 0;
        const PositionTuneResult r = PositionTuner::Run(
            settings,
            [&](const PositionGains& g, int traceTime) {
                PulserRunTrace trace = pulser.Run(g, traceTime, settings.motion);
                if (++runs != atRun) return trace;
                if (how == "oscillate") {
                    // Ringing that grows through the dwell.
                    for (size_t k = 150; k < trace.error.size(); ++k)
                        trace.error[k] = (k % 2 ? 1 : -1) * 40.0 * (1 + (k - 150) / 10.0);
                }
                if (how == "record") trace.errorRecord = true;
                if (how == "link") trace = PulserRunTrace{{}, {}, {}, false, false};
                return trace;
            },
            [&] { return how == "cancel" && runs == atRun; });
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Stopped));
        QCOMPARE(int(r.reason), reason);
        QVERIFY(r.newGains == start);
        QVERIFY(r.oldGains == start);
        QCOMPARE(runs, atRun);
        QCOMPARE(r.runsUsed, atRun);
        QVERIFY(!r.message.empty());
    }

    // Settings it cannot tune with: no run is asked for.
    void badSettingsMakeNoRun_data() {
        QTest::addColumn<PulserMotion>("motion");
        QTest::addColumn<int>("budget");
        QTest::newRow("no velocity") << PulserMotion{0, 10, 40000, 100, 1} << 30;
        QTest::newRow("no distance") << PulserMotion{3333, 10, 0, 100, 1} << 30;
        QTest::newRow("budget of 2") << kStartUpMotion << 2;
    }
    void badSettingsMakeNoRun() {
        QFETCH(PulserMotion, motion);
        QFETCH(int, budget);
        PositionTunerSettings settings;
        settings.start = kFactory;
        settings.motion = motion;
        settings.budget = budget;
        PositionTuner tuner(settings);
        QVERIFY(!tuner.Next());
        QCOMPARE(int(tuner.Result().reason), int(PositionStopReason::BadSettings));
        QVERIFY(tuner.Result().newGains == kFactory);
    }

    // The trace time covers the move and its settling, as short as the window's list allows.
    void traceTimeCoversOneMove_data() {
        QTest::addColumn<PulserMotion>("motion");
        QTest::addColumn<int>("traceTime");
        // 1533 ticks of move, 100 of dwell: 1643 with the start's lead, 9 ticks a sample.
        QTest::newRow("start-up motion") << kStartUpMotion << 9;
        // A dwell of 1 s: a quarter of the move (383 ticks) of it is enough.
        QTest::newRow("long dwell") << PulserMotion{3333, 10, 40000, 2000, 1} << 10;
        QTest::newRow("tiny move") << PulserMotion{3333, 1000, 100, 20, 1} << 1;
        QTest::newRow("longer than the list") << PulserMotion{100, 1, 400000, 100, 1} << 30;
    }
    void traceTimeCoversOneMove() {
        QFETCH(PulserMotion, motion);
        QFETCH(int, traceTime);
        QCOMPARE(ChooseTraceTime(motion), traceTime);
        if (traceTime < 30) QVERIFY(200.0 * traceTime >= MoveTicks(motion));
    }

    // One run judged: a clean settle costs its RMS error; ringing after the move raises the cost
    // without counting as sustained; a swing that keeps going is sustained; the peak current
    // above the limit makes a run worse than any within it.
    void judgingOneRun() {
        const int t = 9;
        const size_t moveEnd = size_t(std::ceil((MoveTicks(kStartUpMotion) + 10) / t));
        PulserRunTrace clean;
        clean.error.assign(200, 0.0);
        clean.velocity.assign(200, 0.0);
        clean.amps.assign(200, 1.0);
        for (size_t k = 0; k < moveEnd; ++k) clean.error[k] = k < 40 ? 10 : -10;
        const PulserRunScore a = ScorePulserRun(clean, kStartUpMotion, t, 0);
        QCOMPARE(a.ringing, 0);
        QVERIFY(!a.sustained);
        QCOMPARE(a.cost, a.rmsError);

        PulserRunTrace ringing = clean;
        for (size_t k = moveEnd; k < moveEnd + 8; ++k) ringing.error[k] = (k % 2 ? 6 : -6);
        const PulserRunScore b = ScorePulserRun(ringing, kStartUpMotion, t, 0);
        QVERIFY(b.ringing >= 3);
        QVERIFY(!b.sustained);
        QVERIFY(b.cost > 1.5 * b.rmsError);
        QVERIFY(BetterScore(a, b));

        PulserRunTrace runaway = clean;
        for (size_t k = moveEnd; k < 200; ++k) runaway.error[k] = (k % 2 ? 1 : -1) * 300.0;
        QVERIFY(ScorePulserRun(runaway, kStartUpMotion, t, 0).sustained);

        PulserRunTrace strong = clean;
        strong.amps.assign(200, 5.0);
        const PulserRunScore c = ScorePulserRun(strong, kStartUpMotion, t, 3.0);
        QVERIFY(c.overLimit);
        QVERIFY(BetterScore(b, c));  // ringing within the limit beats a clean run beyond it
        QVERIFY(!BetterScore(c, b));
    }
};

QTEST_GUILESS_MAIN(PositionTunerTest)
#include "position_tuner_test.moc"
