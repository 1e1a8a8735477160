// The position loop window's arithmetic without a window: the Enter clamps, the signal setting
// bits, the pulser conversions and checks, the cycle estimate and the trace decoding.
#include <QtTest>

#include "link/protocol.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_settings.h"
#include "position_loop/pulser_trace.h"
#include "position_loop/signal_settings.h"
#include "scope/trace_state.h"
#include "shell/program_state.h"

// Runs the calculation functions against worked numbers, mostly as QtTest tables: a slot ending in
// _data fills the rows, and the slot of the same name runs once a row and fetches the columns by
// name. The decoding tests push a flat block of samples through DecodePulserTrace and, where the
// trace state matters, on through StorePulserTrace into the fixture's own state. The program
// settings are shared by the whole process, so they are reset before a test and a test that needs
// a certain resolution or trace time sets it before decoding. Registering TraceChannels as a
// metatype lets a layout serve as a table column.
Q_DECLARE_METATYPE(TraceChannels)

class PositionArithmeticTest : public QObject {
    Q_OBJECT

    PulserTraceState window;  // the window's own trace the captures go to

    // A block of 200 samples a channel decoded into the window's trace, as a capture does.
    void Capture(const std::vector<float>& block, int channels, TraceChannels layout = {}) {
        // The units come from the shared trace settings at the moment of the call, so a test must
        // set the resolution and trace time first. The sample count is fixed at 200 a channel
        // whatever the length of the block; a shorter block is a case of its own.
        StorePulserTrace(window,
                         DecodePulserTrace(block, layout, channels, 200, CurrentTraceUnits()));
    }

  private slots:
    // QtTest runs this before every test function and again before every row of a table, so values
    // that one row stores in the shared settings or in the trace cannot reach the next.
    void init() {
        ResetProgramState();
        window = {};
    }

