// The position loop plot surface under a deep zoom: a trace segment whose ends lie far off the
// surface is still drawn where it crosses it.
#include "position_loop/plot_surface.h"

#include <QtTest>

#include "tests/support/test_support.h"

class PlotSurfaceTest : public QObject {
    Q_OBJECT

  private slots:
    void segmentWithFarEndsIsDrawnAcrossTheSurface() {
        PlotSurface surface(nullptr);
        surface.resize(437, 206);
        surface.SetHorizontalScale(100, 0.001f);  // a view of a thousandth of a sample
        surface.SetVerticalScale(10, -20);
        surface.Cls();
        surface.DrawLine(0, 0, 200, 0, Qt::red);  // ends ~10^8 pixels away on either side
        QCOMPARE(PixelsOf(surface.Canvas(), qRgb(255, 0, 0)), surface.width());
    }
};

QTEST_MAIN(PlotSurfaceTest)
#include "plot_surface_test.moc"
