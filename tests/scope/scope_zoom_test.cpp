// Zooming into a stopped trace: the time axis widened to ten round divisions, the current step
// from the vertical zoom factor, the rescaled level, and the release of a drag or a click.
#include "scope/scope_zoom.h"

#include <QtTest>

#include "scope/trace_model.h"
#include "scope/trace_state.h"
#include "tests/support/test_support.h"

namespace {
// The full view of a decoded trace: +-2000 mA in steps of 400, +-400 r/min in steps of 80,
// +-100 pulses in steps of 20, 2000 ms in divisions of 200 ms.
void DecodedFullView(ScopeTraceState& scope, float traceTime = 20) {
    TraceSettings().TraceTime = traceTime;
    std::vector<float> block(600, 0.0f);
    std::fill(block.begin(), block.begin() + 200, -20.0f);
    std::fill(block.begin() + 200, block.begin() + 400, 100.0f);
    TraceSettings().EncoderResolution = 4000;
    StoreScopeTrace(scope, DecodeScopeTrace(block, TraceChannels{}, 3, 200, CurrentTraceUnits()));
    ResetScopeView(scope.ScopeLevels);
    scope.ScopeLevels[0].TimeTick = traceTime * 10;
}
}  // namespace

class ScopeZoomTest : public QObject {
    Q_OBJECT

