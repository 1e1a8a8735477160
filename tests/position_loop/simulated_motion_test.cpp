// The simulated drive's motion: the internal pulser's back-and-forth moves, the position loop
// under different gains, the following error check and the external pulse input.
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "link/registers.h"
#include "sim/drive_state.h"

namespace {
// Tick at which the pulser is started in most tests. The drive is first advanced to this tick, so
// the start command comes at a time the motion model has already reached.
constexpr int64_t kStart = 1000;

// Sets up a test move as the position loop window would send it at resolution 4000:
// 1000 r/min, acceleration 100, 40000 pulses, 50 ms dwell, `repeats` times out and back.
void SetPulser(DriveState& drive, uint16_t repeats) {
    // Both rates are in hundredths of a count per 0.5 ms tick. 1000 r/min x 4000 / 60 is 66667
    // counts a second, or 33.33 a tick, hence 3333; acceleration 10 adds 0.1 count a tick each
    // tick, so full speed takes 333 ticks.
    drive.regs[Reg::PulserVelocity] = 3333;
    drive.regs[Reg::PulserAcceleration] = 10;
    drive.regs[Reg::PulserDistanceHigh] = 0;
    // The distance is split over two 16-bit registers; 40000 still fits the low one, so the high
    // one is 0.
    drive.regs[Reg::PulserDistanceLow] = 40000;
    drive.regs[Reg::PulserDwell] = 100;
    drive.regs[Reg::PulserRepeat] = repeats;
}

// Replaces the gains a new DriveState starts with. Call it before Run so the whole move uses one
// set.
void SetGains(DriveState& drive, uint16_t kp, uint16_t ki, uint16_t kd) {
    drive.regs[Reg::PositionKp] = kp;
    drive.regs[Reg::PositionKi] = ki;
    drive.regs[Reg::PositionKd] = kd;
}

struct RunStats {
    double peakError = 0;     // largest |following error| while moving
    double settledError = 0;  // largest |following error| in the last 0.5 s of the dwell after
    double peakSpeed = 0;     // counts per tick
    double peakTarget = 0;
    double endTarget = 0;
    // Compared with the number of errors the drive records, so it counts crossings of the limit,
    // not ticks spent above it.
    int excursions = 0;  // times |following error| rose above the drive's limit
};

// Starts the pulser and runs the drive for `ticks` ticks, then 1.5 s more.
RunStats Run(DriveState& drive, int64_t ticks) {
    // Brings the model up to the start tick before the command, so the ticks counted below begin
    // with the move itself.
    drive.motion.Advance(kStart, drive);
    drive.motion.PulserCommand(2, kStart, drive);
    RunStats stats;
    int64_t tick = kStart;
    const double limit = drive.regs[Reg::FollowingErrorLimit];
    // Remembers whether the previous tick was above the limit. With limit 100, errors of 90, 120,
    // 130, 80, 110 make two excursions: 130 continues the first, and 80 allows 110 to open the
    // second.
    bool over = false;
    for (int64_t i = 0; i < ticks + 3000; ++i) {
        // Advances one tick at a time so that no short peak or limit crossing falls between two
        // readings.
        drive.motion.Advance(++tick, drive);
        const double error = std::abs(drive.motion.FollowingError());
        stats.excursions += !over && error > limit;
        over = error > limit;
        if (i < ticks) stats.peakError = std::max(stats.peakError, error);
        // The first 2000 ticks after the moves (1 s) are left out to let the motor settle. What
        // remains in the last 1000 ticks is a lasting error or an oscillation.
        if (i >= ticks + 2000) stats.settledError = std::max(stats.settledError, error);
        stats.peakSpeed = std::max(stats.peakSpeed, std::abs(drive.motion.Speed()));
        stats.peakTarget = std::max(stats.peakTarget, drive.motion.Target());
    }
    stats.endTarget = drive.motion.Target();
    return stats;
}

// Counts the nonzero entries of the error history; a zero entry is taken as an empty slot.
int ErrorRecords(DriveState& drive) {
    const auto records = drive.errors.Records();
    return int(std::count_if(records.begin(), records.end(), [](uint16_t r) { return r != 0; }));
}
}  // namespace

