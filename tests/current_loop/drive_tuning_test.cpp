// The current-loop tuner run on the simulated drive over the link, on the virtual clock: the
// goal from the factory gains within the plan, and the gains and step test mode the drive is left
// with after a tune kept or applied, a stop, a dead link and an over-current.
#include "current_loop/drive_tuning.h"

#include <QtTest>
#include <memory>

#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "sim/error_history.h"
#include "tests/support/test_drive.h"

namespace {
constexpr int kFactoryKp = 600, kFactoryKi = 200;

DriveTuneRequest Request(double amps = 2) {
    DriveTuneRequest request;
    request.settings.kp = kFactoryKp;
    request.settings.ki = kFactoryKi;
    request.settings.amplitude = amps;
    request.settings.maxSteps = 3;
    return request;
}
}  // namespace

class DriveTuningTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDrive> fixture;

    int Reg(uint16_t reg) { return fixture->drive().ReadRegisters(reg, 1, 0).at(0); }

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
    }
    void cleanup() {
        ObserveRequests(ProgramLink(), {});
        fixture.reset();
    }

    // From the factory gains a tune at 2 A is proven within three steps; without apply the
    // drive ends with the starting gains, with apply with the proven ones, and out of step test
    // mode either way. The budget comes before the first step, every step is reported.
    void tunedKeptOrApplied_data() {
        QTest::addColumn<bool>("apply");
        QTest::newRow("proposal only") << false;
        QTest::newRow("applied") << true;
    }
    void tunedKeptOrApplied() {
        QFETCH(bool, apply);
        DriveTuneRequest request = Request();
        int budget = -1, runsSeen = 0;
        size_t requestsAtBudget = 0;
        request.onBudget = [&](int b) {
            budget = b;
            requestsAtBudget = fixture->requests().size();
        };
        request.onRun = [&](const TuneRun& run) {
            ++runsSeen;
            QCOMPARE(int(run.outcome.amps.size()), 200);
        };
        const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), request, apply);
        const TuneResult& r = report.result;
        QCOMPARE(int(r.outcome), int(TuneOutcome::Tuned));
        QVERIFY(r.stepsUsed <= 3);
        QCOMPARE(budget, 3);
        QCOMPARE(requestsAtBudget, size_t(0));
        QCOMPARE(runsSeen, r.stepsUsed);
        QVERIFY2(r.measured.overshootPercent <= 5,
                 qPrintable(QString::number(r.measured.overshootPercent)));
        QVERIFY(r.measured.settled);
        QVERIFY(r.newKp != kFactoryKp || r.newKi != kFactoryKi);
        QCOMPARE(report.applied, apply);
        QCOMPARE(report.startingGainsRestored, !apply);
        QVERIFY2(report.problem.isEmpty(), qPrintable(report.problem));
        QCOMPARE(Reg(Reg::CurrentKp), apply ? r.newKp : kFactoryKp);
        QCOMPARE(Reg(Reg::CurrentKi), apply ? r.newKi : kFactoryKi);
        QCOMPARE(Reg(Reg::CurrentStepTest), 0);
        // The last gains on the wire are the ones left, after step test mode ended.
        const std::vector<Wire> wire = Requests(*fixture);
        QVERIFY(wire.size() >= 3);
        const std::vector<Wire> tail(wire.end() - 3, wire.end());
        const int kp = apply ? r.newKp : kFactoryKp, ki = apply ? r.newKi : kFactoryKi;
        QCOMPARE(Describe(tail), Describe({{6, 2, 0}, {6, 0, kp}, {6, 1, ki}}));
    }

    // A stop and a link that dies for a while or for good: no further step, step test mode ended
    // and the starting gains back where the link allows; where it does not, the report names the
    // gains the drive may hold.
    void stoppedOrLinkFailed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel after step 1") << "cancel";
        QTest::newRow("cancel during step 2") << "cancel-during";
        QTest::newRow("link dead for a while") << "dead-while";
        QTest::newRow("link dead for good") << "dead";
    }
    void stoppedOrLinkFailed() {
        QFETCH(QString, how);
        DriveTuneRequest request = Request();
        bool stop = false;
        int runs = 0;
        bool killAtKi = false;
        request.cancelled = [&] { return stop; };
        request.onRun = [&](const TuneRun&) {
            ++runs;
            if (how == "cancel") stop = true;
            if (how == "dead-while") fixture->QueueNoReplies(kWindowAttempts);
            if (runs == 2 && how == "dead") killAtKi = true;
        };
        // During step 2 (or, for the dead link, the verification after Kp has gone out).
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t) {
            if (function != 6 || reg != Reg::CurrentKi) return;
            if (how == "cancel-during" && runs == 1) stop = true;
            if (killAtKi) fixture->drive().QueueFault(SimFault::Unplugged);
        });
        const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), request, true);
        const TuneResult& r = report.result;
        QCOMPARE(int(r.outcome), int(TuneOutcome::Stopped));
        QVERIFY(!report.applied);
        if (how == "dead") {
            QCOMPARE(int(r.reason), int(StopReason::LinkFailed));
            QVERIFY(!report.startingGainsRestored);
            // Kp of the verification went out, its Ki did not.
            const int heldKp = Reg(Reg::CurrentKp);
            QVERIFY(heldKp != kFactoryKp);
            QVERIFY2(report.problem.contains(QStringLiteral("Kp %1").arg(heldKp)),
                     qPrintable(report.problem));
            QVERIFY2(report.problem.contains(
                         QStringLiteral("Kp %1, Ki %2").arg(kFactoryKp).arg(kFactoryKi)),
                     qPrintable(report.problem));
            return;
        }
        QCOMPARE(int(r.reason),
                 int(how.startsWith("cancel") ? StopReason::Cancelled : StopReason::LinkFailed));
        // The step the link failed in counts as one of the budget's.
        QCOMPARE(r.stepsUsed, how == "dead-while" ? 2 : 1);
        QVERIFY(report.startingGainsRestored);
        QCOMPARE(report.problem.isEmpty(), how != "dead-while");
        QCOMPARE(Reg(Reg::CurrentKp), kFactoryKp);
        QCOMPARE(Reg(Reg::CurrentKi), kFactoryKi);
        QCOMPARE(Reg(Reg::CurrentStepTest), 0);
        // No step was started after the stop or the failure.
        QCOMPARE(Count(*fixture, {6, 2, 1}), 1);
    }

    // An over-current the drive records during the verification step stops the tune at once,
    // also behind older ones of the same kind, and the starting gains go back.
    void overCurrentInADesignedStep() {
        for (int i = 0; i < 3; ++i) fixture->drive().State().errors.Record(ErrorBits::OverCurrent);
        int starts = 0;
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t value) {
            if (function == 6 && reg == Reg::CurrentStepTest && value == 1 && ++starts == 3)
                fixture->drive().State().errors.Record(ErrorBits::OverCurrent);
        });
        const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), Request(), true);
        const TuneResult& r = report.result;
        QCOMPARE(int(r.outcome), int(TuneOutcome::Stopped));
        QCOMPARE(int(r.reason), int(StopReason::OverCurrent));
        QCOMPARE(r.stepsUsed, 3);
        QVERIFY(r.runs.at(2).outcome.overCurrent);
        QVERIFY(!r.runs.at(1).outcome.overCurrent);
        QVERIFY(report.startingGainsRestored && !report.applied);
        QCOMPARE(Reg(Reg::CurrentKp), kFactoryKp);
        QCOMPARE(Reg(Reg::CurrentKi), kFactoryKi);
        QCOMPARE(Reg(Reg::CurrentStepTest), 0);
    }

    // An over-current recorded by the drive during a step stops the tune at once, even when the
    // history already held over-currents from before.
    void overCurrentFromHistory() {
        fixture->drive().State().errors.Record(ErrorBits::OverCurrent);
        // Gains that trip the drive at 5 A: the baseline records the over-current.
        DriveTuneRequest request = Request(5);
        request.settings.kp = 65535;
        request.settings.ki = 65535;
        fixture->drive().WriteRegister(Reg::CurrentKp, 65535, 0);
        fixture->drive().WriteRegister(Reg::CurrentKi, 65535, 0);
        const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), request, true);
        QVERIFY(report.result.runs.at(0).outcome.overCurrent);
        QCOMPARE(Reg(Reg::CurrentStepTest), 0);
        if (report.result.outcome != TuneOutcome::Tuned) {
            QCOMPARE(Reg(Reg::CurrentKp), 65535);
            QCOMPARE(Reg(Reg::CurrentKi), 65535);
        }
    }
};

QTEST_GUILESS_MAIN(DriveTuningTest)
#include "drive_tuning_test.moc"
