// The position-loop tuner run on the simulated drive over the link, on the virtual clock: the goal
// from the factory gains within the budget, and the gains and pulser the drive is left with after
// a tune kept or applied, a stop, a link that fails, an unplugged adapter, an error record and an
// oscillation.
#include "position_loop/pulser_tuning.h"

#include <QtTest>
#include <memory>

#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_source.h"
#include "sim/error_history.h"
#include "tests/support/pulser_model.h"
#include "tests/support/test_drive.h"

namespace {
constexpr PositionGains kFactory{300, 10, 400};
// The position loop window's start-up pulser at 4000 counts a revolution.
constexpr PulserMotion kStartUpMotion{3333, 10, 40000, 100, 1};

PulserTuneRequest Request(PositionGains start = kFactory, int budget = 30) {
    PulserTuneRequest request;
    request.settings.start = start;
    request.settings.motion = kStartUpMotion;
    request.settings.budget = budget;
    return request;
}
}  // namespace

class PulserTuningTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDrive> fixture;

    int Reg(uint16_t reg) { return fixture->drive().ReadRegisters(reg, 1, 0).at(0); }
    PositionGains Held() {
        return {Reg(Reg::PositionKp), Reg(Reg::PositionKi), Reg(Reg::PositionKd)};
    }
    void SetGains(const PositionGains& g) {
        fixture->drive().WriteRegister(Reg::PositionKp, uint16_t(g.kp), 0);
        fixture->drive().WriteRegister(Reg::PositionKi, uint16_t(g.ki), 0);
        fixture->drive().WriteRegister(Reg::PositionKd, uint16_t(g.kd), 0);
    }
    // The pulser runs started on the wire.
    int Starts() { return Count(*fixture, {6, Reg::PulserCommand, 2}); }
    // The last four requests: the pulser stopped, then the three gains left.
    QString Tail() {
        const std::vector<Wire> wire = Requests(*fixture);
        if (wire.size() < 4) return {};
        return Describe({wire.end() - 4, wire.end()});
    }
    static QString Ending(const PositionGains& g) {
        return Describe({{6, Reg::PulserCommand, 0},
                         {6, Reg::PositionKp, g.kp},
                         {6, Reg::PositionKi, g.ki},
                         {6, Reg::PositionKd, g.kd}});
    }

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
    }
    void cleanup() {
        ObserveRequests(ProgramLink(), {});
        fixture.reset();
    }

    // From the factory gains: within the budget, stated before the first request, an RMS
    // following error within 1.5 times the best of a grid search on the in-process model at the
    // same motion, no run that oscillated; every write the tuner's in the journal; the drive left
    // with the pulser stopped and the starting gains, or the tuned ones when applied.
    void tunedKeptOrApplied_data() {
        QTest::addColumn<bool>("apply");
        QTest::newRow("proposal only") << false;
        QTest::newRow("applied") << true;
    }
    void tunedKeptOrApplied() {
        QFETCH(bool, apply);
        PulserTuneRequest request = Request();
        int budget = -1, traceTime = -1, runsSeen = 0;
        size_t requestsAtBudget = 99;
        request.onBudget = [&](int b, int t) {
            budget = b;
            traceTime = t;
            requestsAtBudget = fixture->requests().size();
        };
        request.onRun = [&](const PositionTuneRun& run) {
            ++runsSeen;
            QCOMPARE(int(run.trace.error.size()), 200);
        };
        QStringList sources;
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t, uint16_t) {
            if (function == 6 && !sources.contains(CurrentWriteSource()))
                sources << CurrentWriteSource();
        });
        const PulserTuneReport report = TunePositionLoopOnDrive(ProgramLink(), request, apply);
        const PositionTuneResult& r = report.result;
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        QCOMPARE(budget, 30);
        QCOMPARE(traceTime, 9);
        QCOMPARE(requestsAtBudget, size_t(0));
        QCOMPARE(runsSeen, r.runsUsed);
        QVERIFY(r.runsUsed <= 30);
        QCOMPARE(Starts(), r.runsUsed);
        // Every run traces over the trace time chosen, armed afresh before its start.
        QCOMPARE(Count(*fixture, {6, Reg::TraceTime, 9}), r.runsUsed);
        QCOMPARE(Count(*fixture, {6, Reg::TraceBlock, 200}), r.runsUsed);
        QCOMPARE(sources, QStringList{"tuner"});
        for (const PositionTuneRun& run : r.runs) QVERIFY(!run.score.sustained);
        const double grid = GridBest(kStartUpMotion, r.traceTime);
        QVERIFY2(r.best.rmsError <= 1.5 * grid,
                 qPrintable(QString("tuned %1, grid %2").arg(r.best.rmsError).arg(grid)));
        QVERIFY(!(r.newGains == kFactory));
        QCOMPARE(report.applied, apply);
        QCOMPARE(report.startingGainsRestored, !apply);
        QVERIFY(report.pulserStopped);
        QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
        const PositionGains left = apply ? r.newGains : kFactory;
        QVERIFY(Held() == left);
        QCOMPARE(Tail(), Ending(left));
        QVERIFY(!fixture->drive().State().motion.PulserRunning());
    }

    // Each run starts only once the motion of the one before has ended, and captures the trace
    // the run's own start armed.
    void eachRunStartsFromRest() {
        int starts = 0;
        bool movingAtStart = false;
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t value) {
            if (function != 6 || reg != Reg::PulserCommand || value != 2) return;
            if (starts++ > 0 && !fixture->drive().State().motion.PulserFinished())
                movingAtStart = true;
        });
        const PulserTuneReport report =
            TunePositionLoopOnDrive(ProgramLink(), Request(kFactory, 5), false);
        QCOMPARE(starts, report.result.runsUsed);
        QVERIFY(starts >= 3);
        QVERIFY(!movingAtStart);
        // Each trace is the run's own first: the move up to its top speed (33.33 counts a tick,
        // 9 ticks a sample), from rest after the first run (before it the pulse input may have
        // turned the motor).
        for (const PositionTuneRun& run : report.result.runs) {
            const auto& v = run.trace.velocity;
            if (&run != &report.result.runs.front()) QVERIFY(std::fabs(v.front()) < 10);
            const double top = *std::max_element(v.begin(), v.end());
            QVERIFY2(std::fabs(top - 300) < 10, qPrintable(QString::number(top)));
        }
    }

    // Every stop ends the tune with the pulser stopped and the starting gains back where the link
    // allows, and no pulser run started after it; where the link does not, the report names the
    // gains the drive may hold.
    void stopsLeaveTheStartingGains_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("runs");  // the tuner's runs: a run cut short by a stop is none
        const int cancelled = int(PositionStopReason::Cancelled);
        const int link = int(PositionStopReason::LinkFailed);
        QTest::newRow("stop after run 3") << "cancel" << cancelled << 3;
        QTest::newRow("stop during run 4") << "cancel-during" << cancelled << 3;
        QTest::newRow("link dead for a while") << "dead-while" << link << 4;
        QTest::newRow("cable pulled for good") << "unplugged" << link << 4;
        QTest::newRow("adapter pulled") << "adapter" << link << 4;
        QTest::newRow("error record") << "record" << int(PositionStopReason::ErrorRecord) << 4;
        QTest::newRow("unstable gains in force")
            << "unstable" << int(PositionStopReason::Oscillation) << 1;
    }
    void stopsLeaveTheStartingGains() {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(int, runs);
        const PositionGains start = how == "unstable" ? PositionGains{1600, 10, 100} : kFactory;
        SetGains(start);
        PulserTuneRequest request = Request(start);
        bool stop = false;
        int reported = 0, starts = 0;
        request.cancelled = [&] { return stop; };
        request.onRun = [&](const PositionTuneRun&) {
            if (++reported == 3 && how == "cancel") stop = true;
        };
        // A start sent again after no reply is the same start.
        size_t lastStart = size_t(-1);
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t value) {
            if (function != 6 || reg != Reg::PulserCommand || value != 2) return;
            const size_t at = fixture->requests().size();
            const bool again = at == lastStart + 1 || at == lastStart;
            lastStart = at;
            if (again || ++starts != 4) return;
            if (how == "cancel-during") stop = true;
            if (how == "dead-while") fixture->QueueNoReplies(kWindowAttempts);
            if (how == "unplugged") fixture->drive().QueueFault(SimFault::Unplugged);
            if (how == "adapter") fixture->drive().QueueFault(SimFault::AdapterPulled);
            if (how == "record") fixture->drive().State().errors.Record(ErrorBits::FollowingError);
        });
        const PulserTuneReport report = TunePositionLoopOnDrive(ProgramLink(), request, true);
        const PositionTuneResult& r = report.result;
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Stopped));
        QCOMPARE(int(r.reason), reason);
        QVERIFY(!report.applied);
        QVERIFY(r.newGains == start);
        // No pulser run after the one the stop came in.
        QCOMPARE(r.runsUsed, runs);
        QCOMPARE(starts, how == "cancel" ? 3 : runs == 1 ? 1 : 4);
        if (how == "unplugged" || how == "adapter") {
            QVERIFY(!report.startingGainsRestored);
            QVERIFY2(report.problem.contains("Kp 300, Ki 10, Kd 400"), qPrintable(report.problem));
            return;
        }
        QVERIFY(report.startingGainsRestored);
        QVERIFY(report.pulserStopped);
        QCOMPARE(report.problem.isEmpty(), how != "dead-while");
        QVERIFY(Held() == start);
        QCOMPARE(Reg(Reg::PulserCommand), 0);
        QCOMPARE(Tail(), Ending(start));
    }

    // However small the budget, no pulser run beyond it on the wire.
    void budgetIsNeverExceeded_data() {
        QTest::addColumn<int>("budget");
        for (int budget : {3, 5, 8}) QTest::addRow("budget %d", budget) << budget;
    }
    void budgetIsNeverExceeded() {
        QFETCH(int, budget);
        const PulserTuneReport report =
            TunePositionLoopOnDrive(ProgramLink(), Request(kFactory, budget), false);
        QVERIFY(Starts() <= budget);
        QCOMPARE(Starts(), report.result.runsUsed);
        QCOMPARE(int(report.result.outcome), int(PositionTuneOutcome::Tuned));
        QVERIFY(Held() == kFactory);
    }
};

QTEST_GUILESS_MAIN(PulserTuningTest)
#include "pulser_tuning_test.moc"
