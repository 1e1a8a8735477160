// The simulated drive's trace recorder, fed with snapshots as the motion model feeds it: when it
// samples, when its status rises, and the layout and units of the block it returns.
#include "sim/trace_recorder.h"

#include <QtTest>

#include "link/registers.h"
#include "sim/sim_drive.h"

namespace {
int16_t Signed(uint16_t value) { return int16_t(value); }

// Feeds ticks from+1 .. to with a motor that moves 3 counts a tick while its command moves 5;
// the following error is the tick number and the current its negative.
void Feed(TraceRecorder& recorder, int64_t from, int64_t to) {
    for (int64_t tick = from + 1; tick <= to; ++tick) {
        MotionSnapshot s;
        s.position = 3 * tick;
        s.targetPosition = 5 * tick;
        s.followingError = int32_t(tick);
        s.current = -int32_t(tick);
        s.currentReference = 2 * int32_t(tick);
        recorder.Sample(tick, s);
    }
}
}  // namespace

class TraceRecorderTest : public QObject {
    Q_OBJECT

  private slots:
    void statusRisesWithTheLastSample_data() {
        QTest::addColumn<int>("ticksPerSample");
        QTest::newRow("100 ms trace") << 1;
        QTest::newRow("2000 ms trace") << 20;
        QTest::newRow("3000 ms trace") << 30;
    }
    void statusRisesWithTheLastSample() {
        QFETCH(int, ticksPerSample);
        TraceRecorder recorder;
        QCOMPARE(recorder.Status(), uint16_t(0));  // never armed
        Feed(recorder, 0, 1000);
        recorder.Arm(200, 1000, uint16_t(ticksPerSample));
        const int64_t done = 1000 + 200 * ticksPerSample;
        Feed(recorder, 1000, done - 1);
        QCOMPARE(recorder.Status(), uint16_t(0));
        Feed(recorder, done - 1, done);
        QCOMPARE(recorder.Status(), uint16_t(1));
        // The samples are taken one period apart, the first one period after arming.
        const auto block = recorder.Block(1, 200);
        QCOMPARE(Signed(block[0]), int16_t(1000 + ticksPerSample));
        QCOMPARE(Signed(block[199]), int16_t(done));
        // Arming again starts a new trace.
        recorder.Arm(200, done, uint16_t(ticksPerSample));
        QCOMPARE(recorder.Status(), uint16_t(0));
    }

    void blockOfTheScopesChannels() {
        TraceRecorder recorder;
        Feed(recorder, 0, 100);
        recorder.Arm(200, 100, 4);
        Feed(recorder, 100, 100 + 800);
        const auto block = recorder.Block(TraceChannelMaskValue, Reg::TraceBlockLength);
        QCOMPARE(block.size(), size_t(600));
        // Following error, then the velocity (3 counts a tick, 4 ticks a sample), then current.
        QCOMPARE(Signed(block[0]), int16_t(104));
        QCOMPARE(Signed(block[199]), int16_t(900));
        QCOMPARE(Signed(block[200]), int16_t(12));
        QCOMPARE(Signed(block[399]), int16_t(12));
        QCOMPARE(Signed(block[400]), int16_t(-104));
        QCOMPARE(Signed(block[599]), int16_t(-900));
    }

    void otherChannelsInBitOrder() {
        TraceRecorder recorder;
        recorder.Arm(10, 0, 2);
        Feed(recorder, 0, 20);
        // Bits 1, 2, 3, 5, 6, 8: positions, velocity error and reference, current error and
        // reference, ten samples each.
        const auto block = recorder.Block(0b101101110, 60);
        QCOMPARE(Signed(block[0]), int16_t(6));    // measured position at tick 2
        QCOMPARE(Signed(block[10]), int16_t(10));  // target position
        QCOMPARE(Signed(block[20]), int16_t(4));   // velocity error: 10 - 6
        QCOMPARE(Signed(block[30]), int16_t(10));  // velocity reference
        QCOMPARE(Signed(block[40]), int16_t(6));   // current error: 4 - (-2)
        QCOMPARE(Signed(block[50]), int16_t(4));   // current reference
    }

    void registersSaturateAndWrap() {
        TraceRecorder recorder;
        recorder.Arm(1, 0, 1);
        MotionSnapshot s;
        s.followingError = 40000;
        s.current = -40000;
        s.position = 65536 + 7;
        recorder.Sample(1, s);
        const auto block = recorder.Block(0b10000011, 3);
        QCOMPARE(block[0], uint16_t(0x7FFF));
        QCOMPARE(block[1], uint16_t(7));
        QCOMPARE(block[2], uint16_t(0x8000));
    }

    // Samples not yet taken and registers past the selected channels read 0.
    void incompleteBlock() {
        TraceRecorder recorder;
        QCOMPARE(recorder.Block(TraceChannelMaskValue, 600), std::vector<uint16_t>(600, 0));
        recorder.Arm(200, 0, 1);
        Feed(recorder, 0, 5);
        const auto block = recorder.Block(1, 600);
        QCOMPARE(Signed(block[4]), int16_t(5));
        QCOMPARE(block[5], uint16_t(0));
        QCOMPARE(block[300], uint16_t(0));
    }

    // Through the drive's registers: trace time 26, arm with 20, status 28, block from 20.
    void throughTheRegisters() {
        SimDrive drive;
        const int64_t t0 = 1'000'000;
        drive.WriteRegister(Reg::TraceTime, 2, t0);
        drive.WriteRegister(Reg::TraceBlock, 200, t0);
        const int64_t done = t0 + 200 * 2 * SimDrive::kTickUs;
        QCOMPARE(drive.ReadRegisters(Reg::TraceStatus, 1, done - SimDrive::kTickUs)[0],
                 uint16_t(0));
        QCOMPARE(drive.ReadRegisters(Reg::TraceStatus, 1, done)[0], uint16_t(1));
        QCOMPARE(drive.ReadRegisters(Reg::TraceBlock, Reg::TraceBlockLength, done).size(),
                 size_t(600));
    }
};

QTEST_MAIN(TraceRecorderTest)
#include "trace_recorder_test.moc"
