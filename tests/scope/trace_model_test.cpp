// The scope's trace model: the range and step statistics, the plot factors, the unit conversions
// and the decoding of a trace block into buffers, spans and plot units.
#include "scope/trace_model.h"

#include <QtTest>

#include "link/protocol.h"
#include "scope/trace_state.h"
#include "tests/support/test_support.h"

// QTest::addColumn and QFETCH carry TraceChannels through QVariant, which needs the type
// registered. The macro has to stand at global scope, outside the unnamed namespace, and before
// the first use of the column.
Q_DECLARE_METATYPE(TraceChannels)

namespace {
// A block of 3 x 200 samples: following error, measured velocity, measured current.
std::vector<float> Block(float error, float velocity, float current) {
    // The channels follow one another whole, not interleaved: sample n of the error is at n, of
    // the velocity at 200 + n and of the current at 400 + n. Tests that patch single samples rely
    // on these offsets.
    std::vector<float> block;
    block.insert(block.end(), 200, error);
    block.insert(block.end(), 200, velocity);
    block.insert(block.end(), 200, current);
    return block;
}

// A block of three channels, 200 samples each, decoded into the scope's state, as a capture does.
void Capture(ScopeTraceState& scope, const std::vector<float>& block) {
    // A default TraceChannels selects all three channels, so the count of 3 matches Block(). The
    // units come from TraceSettings() at this moment: a test that checks velocities must set
    // EncoderResolution and TraceTime before calling Capture.
    StoreScopeTrace(scope, DecodeScopeTrace(block, TraceChannels{}, 3, 200, CurrentTraceUnits()));
}
}  // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which surround every run,
// and the slots ending in _data, which supply the rows. One object serves the whole program, so
// the scope member would carry values from test to test if init() did not clear it.
class TraceModelTest : public QObject {
    Q_OBJECT

