// The current loop window's arithmetic: sample decoding, the full view, and the plot's zoom
// rules with their clamps, rounding and the end of the view stack.
#include "current_loop/current_loop_math.h"

#include <QtTest>

namespace {
// A stack whose level 0 is the full view of a 1 A step (+3 A .. -3 A, samples 0..199).
StepViews FullViewOfOneAmp() {
    StepViews views;
    ResetToFullView(views, HalfRangeOf(1));
    return views;
}

// Goes `levels` deep, each view the whole width and the upper 80 % of the one before, so every
// level keeps its left edge at sample 0 and its top at +3 A.
void ZoomDeeper(StepViews& views, StepDrag& drag, int levels) {
    for (int i = 0; i < levels; ++i) {
        StepPlotMouseDown(views, drag, kLeftButton, views.Left(), views.Top());
        StepPlotMouseUp(views, drag, kLeftButton, views.Left() + views.Width(),
                        views.Top() + 0.8f * views.Height());
    }
}
}  // namespace

class CurrentLoopMathTest : public QObject {
    Q_OBJECT

  private slots:
    void sampleDecoding() {
        // FF FF from the drive is -1 count: -1 / 1.024 mA.
        QCOMPARE(CountsToAmps(-1), -0.0009765625f);
        QCOMPARE(CountsToAmps(1024), 1.0f);
        QCOMPARE(CountsToAmps(-32768), -32.0f);
        QCOMPARE(StepCountsOf(2.5f), 2560.0f);
        QCOMPARE(StepCountsOf(5), 5120.0f);
    }

    void fullView() {
        StepViews views = FullViewOfOneAmp();
        views.ViewLevel = 3;
        ResetToFullView(views, HalfRangeOf(0));  // a zero step still gets a view: +-0.2 A
        QCOMPARE(views.ViewLevel, int16_t(0));
        QCOMPARE(views.Top(), 0.2f);
        QCOMPARE(views.Height(), -0.4f);
        QCOMPARE(views.Left(), int16_t(0));
        QCOMPARE(views.Width(), int16_t(199));
        QCOMPARE(HalfRangeOf(2.5f), 7.5f);
    }

    void releaseZooms_data() {
        QTest::addColumn<int>("level");  // level before the drag (each one zooms the left half)
        QTest::addColumn<QPointF>("down");
        QTest::addColumn<QPointF>("up");
        QTest::addColumn<int>("expectedLevel");
        QTest::addColumn<QList<double>>("expectedView");  // top, height, left, width if zoomed

        QTest::newRow("drag zooms in")
            << 0 << QPointF(10, 2) << QPointF(60, -1) << 1 << QList<double>{2, -3, 10, 50};
        QTest::newRow("drag right to left")
            << 0 << QPointF(60, -1) << QPointF(10, 2) << 1 << QList<double>{2, -3, 10, 50};
        QTest::newRow("release outside is clamped to the view")
            << 0 << QPointF(150, 1) << QPointF(400, -10) << 1 << QList<double>{1, -4, 150, 49};
        QTest::newRow("left and width rounded apart, ties to even")
            << 0 << QPointF(1.5, 1) << QPointF(199, 0) << 1 << QList<double>{1, -1, 2, 198};
        QTest::newRow("4 samples wide at level 0 does nothing")
            << 0 << QPointF(10, 2) << QPointF(14, -1) << 0 << QList<double>{};
        QTest::newRow("4 samples wide goes one level back")
            << 2 << QPointF(10, 2) << QPointF(14, -1) << 1 << QList<double>{};
        QTest::newRow("lower than 0.005 A goes one level back")
            << 2 << QPointF(10, 2) << QPointF(40, 1.996) << 1 << QList<double>{};
        QTest::newRow("click goes one level back")
            << 5 << QPointF(3, 0.1) << QPointF(3, 0.1) << 4 << QList<double>{};
        QTest::newRow("zoom in at level 14 is refused")
            << 14 << QPointF(0, 3) << QPointF(5, -3) << 14 << QList<double>{};
        QTest::newRow("click at level 14 goes back")
            << 14 << QPointF(0, 0) << QPointF(0, 0) << 13 << QList<double>{};
    }

    void releaseZooms() {
        QFETCH(int, level);
        QFETCH(QPointF, down);
        QFETCH(QPointF, up);
        QFETCH(int, expectedLevel);
        QFETCH(QList<double>, expectedView);

        StepViews views = FullViewOfOneAmp();
        StepDrag drag;
        ZoomDeeper(views, drag, level);
        QCOMPARE(int(views.ViewLevel), level);
        const StepViews before = views;

        StepPlotMouseDown(views, drag, kLeftButton, down.x(), down.y());
        StepPlotMouseUp(views, drag, kLeftButton, up.x(), up.y());
        QCOMPARE(int(views.ViewLevel), expectedLevel);
        if (!expectedView.isEmpty()) {
            QCOMPARE(views.Top(), float(expectedView[0]));
            QCOMPARE(views.Height(), float(expectedView[1]));
            QCOMPARE(int(views.Left()), int(expectedView[2]));
            QCOMPARE(int(views.Width()), int(expectedView[3]));
        } else {
            // Backing out or a refusal never rewrites a view.
            QCOMPARE(views.ViewTop, before.ViewTop);
            QCOMPARE(views.ViewWidth, before.ViewWidth);
        }
    }

    void rightButtonAndMoves() {
        StepViews views = FullViewOfOneAmp();
        StepDrag drag;
        ZoomDeeper(views, drag, 4);
        StepPlotMouseDown(views, drag, kRightButton, 1, 1);
        QCOMPARE(views.ViewLevel, int16_t(0));
        QCOMPARE(views.Width(), int16_t(199));

        StepPlotMouseDown(views, drag, kLeftButton, 20, 2);
        StepPlotMouseMove(drag, kLeftButton, 80, -2);
        QVERIFY(drag.Dragging);
        QCOMPARE(drag.DragEndX, 80.0f);
        StepPlotMouseMove(drag, kRightButton, 90, -1);  // other buttons change nothing
        QCOMPARE(drag.DragEndX, 80.0f);
        // The release keeps the rectangle on screen until the pointer moves with no button.
        StepPlotMouseUp(views, drag, kLeftButton, 300, -2);
        QVERIFY(drag.Dragging);
        QCOMPARE(drag.DragEndX, 199.0f);
        StepPlotMouseUp(views, drag, kRightButton, 100, 0);  // only the left button zooms
        QCOMPARE(views.ViewLevel, int16_t(1));
        StepPlotMouseMove(drag, kNoButton, 50, 0);
        QVERIFY(!drag.Dragging);
    }

    void traceStopsAtLastSample_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        QTest::newRow("full view") << 0 << 199 << 0 << 199;
        QTest::newRow("one past the end") << 2 << 198 << 2 << 199;
        QTest::newRow("inside") << 40 << 20 << 40 << 60;
        QTest::newRow("beyond") << 250 << 10 << 250 << 250;
    }

    void traceStopsAtLastSample() {
        QFETCH(int, left);
        QFETCH(int, width);
        const StepSegmentRange range = StepTraceSegments(int16_t(left), int16_t(width));
        QTEST(range.first, "first");
        QTEST(range.end, "end");
    }
};

QTEST_MAIN(CurrentLoopMathTest)
#include "current_loop_math_test.moc"
