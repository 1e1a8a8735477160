// The framing of plot pictures: round ticks, the plot copied pixel for pixel into its place, the
// caption, axes and legend around it at both sizes, and overlay colours that stay readable.
#include "platform/picture_frame.h"

#include <QtTest>
#include <cmath>
#include <set>

namespace {
// Pixels of `image` inside `area` that are not the white field.
int InkIn(const QImage& image, const QRect& area) {
    int ink = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++ink;
    return ink;
}

int ColourIn(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) ++count;
    return count;
}

// The first row of `area` holding `colour`, or -1.
int FirstRowOf(const QImage& image, const QRect& area, QColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (ColourIn(image, QRect(area.left(), y, area.width(), 1), colour) > 0) return y;
    return -1;
}

// A plot image at `scale`: a diagonal pattern that no framing draws, so that a shifted or
// resampled copy cannot pass for it.
QImage PlotImage(int scale) {
    QImage plot(QSize(120, 70) * scale, QImage::Format_RGB32);
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x)
            plot.setPixel(x, y, qRgb(20 + (x * 7) % 200, 30 + (y * 5) % 200, (x + y) % 256));
    return plot;
}

FramedPlot Parts(int scale) {
    FramedPlot parts;
    parts.plot = PlotImage(scale);
    parts.across = {{"samples", 0, 199}, {"ms", 0, 99.5}};
    parts.up = {{"pulses", -50, 50, QColor(0x00, 0x00, 0xFF)},
                {"r/min", -1200, 1200, QColor(0x00, 0xA0, 0x00)}};
    parts.legend = {{"following error (pulses)", QColor(0x00, 0x00, 0xFF)},
                    {"run 1: Kp 600, Ki 40", OverlayColour(0, false)},
                    {"run 2: Kp 800, Ki 40", OverlayColour(1, false)}};
    parts.caption = "Position Loop Tuning, COM1, 2026-12-18 14:05";
    return parts;
}

double Luminance(QColor c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }
}  // namespace

class PictureFrameTest : public QObject {
    Q_OBJECT

  private slots:
    void ticksAreRoundAndInsideTheSpan_data() {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("samples") << 0.0 << 199.0 << QList<double>{0, 50, 100, 150};
        QTest::newRow("either order") << 3.0 << -3.0 << QList<double>{-2, 0, 2};
        QTest::newRow("ends on ticks") << -0.4 << 0.4 << QList<double>{-0.4, -0.2, 0, 0.2, 0.4};
        QTest::newRow("offset zoom") << 37.5 << 61.0 << QList<double>{40, 45, 50, 55, 60};
        QTest::newRow("empty span") << 2.0 << 2.0 << QList<double>{};
        QTest::newRow("not finite") << 0.0 << double(INFINITY) << QList<double>{};
    }
    void ticksAreRoundAndInsideTheSpan() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QList<double>, ticks);
        const std::vector<double> got = TickValues(a, b);
        QCOMPARE(int(got.size()), int(ticks.size()));
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::fabs(got[i] - ticks[int(i)]) < 1e-9,
                     qPrintable(QString("tick %1: %2").arg(i).arg(got[i])));
    }

    // The plot lies in the picture unchanged, with the caption above it, the axes' labels left of
    // and under it and the legend's entries, in their colours and order, right of it; the doubled
    // picture is exactly twice the size.
    void framesThePlotAtBothSizes_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("1x") << 1;
        QTest::newRow("2x") << 2;
    }
    void framesThePlotAtBothSizes() {
        QFETCH(int, scale);
        const FramedPlot parts = Parts(scale);
        const QImage picture = FramePicture(parts, scale);
        const FrameLayout layout = LayOutFrame(parts, scale);
        QCOMPARE(picture.size(), layout.size);
        QCOMPARE(LayOutFrame(Parts(1), 1).size * scale, layout.size);
        QCOMPARE(layout.plot.size(), parts.plot.size());
        QCOMPARE(picture.copy(layout.plot).convertToFormat(QImage::Format_RGB32), parts.plot);

        const QRect plot = layout.plot;
        QVERIFY(layout.caption.bottom() < plot.top());
        QVERIFY(InkIn(picture, layout.caption) > 20 * scale);
        // Each vertical axis labels its ticks in its own colour, left of the plot.
        const QRect left(0, plot.top(), plot.left() - 1, plot.height());
        for (const PictureAxis& axis : parts.up)
            QVERIFY2(ColourIn(picture, left, axis.colour) > 10 * scale, qPrintable(axis.unit));
        // Tick labels under the plot, in both rows.
        const int below = picture.height() - plot.bottom() - 1;
        QVERIFY(InkIn(picture, QRect(plot.left(), plot.bottom() + 2, plot.width(), below / 2)) > 0);
        QVERIFY(InkIn(picture,
                      QRect(plot.left(), plot.bottom() + below / 2, plot.width(), below / 2)) > 0);
        // Nothing is drawn over the plot's right: the legend lies beside it, entries downwards.
        QVERIFY(layout.legend.left() > plot.right());
        int previous = -1;
        for (const PictureLegendEntry& entry : parts.legend) {
            const int row = FirstRowOf(picture, layout.legend, entry.colour);
            QVERIFY2(row > previous, qPrintable(entry.name));
            // Its name is written beside its line.
            QVERIFY(InkIn(picture, QRect(layout.legend.left() + 20 * scale, row - 4 * scale,
                                         layout.legend.width() - 20 * scale, 8 * scale)) > 0);
            previous = row;
        }
    }

    // Longer names widen the legend rather than being cut.
    void theLegendFitsItsNames() {
        FramedPlot parts = Parts(1);
        const int narrow = LayOutFrame(parts, 1).size.width();
        parts.legend.back().name += ", amplitude 2 A, taken on the other port";
        QVERIFY(LayOutFrame(parts, 1).size.width() > narrow + 100);
    }

    void captionNamesWindowPortAndDate() {
        const QDateTime when(QDate(2026, 12, 18), QTime(14, 5, 30));
        QCOMPARE(PictureCaption("Scope", "COM1 (/dev/pts/3)", when),
                 QString("Scope, COM1 (/dev/pts/3), 2026-12-18 14:05"));
        QCOMPARE(PictureCaption("Current Loop Tuning ", "", when),
                 QString("Current Loop Tuning, 2026-12-18 14:05"));
    }

    // Every overlay colour differs from the others and stands out from its field: the light
    // plots' #ECE9D8 and the scope's black.
    void overlayColoursAreDistinctAndReadable() {
        for (bool dark : {false, true}) {
            const QColor field = dark ? QColor(Qt::black) : QColor(0xEC, 0xE9, 0xD8);
            std::set<QRgb> seen;
            for (int i = 0; i < kOverlayPaletteSize; ++i) {
                const QColor c = OverlayColour(i, dark);
                seen.insert(c.rgb());
                QVERIFY2(std::fabs(Luminance(c) - Luminance(field)) > 0.3,
                         qPrintable(c.name() + (dark ? " on black" : " on the light field")));
            }
            QCOMPARE(int(seen.size()), kOverlayPaletteSize);
            QCOMPARE(OverlayColour(kOverlayPaletteSize + 2, dark), OverlayColour(2, dark));
        }
    }
};

QTEST_MAIN(PictureFrameTest)
#include "picture_frame_test.moc"