    ScopeTraceState scope;  // the scope window's own trace

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        ResetTraceState();
        scope = {};
    }
    // Releasing here ends the old fixture before init() builds the next. Without it, make_unique
    // would construct the new TestDrive while the previous one still existed, since the assignment
    // destroys the old object last.
    void cleanup() { fixture.reset(); }

    // The expected ranges include a margin of 10 % on the largest magnitude, rounded before it is
    // moved up. So 1000 becomes 1100, already a multiple of 50, and goes on to 1150; 4.5 becomes
    // 4.95, rounds to 5 and goes on to 10. An all-zero buffer still yields 5, so an axis never
    // gets a range of 0 from it.
    void traceRange_data() {
        QTest::addColumn<std::vector<float>>("buffer");
        QTest::addColumn<float>("range");
        QTest::newRow("all zeros") << std::vector<float>(200, 0.0f) << 5.0f;
        QTest::newRow("largest magnitude 123, positive")
            << std::vector<float>{0, 123, -50, 7} << 150.0f;
        QTest::newRow("-8 alone") << std::vector<float>{-8} << 68.0f;
        QTest::newRow("negative side larger") << std::vector<float>{10, -100} << 150.0f;
        QTest::newRow("exact multiple moves up") << std::vector<float>{1000} << 1150.0f;
        QTest::newRow("one digit") << std::vector<float>{3, 1} << 5.0f;
        QTest::newRow("one digit, five") << std::vector<float>{4.5f} << 10.0f;
        QTest::newRow("small negative rounds to 0") << std::vector<float>{-0.3f, 0.1f} << 5.0f;
    }
    void traceRange() {
        QFETCH(std::vector<float>, buffer);
        QFETCH(float, range);
        QCOMPARE(TraceRange(scope, buffer), range);
        // The range is both returned and left in the scope's state, and the two must agree.
        QCOMPARE(scope.LastTraceRange, range);
    }

    // In the row names r is a tenth of the range. Below 30000 an r that falls exactly on a step
    // takes the next larger one: 4999 gives 500, but 5000 has r = 500 and gives 600. From 30000 on
    // the step is r itself.
    void niceStep_data() {
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("step");
        QTest::newRow("5 -> 1") << 5.0f << 1.0f;
        QTest::newRow("150 -> 20") << 150.0f << 20.0f;
        QTest::newRow("35000 -> r itself") << 35000.0f << 3500.0f;
        QTest::newRow("30000") << 30000.0f << 3000.0f;
        QTest::newRow("29999") << 29999.0f << 3000.0f;
        QTest::newRow("4999") << 4999.0f << 500.0f;
        QTest::newRow("5000, r 500") << 5000.0f << 600.0f;
        QTest::newRow("5999, r 599.9") << 5999.0f << 600.0f;
        QTest::newRow("6000, r 600") << 6000.0f << 800.0f;
        QTest::newRow("7999, r 799.9") << 7999.0f << 800.0f;
        QTest::newRow("8000, r 800") << 8000.0f << 1000.0f;
        QTest::newRow("2050") << 2050.0f << 250.0f;
        QTest::newRow("1550") << 1550.0f << 200.0f;
        QTest::newRow("68") << 68.0f << 10.0f;
        QTest::newRow("1") << 1.0f << 0.2f;
        QTest::newRow("0") << 0.0f << 0.1f;
        QTest::newRow("negative") << -10.0f << 0.0f;
    }
    void niceStep() {
        QFETCH(float, range);
        QFETCH(float, step);
        // QCOMPARE allows floats a small relative difference, which shrinks to nothing at 0: the
        // step for a negative range has to be exactly 0.
        QCOMPARE(NiceStep(range), step);
    }

    // Ten steps always cover the range, across every row of the table.
    void niceStepCoversRange() {
        // The axes rely on this: they run five doubled steps to each side, which is ten of these
        // steps, so a smaller step would cut the trace off. The increment of 7.5 is exact in a
        // float, so the tested ranges do not drift.
        for (float range = 5; range < 40000; range += 7.5f)
            QVERIFY2(10 * NiceStep(range) >= range, qPrintable(QString::number(range)));
    }

    void plotFactor() {
        // The operands are variables because PlotFactor takes them by reference and may change
        // them.
        float p = 400, q = 2000;
        QCOMPARE(PlotFactor(p, q), 0.2f);
        p = 400, q = 3;
        QCOMPARE(PlotFactor(p, q), 133.3333333f);
        p = 1, q = 3;
        QCOMPARE(PlotFactor(p, q), 0.3333333f);
        p = 2, q = 3;  // 0.66666666... rounds up at the seventh decimal
        QCOMPARE(PlotFactor(p, q), 0.6666667f);
        p = 0, q = 0;  // both zero operands become 1, in the caller's variables too
        QCOMPARE(PlotFactor(p, q), 1.0f);
        QCOMPARE(p, 1.0f);
        QCOMPARE(q, 1.0f);
    }

    void conversions() {
        TraceSettings().EncoderResolution = 4000;
        TraceSettings().TraceTime = 20;
        // 200 samples fill 2000 ms at a trace time of 20, so one sample lasts 10 ms: 100 x 60000 /
        // (4000 x 10) = 150. At a trace time of 1 a sample lasts 0.5 ms, and -2 counts give -60.
        QCOMPARE(ToRevolutionsPerMinute(100), 150.0f);
        TraceSettings().TraceTime = 1;
        QCOMPARE(ToRevolutionsPerMinute(-2), -60.0f);
        TraceSettings().EncoderResolution = 0;
        // A resolution of 0 would be a division by zero; the result is defined as 0 instead.
        QCOMPARE(ToRevolutionsPerMinute(100), 0.0f);
        QCOMPARE(ToMilliamps(1024), 1000.0f);
        QCOMPARE(ToMilliamps(-512), -500.0f);
    }

    // Currents up to a range of 1500 mA keep the fixed +-2 A axis.
    void currentAxis_data() {
        // The counts become milliamps and then gain the 10 % margin: 1894 x 1000 / 1024 = 1849.6,
        // then 2034.6, range 2050. NiceStep gives 250, doubled to 500, and five of those make the
        // span of 2500.
        QTest::addColumn<float>("counts");
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("step");
        QTest::addColumn<float>("span");
        QTest::newRow("small") << 100.0f << 150.0f << 400.0f << 2000.0f;
        QTest::newRow("range 1500") << 1382.0f << 1500.0f << 400.0f << 2000.0f;
        // Above the limit the step is computed, yet lands on the same axis: 1550 gives 200,
        // doubled to 400, span 2000.
        QTest::newRow("range 1550") << 1434.0f << 1550.0f << 400.0f << 2000.0f;
        QTest::newRow("range 2050") << 1894.0f << 2050.0f << 500.0f << 2500.0f;
    }
    void currentAxis() {
        QFETCH(float, counts);
        QFETCH(float, range);
        QFETCH(float, step);
        QFETCH(float, span);
        Capture(scope, Block(0, 0, counts));
        QCOMPARE(scope.LastTraceRange, range);
        QCOMPARE(scope.ScopeLevels[0].CurrentStep, step);
        QCOMPARE(scope.ScopeLevels[0].CurrentSpan, span);
        // The span is drawn over 400 plot units to each side of the centre line: 400 / 2000 = 0.2,
        // and 400 / 2500 = 0.16.
        QCOMPARE(scope.ScopeLevels[0].CurrentFactor, 400 / span);
        QCOMPARE(scope.HalfSpan[SpanCurrent][SpanMeasured], span);
        QCOMPARE(scope.FullSpan[SpanCurrent][SpanMeasured], 2 * span);
    }

    void decodeSplitsConvertsAndScales() {
        TraceSettings().EncoderResolution = 4000;
        TraceSettings().TraceTime = 20;
        std::vector<float> block = Block(7, 100, 1024);
        block[3] = -20;    // following error, sample 3
        block[205] = -40;  // velocity, sample 5
        block[599] = 512;  // current, sample 199
        Capture(scope, block);
        QCOMPARE(scope.FollowingErrorRaw.size(), size_t(200));
        QCOMPARE(scope.FollowingErrorRaw[3], -20.0f);
        QCOMPARE(scope.VelocityRaw[0], 150.0f);
        QCOMPARE(scope.VelocityRaw[5], -60.0f);
        QCOMPARE(scope.CurrentRaw[0], 1000.0f);
        QCOMPARE(scope.CurrentRaw[199], 500.0f);

        // Following error: -20 * 1.1 -> -22 -> range 50 -> step 10; velocity 165 -> 200 -> 40;
        // current 1100 -> 1150, within the fixed axis.
        const ScopeView& full = scope.ScopeLevels[0];
        // The axis step is twice the step named above: 10 becomes 20, five of them span 100, and
        // 400 / 100 gives the factor 4. Velocity likewise goes from 40 to 80, 400 and 1.
        QCOMPARE(full.ErrorStep, 20.0f);
        QCOMPARE(full.ErrorSpan, 100.0f);
        QCOMPARE(full.ErrorFactor, 4.0f);
        QCOMPARE(full.VelocityStep, 80.0f);
        QCOMPARE(full.VelocitySpan, 400.0f);
        QCOMPARE(full.VelocityFactor, 1.0f);
        QCOMPARE(full.CurrentFactor, 0.2f);
        QCOMPARE(scope.HalfSpan[SpanPosition][SpanError], 100.0f);
        QCOMPARE(scope.FullSpan[SpanPosition][SpanError], 200.0f);
        QCOMPARE(scope.HalfSpan[SpanVelocity][SpanMeasured], 400.0f);
        QCOMPARE(scope.FullSpan[SpanVelocity][SpanMeasured], 800.0f);
        // The block carries no measured position, so that span keeps its 0.
        QCOMPARE(scope.HalfSpan[SpanPosition][SpanMeasured], 0.0f);

        // Following error, velocity and current go to plot channels 0, 4 and 7. Each trace has one
        // element more than the 200 samples, and that last one stays 0.
        for (int channel : {0, 4, 7}) QCOMPARE(scope.ChannelTraces[channel].size(), size_t(201));
        // Plot units are the converted sample times the axis factor: -20 x 4 = -80, and for the
        // current 1000 x 0.2 = 200.
        QCOMPARE(scope.ChannelTraces[0][3], -80.0f);
        QCOMPARE(scope.ChannelTraces[0][0], 28.0f);
        QCOMPARE(scope.ChannelTraces[4][0], 150.0f);
        QCOMPARE(scope.ChannelTraces[4][5], -60.0f);
        QCOMPARE(scope.ChannelTraces[7][0], 200.0f);
        QCOMPARE(scope.ChannelTraces[7][199], 100.0f);
        QCOMPARE(scope.ChannelTraces[7][200], 0.0f);
    }

    // The spans of the last block replace those of the one before.
    void decodeReplacesSpans() {
        Capture(scope, Block(3000, 0, 0));
        QCOMPARE(scope.ScopeLevels[0].ErrorSpan, 4000.0f);
        // 1 with its margin is 1.1, range 5, step 1, doubled to 2, span 10. A span that only ever
        // grew would stay at 4000.
        Capture(scope, Block(1, 0, 0));
        QCOMPARE(scope.ScopeLevels[0].ErrorSpan, 10.0f);
        QCOMPARE(scope.FullSpan[SpanPosition][SpanError], 20.0f);
    }

    // A block shorter than the channels need reads as zeros instead of past its end.
    void shortBlock() {
        // 250 values fill the error and 50 samples of the velocity; the current would start at
        // index 400, past the end.
        Capture(scope, std::vector<float>(250, 9.0f));
        QCOMPARE(scope.FollowingErrorRaw[199], 9.0f);
        QCOMPARE(scope.CurrentRaw[0], 0.0f);
        QCOMPARE(scope.ChannelTraces[7].size(), size_t(201));
    }

    // The decoder is a function of its arguments: it reads no channel flag, resolution or trace
    // time, and leaves the scope's state as it was.
    void decodeReturnsTheTraceAndLeavesTheState() {
        // The flags, settings and state are set to values that would show up in the result: with a
        // resolution of 1 and a trace time of 1, the velocity of 100 would come out as 12000000
        // instead of 150.
        scope.TraceFollowingError = scope.TraceMeasuredVelocity = scope.TraceMeasuredCurrent =
            kFalse;
        TraceSettings().EncoderResolution = 1;
        TraceSettings().TraceTime = 1;
        scope.FollowingErrorRaw = {5};
        scope.ChannelTraces[0] = {5};
        scope.ScopeLevels[0].ErrorSpan = 77;
        scope.HalfSpan[SpanPosition][SpanError] = 7;
        scope.LastTraceRange = 9;
        // Two samples a channel; velocity: 100 x 60000 / (4000 x 10) = 150 r/min.
        const std::vector<float> block{-20, 7, 100, -40, 1024, 512};
        const ScopeTrace trace = DecodeScopeTrace(block, TraceChannels{}, 3, 2, {4000, 20});

        QCOMPARE(trace.samples, int16_t(2));
        // A failed QVERIFY leaves the test function, so the buffers are dereferenced below only
        // when present.
        QVERIFY(trace.followingError && trace.velocity && trace.current);
        QCOMPARE(*trace.followingError, (std::vector<float>{-20, 7}));
        // Comparing whole vectors uses == on the floats, without QCOMPARE's tolerance, so these
        // values must be exact; the current is compared element by element.
        QCOMPARE(*trace.velocity, (std::vector<float>{150, -60}));
        QCOMPARE(trace.current->size(), size_t(2));
        QCOMPARE(trace.current->at(0), 1000.0f);
        QCOMPARE(trace.current->at(1), 500.0f);
        // Following error -22 -> 50 -> step 10; velocity 165 -> 200 -> step 40; current
        // 1100 -> 1150, within the fixed axis.
        QVERIFY(trace.errorAxis && trace.velocityAxis && trace.currentAxis);
        QCOMPARE(trace.errorAxis->step, 20.0f);
        QCOMPARE(trace.errorAxis->span, 100.0f);
        QCOMPARE(trace.errorAxis->factor, 4.0f);
        QCOMPARE(trace.velocityAxis->step, 80.0f);
        QCOMPARE(trace.velocityAxis->span, 400.0f);
        QCOMPARE(trace.velocityAxis->factor, 1.0f);
        QCOMPARE(trace.currentAxis->step, 400.0f);
        QCOMPARE(trace.currentAxis->span, 2000.0f);
        QCOMPARE(trace.currentAxis->factor, 0.2f);
        QCOMPARE(trace.halfSpan[SpanPosition][SpanError], 100.0f);
        QCOMPARE(trace.fullSpan[SpanPosition][SpanError], 200.0f);
        QCOMPARE(trace.halfSpan[SpanVelocity][SpanMeasured], 400.0f);
        QCOMPARE(trace.fullSpan[SpanVelocity][SpanMeasured], 800.0f);
        QCOMPARE(trace.halfSpan[SpanCurrent][SpanMeasured], 2000.0f);
        QCOMPARE(trace.fullSpan[SpanCurrent][SpanMeasured], 4000.0f);
        // The current is analysed last, so its range remains rather than the error's 50 or the
        // velocity's 200.
        QCOMPARE(trace.lastRange.value_or(0), 1150.0f);
        QVERIFY(trace.rescale);
        QCOMPARE(scope.FollowingErrorRaw, std::vector<float>{5});
        QCOMPARE(scope.ChannelTraces[0], std::vector<float>{5});
        QCOMPARE(scope.ScopeLevels[0].ErrorSpan, 77.0f);
        QCOMPARE(scope.HalfSpan[SpanPosition][SpanError], 7.0f);
        QCOMPARE(scope.LastTraceRange, 9.0f);
    }

    // A channel count that runs out before the layout does stops the decoding where it runs
    // out: after taking the following error, before its statistics; after the velocity's.
    void decodeStopsWhereTheCountRunsOut_data() {
        QTest::addColumn<TraceChannels>("layout");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("taken");     // buffers: e error, v velocity, c current
        QTest::addColumn<QString>("analysed");  // axes
        QTest::addColumn<bool>("rescale");
        QTest::newRow("all three") << TraceChannels{} << 3 << "evc"
                                   << "evc" << true;
        QTest::newRow("ends at the following error") << TraceChannels{} << 1 << "e"
                                                     << "" << false;
        // The velocity has its axis here, but the traces are not rescaled: in these rows that
        // happens only once the current has been analysed.
        QTest::newRow("ends at the velocity") << TraceChannels{} << 2 << "ev"
                                              << "ev" << false;
        QTest::newRow("velocity and current") << TraceChannels{false, true, true} << 2 << "vc"
                                              << "vc" << true;
        QTest::newRow("current alone") << TraceChannels{false, false, true} << 1 << "c"
                                       << "c" << true;
    }
    void decodeStopsWhereTheCountRunsOut() {
        QFETCH(TraceChannels, layout);
        QFETCH(int, channels);
        QFETCH(QString, taken);
        QFETCH(QString, analysed);
        QFETCH(bool, rescale);
        // Runs of 1, 2 and 3 counts: the first sample of a buffer names its run.
        const std::vector<float> block{1, 1, 2, 2, 3, 3};
        const ScopeTrace trace = DecodeScopeTrace(block, layout, channels, 2, {4000, 20});
        QCOMPARE(QString(trace.followingError ? "e" : "") + (trace.velocity ? "v" : "") +
                     (trace.current ? "c" : ""),
                 taken);
        QCOMPARE(QString(trace.errorAxis ? "e" : "") + (trace.velocityAxis ? "v" : "") +
                     (trace.currentAxis ? "c" : ""),
                 analysed);
        QCOMPARE(trace.rescale, rescale);
        // A range exists as soon as one axis was analysed, and is absent when none was.
        QCOMPARE(trace.lastRange.has_value(), !analysed.isEmpty());
        // The counter moves on only for buffers that were taken, so a skipped channel must not use
        // up a run: with velocity and current alone, the velocity holds run 1 and the current run
        // 2. One count is 60000 / (4000 x 10) = 1.5 r/min.
        int run = 1;
        if (trace.followingError) QCOMPARE(trace.followingError->at(0), float(run++));
        if (trace.velocity) QCOMPARE(trace.velocity->at(0), 1.5f * float(run++));
        if (trace.current) QCOMPARE(trace.current->at(0), ToMilliamps(float(run++)));
    }

    // Storing a block that stopped early changes only what it found: the error span is 0 with
    // no error axis, the other axes and the plot-unit traces stay.
    void storeOfAnEarlyStop() {
        scope.ScopeLevels[0].ErrorStep = 2;
        scope.ScopeLevels[0].ErrorSpan = 10;
        scope.ScopeLevels[0].VelocitySpan = 400;
        scope.VelocityRaw = {6};
        scope.ChannelTraces[0] = {5};
        scope.LastTraceRange = 9;
        // With a count of 1 the two values of 100 are never taken, and the empty units do not
        // matter because the following error is stored unconverted.
        StoreScopeTrace(scope, DecodeScopeTrace({-3, 4, 100, 100}, TraceChannels{}, 1, 2, {}));
        QCOMPARE(scope.FollowingErrorRaw, (std::vector<float>{-3, 4}));
        QCOMPARE(scope.VelocityRaw, std::vector<float>{6});
        QCOMPARE(scope.ScopeLevels[0].ErrorSpan, 0.0f);
        QCOMPARE(scope.ScopeLevels[0].ErrorStep, 2.0f);
        QCOMPARE(scope.ScopeLevels[0].VelocitySpan, 400.0f);
        QCOMPARE(scope.ChannelTraces[0], std::vector<float>{5});
        QCOMPARE(scope.LastTraceRange, 9.0f);
    }

    void sizeBuffersAtLoad() {
        SizeScopeBuffers(scope);
        // The buffers start one element longer than the 200 samples of a block, all zeros.
        QCOMPARE(scope.FollowingErrorRaw, std::vector<float>(201, 0.0f));
        QCOMPARE(scope.VelocityRaw.size(), size_t(201));
        QCOMPARE(scope.CurrentRaw.size(), size_t(201));
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

// The class with Q_OBJECT is defined in a .cpp, so moc's output has to be included after it, or
// the meta-object would be undefined when linking.
QTEST_MAIN(TraceModelTest)
#include "trace_model_test.moc"
