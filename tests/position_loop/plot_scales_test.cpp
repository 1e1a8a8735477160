// The position loop plot's scales, pointer readout and zoom, on plain view data.
#include "position_loop/plot_scales.h"

#include <QtTest>

#include "link/protocol.h"
#include "platform/numbers.h"
#include "scope/trace_state.h"
#include "shell/program_state.h"
#include "tests/support/test_support.h"

namespace {
QString Shown(float value) { return FormatFixed(value, 0); }
}  // namespace

// Checks how three groups with different units share one plot. SetPlotScales turns the trace's
// spans into a top and a negative height per group, picks the group with the largest span as the
// view's scale and stores ratios to the others. ReadoutAt and ReleaseZoom then work from the view
// alone, so each test calls SetPlotScales first. Index 0 of the view's arrays is the full view,
// and each zoom fills the next index.
class PlotScalesTest : public QObject {
    Q_OBJECT

    WindowTrace trace;

  private slots:
    // QtTest calls this before every test function and data row, so spans and trace flags changed
    // by one test do not reach the next.
    void init() {
        ResetProgramState();
        trace = {};
        SetExamplePositionSpans(trace);
    }

    // Velocity spans 2640 against 1980 for current and 110 for position, so it sets the view. The
    // ratios are quotients of those spans: 1980 / 2640 = 0.75 and 2640 / 110 = 24.
    void velocityDominatesTheExample() {
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupVelocity));
        QCOMPARE(view.ViewTop[0], 1320.0f);
        QCOMPARE(view.ViewHeight[0], -2640.0f);
        QCOMPARE(view.PositionTop[0], 55.0f);
        QCOMPARE(view.PositionHeight[0], -110.0f);
        QCOMPARE(view.CurrentTop[0], 990.0f);
        QCOMPARE(view.CurrentHeight[0], -1980.0f);
        QCOMPARE(view.CurrentPerVelocity, 0.75f);
        QCOMPARE(view.VelocityPerPosition, 24.0f);
        QCOMPARE(view.ViewLeft[0], int16_t(0));
        QCOMPARE(view.ViewWidth[0], int16_t(199));
    }

    // A hidden group's span becomes 0.1, centred on zero, whatever its samples hold. That keeps
    // the ratios finite and lets position, at 110, win over velocity's 2640.
    void hiddenGroupsGetATenth() {
        trace.TraceMeasuredVelocity = kFalse;
        trace.TraceMeasuredCurrent = kFalse;
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupPosition));
        QCOMPARE(view.ViewTop[0], 55.0f);
        QCOMPARE(view.VelocityTop[0], 0.05f);
        QCOMPARE(view.VelocityHeight[0], -0.1f);
        QCOMPARE(view.CurrentPerPosition, 0.1f / 110.0f);
    }

    void aFlatChannelDrawsAlongTheMiddle() {
        // A shown channel whose samples are all 0 has no span: it gets 0.1 like a hidden one.
        trace.FullSpan[SpanCurrent][SpanMeasured] = trace.HalfSpan[SpanCurrent][SpanMeasured] = 0;
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.CurrentTop[0] + view.CurrentHeight[0] / 2, 0.0f);
        QCOMPARE(view.CurrentHeight[0], -0.1f);
    }

    // With all three groups hidden, each span is 0.1 and none is larger than the others. A fresh
    // view then falls back to position, and the ratio between equal spans is 1.
    void tieBeforeAnyChoiceTakesThePositionGroup() {
        trace.TraceFollowingError = trace.TraceMeasuredVelocity = trace.TraceMeasuredCurrent =
            kFalse;
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupPosition));
        QCOMPARE(view.ViewTop[0], 0.05f);
        QCOMPARE(view.ViewHeight[0], -0.1f);
        QCOMPARE(view.VelocityPerPosition, 1.0f);
    }

    // On a tie, a view that already has a dominant group keeps its group, view range and ratios
    // from the earlier call. The ratios then no longer match the groups' own heights, which have
    // shrunk to 0.1.
    void tieAfterAChoiceKeepsIt() {
        PositionPlotView view;
        SetPlotScales(view, trace);
        trace.TraceFollowingError = trace.TraceMeasuredVelocity = trace.TraceMeasuredCurrent =
            kFalse;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupVelocity));
        QCOMPARE(view.ViewTop[0], 1320.0f);
        QCOMPARE(view.ViewHeight[0], -2640.0f);
        QCOMPARE(view.CurrentPerVelocity, 0.75f);
        QCOMPARE(view.VelocityTop[0], 0.05f);  // the groups themselves are rescaled
    }

    // The y column is in velocity units, the dominant group of the example. At the top edge 1320 *
    // 0.75 gives current 990 and 1320 / 24 gives position 55.
    void readout_data() {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("velocity");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("time");
        QTest::newRow("top edge") << 0.0f << 1320.0f << "990"
                                  << "1320"
                                  << "55"
                                  << "0";
        QTest::newRow("middle line") << 100.0f << 0.0f << "0"
                                     << "0"
                                     << "0"
                                     << "600";
        QTest::newRow("bottom edge") << 199.0f << -1320.0f << "-990"
                                     << "-1320"
                                     << "-55"
                                     << "1194";
        // 12 r/min is half a pulse: halves round away from zero.
        QTest::newRow("half a pulse") << 1.0f << 12.0f << "9"
                                      << "12"
                                      << "1"
                                      << "6";
        QTest::newRow("minus half a pulse") << 1.0f << -12.0f << "-9"
                                            << "-12"
                                            << "-1"
                                            << "6";
    }
    void readout() {
        QFETCH(float, x);
        QFETCH(float, y);
        PositionPlotView view;
        SetPlotScales(view, trace);
        // With 12 as the last argument one sample lasts 6 ms, so x = 199 reads 1194.
        const PlotReadout r = ReadoutAt(view, x, y, 12);
        QTEST(Shown(r.current), "current");
        QTEST(Shown(r.velocity), "velocity");
        QTEST(Shown(r.position), "position");
        QTEST(Shown(r.timeMs), "time");
    }

    // The y passed in is always in the dominant group's units, so the same call means a different
    // quantity after each rescale. Here current spans 1980 and velocity 200, so y = 990 reads as
    // velocity 990 * 200 / 1980 = 100.
    void readoutWithOtherDominantGroups() {
        // Current dominant: position and velocity are found through the ratios.
        trace.FullSpan[SpanVelocity][SpanMeasured] = 200;
        trace.HalfSpan[SpanVelocity][SpanMeasured] = 100;
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupCurrent));
        PlotReadout r = ReadoutAt(view, 0, 990, 10);
        QCOMPARE(r.position, 55.0f);
        QCOMPARE(r.velocity, 100.0f);
        // Position dominant.
        trace.TraceMeasuredVelocity = trace.TraceMeasuredCurrent = kFalse;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupPosition));
        // Velocity and current are hidden with a span of 0.1 against position's 110, so -55
        // becomes -55 * 0.1 / 110 = -0.05 in both.
        r = ReadoutAt(view, 0, -55, 10);
        QCOMPARE(r.velocity, -0.05f);
        QCOMPARE(r.current, -0.05f);
    }

    // The drag runs from (20, 660) to (120, 0) in velocity units, giving left 20, width 100, top
    // 660 and height 0 - 660 = -660. The other groups follow through the ratios: 660 * 0.75 = 495
    // and 660 / 24 = 27.5.
    void zoomScalesEveryGroupAlike() {
        PositionPlotView view;
        SetPlotScales(view, trace);
        DragRectangle drag;
        drag.DragStartX = 20;
        drag.DragStartY = 660;
        QCOMPARE(ReleaseZoom(view, drag, 120, 0), ZoomStep::In);
        QCOMPARE(view.ViewLevel, int16_t(1));
        QCOMPARE(view.ViewLeft[1], int16_t(20));
        QCOMPARE(view.ViewWidth[1], int16_t(100));
        QCOMPARE(view.VelocityTop[1], 660.0f);
        QCOMPARE(view.VelocityHeight[1], -660.0f);
        QCOMPARE(view.ViewTop[1], 660.0f);
        QCOMPARE(view.ViewHeight[1], -660.0f);
        QCOMPARE(view.CurrentTop[1], 495.0f);
        QCOMPARE(view.CurrentHeight[1], -495.0f);
        QCOMPARE(view.PositionTop[1], 27.5f);
        QCOMPARE(view.PositionHeight[1], -27.5f);
        // The readout at level 1 goes through the same ratios.
        const PlotReadout r = ReadoutAt(view, 20, 660, 12);
        QCOMPARE(r.current, 495.0f);
        QCOMPARE(r.position, 27.5f);
    }

    // Here the drag is in position units, so velocity is converted by its share of the position
    // span: -55 * 50 / 110 = -25.
    void zoomFromThePositionGroup() {
        trace.TraceMeasuredCurrent = kFalse;
        trace.FullSpan[SpanVelocity][SpanMeasured] = 50;
        trace.HalfSpan[SpanVelocity][SpanMeasured] = 25;
        PositionPlotView view;
        SetPlotScales(view, trace);
        QCOMPARE(view.ScaleGroup, int16_t(GroupPosition));
        DragRectangle drag{10, 0, 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, 60, -55), ZoomStep::In);
        QCOMPARE(view.PositionTop[1], 0.0f);
        QCOMPARE(view.PositionHeight[1], -55.0f);
        QCOMPARE(view.VelocityTop[1], 0.0f);
        QCOMPARE(view.VelocityHeight[1], -25.0f);
    }

    // Being too narrow or too flat is enough on its own: the first row is 660 high but 4 samples
    // wide, the second 100 samples wide but only 0.001 high.
    void smallDragsGoBack_data() {
        QTest::addColumn<float>("endX");
        QTest::addColumn<float>("endY");
        QTest::newRow("4 samples wide") << 24.0f << 0.0f;
        QTest::newRow("flat") << 120.0f << 659.999f;
        QTest::newRow("click") << 20.0f << 660.0f;
    }
    void smallDragsGoBack() {
        QFETCH(float, endX);
        QFETCH(float, endY);
        PositionPlotView view;
        SetPlotScales(view, trace);
        DragRectangle drag{20, 660, 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, endX, endY), ZoomStep::Back);
        QCOMPARE(view.ViewLevel, int16_t(0));  // level 0 stays
        drag = {20, 660, 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, 120, 0), ZoomStep::In);
        // The start lies 10 samples right of and 60 below the first one, and the end is shifted
        // alike, so the drag keeps its small size inside the level 1 view of 20 to 120 and 660 to
        // 0. This time there is a level to leave.
        drag = {30, 600, 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, endX + 10, endY - 60), ZoomStep::Back);
        QCOMPARE(view.ViewLevel, int16_t(0));
    }

    // The release point is clamped to the view and written back into the drag before the new level
    // is computed. The width is 199 - 1.5 = 197.5, rounded to 198, and the height is -1320 - 1000
    // = -2320.
    void releaseOutsideIsClampedToTheView() {
        PositionPlotView view;
        SetPlotScales(view, trace);
        DragRectangle drag{1.5f, 1000, 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, 400, -5000), ZoomStep::In);
        QCOMPARE(drag.DragEndX, 199.0f);
        QCOMPARE(drag.DragEndY, -1320.0f);
        // Rounded separately: left 2 and width 198 reach one sample past the last one.
        QCOMPARE(view.ViewLeft[1], int16_t(2));
        QCOMPARE(view.ViewWidth[1], int16_t(198));
        QCOMPARE(view.ViewHeight[1], -2320.0f);
    }

    void theDeepestLevelRefusesAnotherZoom() {
        PositionPlotView view;
        SetPlotScales(view, trace);
        // Each pass selects 100 samples and the upper half of the current view, so the top stays
        // at 1320 while the height halves, from -2640 to about -0.16 at level 14. That is still
        // tall enough for every step to count as a zoom.
        for (int level = 1; level < kViewLevels; ++level) {
            const int l = view.ViewLevel;
            const float top = view.ViewTop[l];
            const float height = view.ViewHeight[l];
            DragRectangle drag{float(view.ViewLeft[l]), top, 0, 0};
            QCOMPARE(ReleaseZoom(view, drag, float(view.ViewLeft[l] + 100), top + height / 2),
                     ZoomStep::In);
        }
        QCOMPARE(view.ViewLevel, int16_t(kViewLevels - 1));
        const PositionPlotView before = view;
        // This drag covers the whole height of the deepest view and 100 samples, as wide as the
        // accepted ones, so the lack of a further level is what refuses it. The level and the
        // stored views must stay as they were.
        DragRectangle drag{0, view.ViewTop[14], 0, 0};
        QCOMPARE(ReleaseZoom(view, drag, 100, view.ViewTop[14] + view.ViewHeight[14]),
                 ZoomStep::Refused);
        QCOMPARE(view.ViewLevel, int16_t(14));
        QCOMPARE(view.ViewTop, before.ViewTop);
        QCOMPARE(view.ViewWidth, before.ViewWidth);
    }
};

QTEST_MAIN(PlotScalesTest)
#include "plot_scales_test.moc"