// Each test builds its own DriveState, writes registers directly and steps the motion model by
// tick number, so no link or real time is involved. The pulser tests set up the move first and
// then send command 2; most of them leave the stepping and measuring to Run and judge the RunStats
// it returns.
class SimulatedMotionTest : public QObject {
    Q_OBJECT

  private slots:
    void pulserMovesOutAndBack() {
        DriveState drive;
        SetPulser(drive, 2);
        // One move: 333 ticks up to speed, 867 at speed, 333 down; then 100 ticks of dwell.
        const RunStats stats = Run(drive, 4 * (1533 + 100));
        // Two repeats make four moves, hence 4 x 1633 ticks in the run. The target must reach the
        // full 40000 and come back to 0; the return is checked with an absolute tolerance because
        // a relative comparison is no use around zero.
        QCOMPARE(stats.peakTarget, 40000.0);
        QVERIFY(std::abs(stats.endTarget) < 1e-6);
        QVERIFY(std::abs(stats.peakSpeed - 33.33) < 1.0);
        // Finished and running hold together: after the last move the pulser still counts as
        // running until command 0, as the next test shows.
        QVERIFY(drive.motion.PulserFinished());
        QVERIFY(drive.motion.PulserRunning());
    }

    void stopHaltsTheMove() {
        DriveState drive;
        SetPulser(drive, 5);
        drive.motion.Advance(kStart, drive);
        drive.motion.PulserCommand(2, kStart, drive);
        drive.motion.Advance(kStart + 500, drive);
        drive.motion.PulserCommand(0, kStart + 500, drive);
        QVERIFY(!drive.motion.PulserRunning());
        const double target = drive.motion.Target();
        // After 500 ticks the target has covered about 5550 counts of ramp and 167 ticks at 33.33,
        // some 11100 in all, so the stop falls well inside the first move.
        QVERIFY(target > 1000 && target < 40000);
    }

    // A bound of 1e9 or 0.0 switches that side of the check off. The oscillating rows therefore
    // bound only the settled error from below: a stable loop would be quiet by then.
    void gainsDecideHowCloselyTheMotorFollows_data() {
        QTest::addColumn<int>("kp");
        QTest::addColumn<int>("ki");
        QTest::addColumn<int>("kd");
        QTest::addColumn<double>("peakAtMost");
        QTest::addColumn<double>("peakAtLeast");
        QTest::addColumn<double>("settledAtMost");
        QTest::addColumn<double>("settledAtLeast");
        QTest::newRow("factory gains follow closely")
            << 300 << 10 << 400 << 30.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("stiff gains follow closer")
            << 1500 << 10 << 400 << 10.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("soft gains lag") << 20 << 0 << 400 << 1e9 << 150.0 << 1e9 << 5.0;
        QTest::newRow("excessive Kp oscillates")
            << 20000 << 10 << 400 << 1e9 << 0.0 << 1e9 << 100.0;
        QTest::newRow("too little damping oscillates")
            << 300 << 10 << 50 << 1e9 << 0.0 << 1e9 << 100.0;
        QTest::newRow("excessive Ki oscillates") << 300 << 200 << 400 << 1e9 << 0.0 << 1e9 << 10.0;
    }
    void gainsDecideHowCloselyTheMotorFollows() {
        QFETCH(int, kp);
        QFETCH(int, ki);
        QFETCH(int, kd);
        QFETCH(double, peakAtMost);
        QFETCH(double, peakAtLeast);
        QFETCH(double, settledAtMost);
        QFETCH(double, settledAtLeast);
        DriveState drive;
        SetPulser(drive, 1);
        SetGains(drive, uint16_t(kp), uint16_t(ki), uint16_t(kd));
        const RunStats stats = Run(drive, 2 * (1533 + 100));
        const QString seen =
            QStringLiteral("peak %1, settled %2").arg(stats.peakError).arg(stats.settledError);
        QVERIFY2(stats.peakError <= peakAtMost && stats.peakError >= peakAtLeast, qPrintable(seen));
        QVERIFY2(stats.settledError <= settledAtMost && stats.settledError >= settledAtLeast,
                 qPrintable(seen));
    }