    // The lower limit differs by box: 0 is raised to 1 for Kp and the numerator, stays 0 for Ki,
    // pole pairs and the error limit, and the resolution starts at 4. A value inside the limits
    // keeps its fraction, since clamping does not round.
    void clamps_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<float>("entered");
        QTest::addColumn<float>("stored");
        QTest::newRow("Kp 0 becomes 1") << 0 << 0.0f << 1.0f;
        QTest::newRow("Kp 70000 becomes 65535") << 0 << 70000.0f << 65535.0f;
        QTest::newRow("Kp fraction passes") << 0 << 12.5f << 12.5f;
        QTest::newRow("Ki 0 stays 0") << 1 << 0.0f << 0.0f;
        QTest::newRow("Kd 65535 stays") << 2 << 65535.0f << 65535.0f;
        QTest::newRow("pole pairs 0") << 4 << 0.0f << 0.0f;
        QTest::newRow("numerator 300 becomes 255") << 5 << 300.0f << 255.0f;
        QTest::newRow("numerator 0 becomes 1") << 5 << 0.0f << 1.0f;
        QTest::newRow("denominator 255 stays") << 6 << 255.0f << 255.0f;
        QTest::newRow("denominator 0.5 passes") << 6 << 0.5f << 0.5f;
        QTest::newRow("error limit 0") << 7 << 0.0f << 0.0f;
        QTest::newRow("resolution 3 becomes 4") << 8 << 3.0f << 4.0f;
        QTest::newRow("resolution 4 stays 4") << 8 << 4.0f << 4.0f;
        QTest::newRow("resolution 4.5 passes") << 8 << 4.5f << 4.5f;
        QTest::newRow("resolution 100000 becomes 65535") << 8 << 100000.0f << 65535.0f;
    }
    void clamps() {
        QFETCH(int, box);
        QFETCH(float, entered);
        QFETCH(float, stored);
        const ParameterRow* row = ParameterRowOfBox(box);
        // A box without a parameter row gives a null pointer. QVERIFY leaves the test function on
        // failure, so the dereference below is not reached.
        QVERIFY(row);
        QCOMPARE(ClampParameter(*row, entered), stored);
    }

    void parameterRowsInDriveOrder() {
        QList<int> registers;
        for (const ParameterRow& row : ParameterRows()) registers << row.reg;
        // The list order is the order in which the window reads its parameters at load, and the
        // next test pairs rows with settings by the same index. Moving a row changes both.
        QCOMPARE(registers, QList<int>({6, 7, 8, 34, 14, 15, 18, 19}));
        // Box numbers have a gap at 3, and from 9 on the boxes hold pulser entries, which have no
        // parameter row.
        QVERIFY(!ParameterRowOfBox(3));
        QVERIFY(!ParameterRowOfBox(9));
    }

    // Each row keeps the address of its value in the program's settings: a value entered in a
    // box must land in the member the test run and the analysis read, and stay reachable after
    // the reset at the main window's load.
    void parameterRowsStoreIntoTheProgramSettings() {
        // The reference is taken before the reset and compared afterwards. The rows hold raw
        // pointers into this object, so a reset has to assign to it in place; a new object would
        // leave the rows pointing at the old one.
        PositionLoopSettings& settings = PositionSettings();
        // The order must match ParameterRows(), because the loop below pairs them by index. The
        // last member belongs to the trace settings, not to the position loop settings.
        const std::array<float*, 8> members = {
            &settings.PositionKp,          &settings.PositionKi,
            &settings.PositionKd,          &settings.MotorPolePairs,
            &settings.CamNumerator,        &settings.CamDenominator,
            &settings.FollowingErrorLimit, &TraceSettings().EncoderResolution};
        // Each row stores a different number, from 100 to 107, so a row that points at its
        // neighbour's member leaves the expected member with another value and fails.
        for (size_t i = 0; i < members.size(); ++i) {
            *ParameterRows()[i].stored = float(100 + i);
            QCOMPARE(*members[i], float(100 + i));
        }
        settings.PulserEntryVelocity = 7;
        settings.PulserVelocity = 7;
        ResetProgramState();
        QCOMPARE(&PositionSettings(), &settings);
        // The loop stops before the eighth row: that one is the encoder resolution, for which zero
        // is not claimed as the value after a reset.
        for (size_t i = 0; i < 7; ++i) QCOMPARE(*ParameterRows()[i].stored, 0.0f);
        // The entry and the converted velocity are separate values. After a reset the entry is
        // 1000, while the converted one is 0 until a run computes it.
        QCOMPARE(settings.PulserEntryVelocity, 1000.0f);
        QCOMPARE(settings.PulserVelocity, 0.0f);
    }

    void signalSettings_data() {
        QTest::addColumn<float>("held");
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("sent");
        // The three options each own one bit: 1 is set for CW/CCW, 2 for Falling and 4 for
        // Positive. Thus 6 is Falling with Positive, Rising clears the 2 and leaves 4, and
        // Negative clears the 4 and leaves 2.
        QTest::newRow("6, Falling again") << 6.0f << int(OptionFalling) << 6;
        QTest::newRow("6, Rising") << 6.0f << int(OptionRising) << 4;
        QTest::newRow("6, Negative") << 6.0f << int(OptionNegative) << 2;
        QTest::newRow("0, CW/CCW") << 0.0f << int(OptionCwCcw) << 1;
        // 249 is 248 + 1. Choosing Pulse and Direction clears the 1 and must hand the upper bits
        // back to the drive as they were.
        QTest::newRow("other bits kept") << 249.0f << int(OptionPulseAndDirection) << 248;
        // 2.5 rounds to the even 2 before the bit 4 is added, which gives 6. Rounding up to 3
        // would give 7 and switch the command type as well.
        QTest::newRow("rounded first, to even") << 2.5f << int(OptionPositive) << 6;
    }
    void signalSettings() {
        QFETCH(float, held);
        QFETCH(int, option);
        QFETCH(int, sent);
        QCOMPARE(SignalSettingsAfterOption(held, option), sent);
    }

    // The reverse direction: 6 and 1 differ in all three option bits, so between them the two
    // values show both choices of every group.
    void optionsShowingSettings() {
        const SignalOptions six = OptionsForSignalSettings(6);
        QCOMPARE(six.edge, int(OptionFalling));
        QCOMPARE(six.commandType, int(OptionPulseAndDirection));
        QCOMPARE(six.directionLogic, int(OptionPositive));
        const SignalOptions one = OptionsForSignalSettings(1);
        QCOMPARE(one.edge, int(OptionRising));
        QCOMPARE(one.commandType, int(OptionCwCcw));
        QCOMPARE(one.directionLogic, int(OptionNegative));
    }

    void pulserConversionsAtResolution4000() {
        // 1000 x 4000 / 1200 is 3333.33, which rounds to 3333. The conversion itself keeps the
        // fraction and rounding is left to the caller.
        QCOMPARE(RoundHalfEven(ToPulserVelocity(1000, 4000)), 3333);
        QCOMPARE(RoundHalfEven(ToPulserAcceleration(100, 4000)), 10);
        // The distance spans two 16-bit halves: 100000 = 1 x 65536 + 34464.
        const PulserDistanceWords words = SplitPulserDistance(100000);
        QCOMPARE(RoundHalfEven(words.high), 1);
        QCOMPARE(RoundHalfEven(words.low), 34464);
        // The interval is doubled on its way to the drive, so an entry of 50 becomes 100.
        QCOMPARE(RoundHalfEven(ToPulserInterval(50)), 100);
    }

    void distanceHalvesStayInRange_data() {
        // The distance is a double because a float has 24 significant bits: 33554431 would turn
        // into 33554432 and the first row would test another number.
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("low");
        QTest::newRow("just below a multiple of 65536") << 33554431.0 << 511 << 65535;
        QTest::newRow("a multiple of 65536") << 131072.0 << 2 << 0;
        // The distance has to be rounded before it is split. Split first, 131071.5 gives a low
        // half of 65535.5, which rounds to 65536 and no longer fits 16 bits; rounded first it is
        // 131072, or 2 and 0.
        QTest::newRow("half below it rounds up") << 131071.5 << 2 << 0;
        QTest::newRow("largest accepted") << 2147483646.0 << 32767 << 65534;
    }
    void distanceHalvesStayInRange() {
        QFETCH(double, distance);
        QFETCH(int, high);
        QFETCH(int, low);
        const PulserDistanceWords words = SplitPulserDistance(distance);
        QCOMPARE(RoundHalfEven(words.high), high);
        QCOMPARE(RoundHalfEven(words.low), low);
    }

    void pulserChecks_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("accepted");
        // The values are in the drive's units, after conversion, so the limits are those of the
        // converted numbers and not of what the user types.
        QTest::newRow("velocity 0") << "velocity" << 0.0 << false;
        QTest::newRow("velocity 65535") << "velocity" << 65535.0 << true;
        QTest::newRow("velocity 65536") << "velocity" << 65536.0 << false;
        // An entry of 10 at resolution 4000 converts to exactly 1, which is refused: the converted
        // acceleration must lie above 1. The same entry at resolution 4400 passes.
        QTest::newRow("acceleration exactly 1")
            << "acceleration" << double(ToPulserAcceleration(10, 4000)) << false;
        QTest::newRow("acceleration at 4400")
            << "acceleration" << double(ToPulserAcceleration(10, 4400)) << true;
        QTest::newRow("distance 0") << "distance" << 0.0 << false;
        QTest::newRow("distance 2147483646") << "distance" << 2147483646.0 << true;
        QTest::newRow("distance 2147483647") << "distance" << 2147483647.0 << false;
        QTest::newRow("interval 32767") << "interval" << 32767.0 << true;
        QTest::newRow("interval 32768") << "interval" << 32768.0 << false;
        QTest::newRow("repeat 40000") << "repeat" << 40000.0 << false;
        QTest::newRow("repeat 0") << "repeat" << 0.0 << false;
        QTest::newRow("repeat 1") << "repeat" << 1.0 << true;
    }
    void pulserChecks() {
        QFETCH(QString, what);
        QFETCH(double, value);
        QFETCH(bool, accepted);
        // The text in the first column must match one of the names below; with no match the result
        // stays false.
        bool result = false;
        if (what == "velocity") result = PulserVelocityAccepted(float(value));
        if (what == "acceleration") result = PulserAccelerationAccepted(float(value));
        if (what == "distance") result = PulserDistanceAccepted(value);
        if (what == "interval") result = PulserIntervalAccepted(float(value));
        if (what == "repeat") result = PulserRepeatAccepted(float(value));
        QCOMPARE(result, accepted);
    }

    void cycleEstimate_data() {
        QTest::addColumn<float>("acceleration");
        QTest::addColumn<float>("velocity");
        QTest::addColumn<float>("high");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("interval");
        QTest::addColumn<int>("estimate");
        // a = 10, b = 10, c = 1000 < 40000: (2 x 39000 / 100 + 40 + 100) / 2.
        QTest::newRow("reaches the velocity")
            << 1000.0f << 100.0f << 0.0f << 40000.0f << 100.0f << 460;
        // a = 0.1, b = 33330, c far above 40000: s = sqrt(400000) = 632.456; (2529.8 + 100) / 2.
        QTest::newRow("never reaches it") << 10.0f << 3333.0f << 0.0f << 40000.0f << 100.0f << 1315;
        // The halves join to 1 x 65536 + 34464 = 100000. With c = 1000 as in the first row and no
        // interval, the estimate is (2 x 99000 / 100 + 40) / 2 = 1010.
        QTest::newRow("distance in both halves")
            << 1000.0f << 100.0f << 1.0f << 34464.0f << 0.0f << 1010;
        // The acceleration is a divisor in the estimate, so zero needs its own answer, which is 0.
        QTest::newRow("no acceleration yet") << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0;
    }
    void cycleEstimate() {
        QFETCH(float, acceleration);
        QFETCH(float, velocity);
        QFETCH(float, high);
        QFETCH(float, low);
        QFETCH(float, interval);
        QFETCH(int, estimate);
        // The arguments are the converted values and the two distance halves, not the entries. The
        // second row holds what the start entries convert to at resolution 4000.
        QCOMPARE(EstimateCycleTime(acceleration, velocity, high, low, interval), estimate);
    }

    void peakRange_data() {
        QTest::addColumn<QList<float>>("trace");
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("span");
        // The range is the largest magnitude plus a tenth and the span is twice the range: 100
        // gives 110 and 220. The margin keeps the peak off the edge of the plot.
        QTest::newRow("positive peak") << QList<float>{0, 100, -20} << 110.0f << 220.0f;
        QTest::newRow("negative peak wins") << QList<float>{30, -50, 0} << 55.0f << 110.0f;
        QTest::newRow("all zero") << QList<float>{0, 0} << 0.0f << 0.0f;
        QTest::newRow("equal magnitudes take the high one")
            << QList<float>{-10, 10} << 11.0f << 22.0f;
    }
    void peakRange() {
        QFETCH(QList<float>, trace);
        QFETCH(float, range);
        QFETCH(float, span);
        // The result goes into the trace state's last range and span, which is why the test reads
        // it from there.
        PeakRange(window, std::vector<float>(trace.begin(), trace.end()));
        QCOMPARE(window.LastTraceRange, range);
        QCOMPARE(window.LastTraceSpan, span);
    }

    void decodeSplitsAndConvertsTheBlock() {
        // Velocity is counts x 60000 / (resolution x half the trace time), so a trace time of 20
        // puts 10 in the divisor.
        TraceSettings().EncoderResolution = 4000;
        TraceSettings().TraceTime = 20;
        std::vector<float> block(600, 0.0f);
        // The channels lie one after another in runs of 200, so indexes 5 and 17 are the following
        // error, 200 starts the velocity and 599 ends the current. The -50 outweighs the 30 and
        // sets the half span to 55.
        block[5] = -50;  // following error, pulses
        block[17] = 30;
        block[200] = 100;   // velocity: 100 x 60000 / (4000 x 10) = 150 r/min
        block[599] = 1024;  // current: 1000 mA
        window.HalfSpan[SpanPosition][SpanReference] = 7;  // every cell is cleared
        Capture(block, 3);
        QCOMPARE(window.ChannelTraces[0].size(), size_t(200));
        // The buffers are indexed by channel bit, 0, 4 and 7, not by the run's place in the block.
        QCOMPARE(window.ChannelTraces[0][5], -50.0f);
        QCOMPARE(window.ChannelTraces[4][0], 150.0f);
        QCOMPARE(window.ChannelTraces[7][199], 1000.0f);
        QCOMPARE(window.HalfSpan[SpanPosition][SpanError], 55.0f);
        QCOMPARE(window.FullSpan[SpanPosition][SpanError], 110.0f);
        QCOMPARE(window.HalfSpan[SpanVelocity][SpanMeasured], 165.0f);
        QCOMPARE(window.FullSpan[SpanCurrent][SpanMeasured], 2200.0f);
        QCOMPARE(window.HalfSpan[SpanPosition][SpanReference], 0.0f);
    }

    void decodeTakesOnlyFlaggedChannels() {
        // Without the following error in the layout the first block is the velocity.
        TraceSettings().TraceTime = 10;
        std::vector<float> block(400, 0.0f);
        block[0] = 20;     // 20 x 60000 / (4000 x 5) = 60 r/min
        block[200] = 512;  // 500 mA
        window.ChannelTraces[0].clear();
        // The layout's fields stand for following error, velocity and current in that order. With
        // the first one off, the velocity takes the run at index 0 and the current the one at 200.
        Capture(block, 2, TraceChannels{false, true, true});
        QCOMPARE(window.ChannelTraces[4][0], 60.0f);
        QCOMPARE(window.ChannelTraces[7][0], 500.0f);
        QVERIFY(window.ChannelTraces[0].empty());
        QCOMPARE(window.FullSpan[SpanPosition][SpanError], 0.0f);
    }

    void decodeOfAShortBlockReadsNoFurther() {
        // Three channels of 200 would need 600 values. With 250 the velocity run gets its first 50
        // samples, the rest of it is zero, and the current buffer has its samples but holds zeros.
        std::vector<float> block(250, 3.0f);
        Capture(block, 3);
        // The test sets neither resolution nor trace time, so the expected value relies on 4000
        // and 10 being in place at this point.
        QCOMPARE(window.ChannelTraces[4][49], 3.0f * 60000.0f / (4000.0f * 5.0f));
        QCOMPARE(window.ChannelTraces[4][50], 0.0f);
        QCOMPARE(window.ChannelTraces[7][0], 0.0f);
    }

    // The decoder is a function of its arguments: it reads no channel flag, resolution or trace
    // time, and leaves the trace state as it was.
    void decodeReturnsTheTraceAndLeavesTheState() {
        // The flags, resolution and trace time are set to values that would change the outcome if
        // the decoder looked at them. The numbers stored below serve as marks that must still be
        // there at the end.
        window.TraceFollowingError = window.TraceMeasuredVelocity = window.TraceMeasuredCurrent =
            kFalse;
        TraceSettings().EncoderResolution = 1;
        TraceSettings().TraceTime = 1;
        window.ChannelTraces[0] = {42};
        window.HalfSpan[SpanPosition][SpanError] = 7;
        window.LastTraceRange = window.LastTraceSpan = 9;
        // Two samples a channel; velocity: 10 x 60000 / (4000 x 10) = 15 r/min.
        const std::vector<float> block{-4, 2, 10, 30, 1024, -2048};
        const PulserTrace trace = DecodePulserTrace(block, TraceChannels{}, 3, 2, {4000, 20});

        // The cast is needed because QCOMPARE wants the same type on both sides.
        QCOMPARE(trace.samples, int16_t(2));
        QVERIFY(trace.channels[0] && trace.channels[4] && trace.channels[7]);
        QCOMPARE(*trace.channels[0], (std::vector<float>{-4, 2}));
        QCOMPARE(*trace.channels[4], (std::vector<float>{15, 45}));
        QCOMPARE(trace.channels[7]->size(), size_t(2));
        QCOMPARE(trace.channels[7]->at(0), 1000.0f);
        QCOMPARE(trace.channels[7]->at(1), -2000.0f);
        // A channel that was not decoded has no buffer at all, which differs from an empty one and
        // lets the store step leave the old trace alone.
        for (int bit : {1, 2, 3, 5, 6, 8}) QVERIFY(!trace.channels[size_t(bit)]);
        QCOMPARE(trace.halfSpan[SpanPosition][SpanError], 4.4f);  // the low peak, -4
        QCOMPARE(trace.fullSpan[SpanPosition][SpanError], 8.8f);
        QCOMPARE(trace.halfSpan[SpanVelocity][SpanMeasured], 49.5f);
        QCOMPARE(trace.fullSpan[SpanVelocity][SpanMeasured], 99.0f);
        QCOMPARE(trace.halfSpan[SpanCurrent][SpanMeasured], 2200.0f);
        QCOMPARE(trace.fullSpan[SpanCurrent][SpanMeasured], 4400.0f);
        QCOMPARE(trace.halfSpan[SpanPosition][SpanMeasured], 0.0f);
        QVERIFY(trace.lastRange && trace.lastSpan);
        // The current is the last channel taken, so its peak of -2000 sets the last range to 2200
        // and the span to 4400.
        QCOMPARE(*trace.lastRange, 2200.0f);
        QCOMPARE(*trace.lastSpan, 4400.0f);
        QCOMPARE(window.ChannelTraces[0], std::vector<float>{42});
        QVERIFY(window.ChannelTraces[4].empty());
        QCOMPARE(window.HalfSpan[SpanPosition][SpanError], 7.0f);
        QCOMPARE(window.LastTraceRange, 9.0f);
        QCOMPARE(window.LastTraceSpan, 9.0f);
    }

    // Which runs of the block each channel takes, for layouts and channel counts; runs hold 1, 2
    // and 3 counts, so a channel's first sample names its run.
    void decodeTakesRunsInBitOrder_data() {
        QTest::addColumn<TraceChannels>("layout");
        QTest::addColumn<int>("channels");
        QTest::addColumn<float>("error");     // first sample of bit 0; -1: not decoded
        QTest::addColumn<float>("velocity");  // of bit 4, in counts
        QTest::addColumn<float>("current");   // of bit 7, in counts
        QTest::newRow("all three") << TraceChannels{} << 3 << 1.0f << 2.0f << 3.0f;
        QTest::newRow("no following error")
            << TraceChannels{false, true, true} << 2 << -1.0f << 1.0f << 2.0f;
        QTest::newRow("current alone")
            << TraceChannels{false, false, true} << 1 << -1.0f << -1.0f << 1.0f;
        // The channel count cuts the layout short: three channels are flagged, but with a count of
        // 1 the first takes its run and the others stay without a buffer.
        QTest::newRow("count runs out after one") << TraceChannels{} << 1 << 1.0f << -1.0f << -1.0f;
        QTest::newRow("no channel") << TraceChannels{} << 0 << -1.0f << -1.0f << -1.0f;
    }
    void decodeTakesRunsInBitOrder() {
        QFETCH(TraceChannels, layout);
        QFETCH(int, channels);
        QFETCH(float, error);
        QFETCH(float, velocity);
        QFETCH(float, current);
        const std::vector<float> block{1, 1, 2, 2, 3, 3};
        const TraceUnits units{4000, 20};  // 1 count is 1.5 r/min
        const PulserTrace trace = DecodePulserTrace(block, layout, channels, 2, units);
        // Turns a missing buffer into -1, the table's mark for a channel that was not decoded; the
        // block has no negative sample to confuse it with.
        auto first = [&trace](int bit) {
            const auto& buffer = trace.channels[size_t(bit)];
            return buffer ? buffer->at(0) : -1.0f;
        };
        QCOMPARE(first(0), error);
        // The mark is passed on unscaled. A real count is multiplied by 1.5, so the second run
        // gives 3 r/min.
        QCOMPARE(first(4), velocity < 0 ? -1.0f : velocity * 1.5f);
        QCOMPARE(first(7), current < 0 ? -1.0f : ToMilliamps(current));
        // The range and span are those of the last channel taken.
        QCOMPARE(trace.lastRange.has_value(), channels > 0);
        if (current > 0) QCOMPARE(*trace.lastRange, ToMilliamps(current) * 1.1f);
    }

    // Storing a block replaces only the buffers it holds, and a block with no channel leaves the
    // last range and span.
    void storeReplacesWhatTheBlockHolds() {
        window.ChannelTraces[0] = {5};
        window.LastTraceRange = window.LastTraceSpan = 9;
        window.HalfSpan[SpanPosition][SpanError] = 7;
        // The default units do not matter here, as no channel is there to be converted.
        StorePulserTrace(window, DecodePulserTrace({}, TraceChannels{}, 0, 200, {}));
        // The span cells are cleared even by a block without channels, whereas the last range and
        // span and the buffers keep their values.
        QCOMPARE(window.HalfSpan[SpanPosition][SpanError], 0.0f);
        QCOMPARE(window.LastTraceRange, 9.0f);
        QCOMPARE(window.LastTraceSpan, 9.0f);
        QCOMPARE(window.ChannelTraces[0], std::vector<float>{5});

        StorePulserTrace(window,
                         DecodePulserTrace({8, -1}, TraceChannels{false, false, true}, 1, 2, {}));
        QCOMPARE(window.ChannelTraces[0], std::vector<float>{5});
        QCOMPARE(window.ChannelTraces[7].size(), size_t(2));
        QCOMPARE(window.ChannelTraces[7][0], ToMilliamps(8));
        QCOMPARE(window.LastTraceRange, ToMilliamps(8) * 11.0f / 10.0f);
        QCOMPARE(window.LastTraceSpan, ToMilliamps(8) * 11.0f / 5.0f);
        // The full span is twice the range, hence the factor 11 / 5 where the range has 11 / 10.
        QCOMPARE(window.FullSpan[SpanCurrent][SpanMeasured], ToMilliamps(8) * 11.0f / 5.0f);
    }
};

// The class with Q_OBJECT is defined in this source, so its moc output has to be included after
// the class.
QTEST_MAIN(PositionArithmeticTest)
#include "position_arithmetic_test.moc"