    ScopeTraceState scope;  // the scope window's own trace

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        ResetTraceState();
        scope = {};
    }
    void cleanup() { fixture.reset(); }

    void zoomTimeAxis_data() {
        QTest::addColumn<float>("traceTime");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("tick");
        QTest::addColumn<float>("newLeft");
        QTest::addColumn<float>("newWidth");
        QTest::newRow("2000 ms, 40 samples") << 20.0f << 10.0f << 40.0f << 40.0f << 10.0f << 40.0f;
        QTest::newRow("100 ms, 40 samples") << 1.0f << 10.0f << 40.0f << 2.0f << 10.0f << 40.0f;
        QTest::newRow("37 samples widened to 40")
            << 20.0f << 10.0f << 37.0f << 40.0f << 10.0f << 40.0f;
        QTest::newRow("ends on the last sample")
            << 20.0f << 159.0f << 37.0f << 40.0f << 159.0f << 40.0f;
        QTest::newRow("would pass sample 199: previous view kept")
            << 20.0f << 170.0f << 37.0f << 200.0f << 0.0f << 199.0f;
        // 3000 ms: a tick of 200 ms is the largest, so the view narrows to ten of them.
        QTest::newRow("tick capped at 200 ms")
            << 30.0f << 0.0f << 199.0f << 200.0f << 0.0f << 133.0f;
    }
    void zoomTimeAxis() {
        QFETCH(float, traceTime);
        QFETCH(float, left);
        QFETCH(float, width);
        DecodedFullView(scope, traceTime);
        scope.ScopeLevels[1].Left = left;
        scope.ScopeLevels[1].Width = width;
        ZoomTimeAxis(scope.ScopeLevels, 1, scope.ScopeLevels[0].Width + 1);
        QTEST(scope.ScopeLevels[1].TimeTick, "tick");
        QTEST(scope.ScopeLevels[1].Left, "newLeft");
        QTEST(scope.ScopeLevels[1].Width, "newWidth");
    }

    // A second level starts from the first one's ten divisions.
    void zoomTimeAxisSecondLevel() {
        DecodedFullView(scope, 20);
        scope.ScopeLevels[1].Left = 40;
        scope.ScopeLevels[1].Width = 40;
        scope.ScopeLevels[1].TimeTick = 40;
        scope.ScopeLevels[2].Left = 50;
        scope.ScopeLevels[2].Width = 9;
        ZoomTimeAxis(scope.ScopeLevels, 2, scope.ScopeLevels[1].Width);
        QCOMPARE(scope.ScopeLevels[2].TimeTick, 10.0f);
        QCOMPARE(scope.ScopeLevels[2].Width, 10.0f);
    }

    void zoomStep_data() {
        QTest::addColumn<float>("previousStep");
        QTest::addColumn<float>("newSpan");
        QTest::addColumn<float>("step");
        QTest::newRow("z = 4 from +-2000 mA") << 400.0f << 200.0f << 100.0f;
        QTest::newRow("z = 3: next series value up") << 400.0f << 800.0f / 3 << 200.0f;
        QTest::newRow("z = 1") << 400.0f << 800.0f << 400.0f;
        QTest::newRow("capped at 3000") << 10000.0f << 800.0f << 3000.0f;
        QTest::newRow("below 0.1 mA") << 400.0f << 0.1f << 0.0f;
    }
    void zoomStep() {
        QFETCH(float, previousStep);
        QFETCH(float, newSpan);
        scope.ScopeLevels[0].CurrentStep = previousStep;
        QTEST(ZoomStep(scope.ScopeLevels, 1, newSpan, 800), "step");
    }

    void rescaleKeepsFactors() {
        DecodedFullView(scope);
        float top = 100;
        QVERIFY(RescaleScopeLevel(scope.ScopeLevels, 1, 800, 200, top));
        const ScopeView& w = scope.ScopeLevels[1];
        QCOMPARE(w.CurrentStep, 100.0f);
        QCOMPARE(w.ErrorStep, 5.0f);
        QCOMPARE(w.VelocityStep, 20.0f);
        QCOMPARE(w.Height, -200.0f);
        QCOMPARE(w.CurrentSpan, 500.0f);
        QCOMPARE(w.CurrentRatio, 4.0f);
        QCOMPARE(w.ErrorSpan, 25.0f);
        QCOMPARE(w.VelocitySpan, 100.0f);
        QCOMPARE(w.CurrentFactor, scope.ScopeLevels[0].CurrentFactor);
        QCOMPARE(w.ErrorFactor, scope.ScopeLevels[0].ErrorFactor);
        QCOMPARE(w.VelocityFactor, scope.ScopeLevels[0].VelocityFactor);
    }

    // A top edge on the centre line would give spans of 0 and factors of 1, blowing the traces up
    // against their labels; the edge moves to 1 and the factors stay.
    void rescaleTopOnCentreLine() {
        DecodedFullView(scope);
        float top = 0;
        QVERIFY(RescaleScopeLevel(scope.ScopeLevels, 1, 800, 200, top));
        QCOMPARE(top, 1.0f);
        QCOMPARE(scope.ScopeLevels[1].CurrentSpan, 5.0f);
        QCOMPARE(scope.ScopeLevels[1].CurrentFactor, scope.ScopeLevels[0].CurrentFactor);
        QCOMPARE(scope.ScopeLevels[1].ErrorFactor, scope.ScopeLevels[0].ErrorFactor);
        QCOMPARE(scope.ScopeLevels[1].ErrorSpan, 0.25f);
    }

    void releaseZoomsIn() {
        DecodedFullView(scope);
        float endX = 0, endY = 0;
        // A drag from sample 40 to 80, from +100 down to -100 plot units.
        QCOMPARE(ReleaseScopeDrag(scope, 0, 40, 100, 80, -100, endX, endY), 1);
        QCOMPARE(endX, 80.0f);
        QCOMPARE(endY, -100.0f);
        const ScopeView& w = scope.ScopeLevels[1];
        QCOMPARE(w.Left, 40.0f);
        QCOMPARE(w.Width, 40.0f);
        QCOMPARE(w.TimeTick, 40.0f);
        QCOMPARE(w.Top, 100.0f);
        QCOMPARE(w.Height, -200.0f);
        QCOMPARE(w.CurrentStep, 100.0f);
        // The traces are scaled for the level shown.
        QCOMPARE(scope.ChannelTraces[0][0], -20 * w.ErrorFactor);

        // A second drag inside the first level, then clicks step back one level at a time.
        QCOMPARE(ReleaseScopeDrag(scope, 1, 50, 50, 60, 30, endX, endY), 2);
        QCOMPARE(scope.ScopeLevels[2].Left, 50.0f);
        QCOMPARE(scope.ScopeLevels[2].Width, 10.0f);
        QCOMPARE(scope.ScopeLevels[2].TimeTick, 10.0f);
        QCOMPARE(scope.ScopeLevels[2].Top, 50.0f);
        QCOMPARE(scope.ScopeLevels[2].CurrentStep, 10.0f);
        QCOMPARE(ReleaseScopeDrag(scope, 2, 55, 40, 56, 40, endX, endY), 1);
        QCOMPARE(ReleaseScopeDrag(scope, 1, 55, 40, 55, 40, endX, endY), 0);
        QCOMPARE(ReleaseScopeDrag(scope, 0, 55, 40, 55, 40, endX, endY), 0);
    }

    // A release beyond the view is clamped to its edges.
    void releaseClamped() {
        DecodedFullView(scope);
        float endX = 0, endY = 0;
        QCOMPARE(ReleaseScopeDrag(scope, 0, 150, 300, 500, -900, endX, endY), 1);
        QCOMPARE(endX, 199.0f);
        QCOMPARE(endY, -400.0f);
        // Widened to 50 samples the view would pass sample 199: the time axis stays as it was.
        QCOMPARE(scope.ScopeLevels[1].Left, 0.0f);
        QCOMPARE(scope.ScopeLevels[1].Width, 199.0f);
        QCOMPARE(scope.ScopeLevels[1].TimeTick, 200.0f);
        QCOMPARE(scope.ScopeLevels[1].Top, 300.0f);
        QCOMPARE(scope.ScopeLevels[1].Height, -800.0f);
    }

    void releaseRefused_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("height");
        QTest::newRow("rectangle far flatter than the view") << 0 << 0.1f;
        QTest::newRow("zoom in at level 14") << 14 << 200.0f;
    }
    void releaseRefused() {
        QFETCH(int, level);
        QFETCH(float, height);
        DecodedFullView(scope);
        scope.ScopeLevels[size_t(level)] = scope.ScopeLevels[0];
        const float before =
            level + 1 < kScopeLevelCount ? scope.ScopeLevels[size_t(level + 1)].Width : 0;
        float endX = 0, endY = 0;
        QCOMPARE(ReleaseScopeDrag(scope, level, 40, 100, 80, 100 - height, endX, endY), level);
        if (level + 1 < kScopeLevelCount)
            QCOMPARE(scope.ScopeLevels[size_t(level + 1)].Width, before);
    }

    // A narrow or flat drag is a click: one level back.
    void smallDragIsClick_data() {
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        QTest::newRow("narrower than 5 samples") << 4.9f << 100.0f;
        QTest::newRow("flatter than 0.005") << 40.0f << 0.004f;
    }
    void smallDragIsClick() {
        QFETCH(float, dx);
        QFETCH(float, dy);
        DecodedFullView(scope);
        scope.ScopeLevels[1] = scope.ScopeLevels[0];
        float endX = 0, endY = 0;
        QCOMPARE(ReleaseScopeDrag(scope, 1, 40, 100, 40 + dx, 100 - dy, endX, endY), 0);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

QTEST_MAIN(ScopeZoomTest)
#include "scope_zoom_test.moc"