    // The limit of 100 lies below the lag of at least 150 that these gains show in the test above,
    // so the move out and the move back each cross it.
    void followingErrorIsRecordedOncePerExcursion() {
        // Soft gains lag by some hundred pulses in each move.
        DriveState drive;
        SetPulser(drive, 1);
        SetGains(drive, 20, 0, 400);
        drive.regs[Reg::FollowingErrorLimit] = 100;
        const RunStats stats = Run(drive, 2 * (1533 + 100));
        QVERIFY(stats.excursions >= 2);
        QCOMPARE(ErrorRecords(drive), stats.excursions);
        QCOMPARE(drive.errors.Records()[0], ErrorBits::FollowingError);
    }

    // Run counts excursions against limit 0 as well, though the drive then records none, so this
    // test looks only at the drive's own records.
    void followingErrorWithinTheLimitRecordsNothing_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("limit above the lag") << 4000;
        QTest::newRow("limit 0 checks nothing") << 0;
    }
    void followingErrorWithinTheLimitRecordsNothing() {
        QFETCH(int, limit);
        DriveState drive;
        SetPulser(drive, 1);
        SetGains(drive, 20, 0, 400);
        drive.regs[Reg::FollowingErrorLimit] = uint16_t(limit);
        Run(drive, 2 * (1533 + 100));
        QCOMPARE(ErrorRecords(drive), 0);
    }

    void externalPulsesMoveTheMotorWhileThePulserIsOff_data() {
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::newRow("gear 1:1") << 1 << 1;
        QTest::newRow("gear 2:1 goes twice as far") << 2 << 1;
    }
    void externalPulsesMoveTheMotorWhileThePulserIsOff() {
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        DriveState drive;
        drive.regs[Reg::GearNumerator] = uint16_t(numerator);
        drive.regs[Reg::GearDenominator] = uint16_t(denominator);
        double lowest = 0, highest = 0, peakError = 0;
        // One whole period of the pulse input, so the position passes both its lowest and its
        // highest point. The pulser is never started here.
        for (int64_t tick = 0; tick <= MotionModel::kExternalPeriodTicks; ++tick) {
            drive.motion.Advance(tick, drive);
            lowest = std::min(lowest, drive.motion.Position());
            highest = std::max(highest, drive.motion.Position());
            peakError = std::max(peakError, std::abs(drive.motion.FollowingError()));
        }
        // A sine of 6 pulses a tick at its peak over 12000 ticks sweeps 2 x 6 x 12000 / 2 pi.
        const double sweep = 2 * 6.0 * 12000 / (2 * 3.14159265) * numerator / denominator;
        // The sweep is about 22918 counts at gear 1:1 and twice that at 2:1. The 2% allowed, some
        // 458 counts at 1:1, leaves room for the loop's following error.
        QVERIFY2(std::abs(highest - lowest - sweep) < 0.02 * sweep,
                 qPrintable(QString::number(highest - lowest)));
        QVERIFY(peakError > 0.5);  // the scope has a following error to show
    }

    void theRecorderSeesTheMotion() {
        DriveState drive;
        SetPulser(drive, 1);
        drive.motion.Advance(kStart, drive);
        // Armed before the pulser starts so the trace begins at rest. 200 samples of 12 ticks fill
        // 2400 ticks, exactly the advance below, after which the status must read 1.
        drive.recorder.Arm(200, kStart, 12);
        drive.motion.PulserCommand(2, kStart, drive);
        drive.motion.Advance(kStart + 2400, drive);
        QCOMPARE(drive.recorder.Status(), uint16_t(1));
        // The block holds 200 words per channel: velocity from 200, current from 400. The words
        // are signed values in unsigned storage, and the trace runs into the move back, so an
        // unsigned maximum would pick -400, stored as 65136. Current sample 5 lies some 60 ticks
        // into the 333-tick ramp.
        const auto block = drive.recorder.Block(145, 600);
        // Velocity in counts per 12 ticks: 12 x 33.33 at full speed.
        const int16_t top = int16_t(
            *std::max_element(block.begin() + 200, block.begin() + 400,
                              [](uint16_t a, uint16_t b) { return int16_t(a) < int16_t(b); }));
        QVERIFY2(std::abs(top - 400) <= 10, qPrintable(QString::number(top)));
        // The current rises while the motor speeds up.
        QVERIFY(int16_t(block[400 + 5]) > 500);
    }
};

QTEST_MAIN(SimulatedMotionTest)
#include "simulated_motion_test.moc"
