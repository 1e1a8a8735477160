// Cutting plot lines to the surface: what stays of a segment inside, across, or outside it.
#include "platform/segment_clip.h"

#include <QtTest>
#include <limits>

// Runs ClipSegment against one fixed rectangle. QtTest fills the table from cut_data and then
// calls cut once for each row, which checks the returned flag and, for a segment that is kept,
// compares both ends, because the call rewrites them in place. Rows expecting false carry empty
// points as expected ends, and these are never compared.
class SegmentClipTest : public QObject {
    Q_OBJECT

  private slots:
    void cut_data() {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QPointF>("cutA");
        QTest::addColumn<QPointF>("cutB");
        // The rectangle is (0, 0) to (100, 50).
        QTest::newRow("wholly inside")
            << QPointF(10, 10) << QPointF(90, 40) << true << QPointF(10, 10) << QPointF(90, 40);
        QTest::newRow("across, both ends outside")
            << QPointF(-100, 25) << QPointF(200, 25) << true << QPointF(0, 25) << QPointF(100, 25);
        // Only 25 of the billion units lie inside, so the far end must come back to y = 50 while
        // the inside end stays put.
        QTest::newRow("from far away, as a deep zoom gives")
            << QPointF(50, 25) << QPointF(50, 25 + 1e9) << true << QPointF(50, 25)
            << QPointF(50, 50);
        QTest::newRow("diagonal through a corner region")
            << QPointF(-10, -10) << QPointF(20, 20) << true << QPointF(0, 0) << QPointF(20, 20);
        QTest::newRow("outside beside the rectangle")
            << QPointF(150, 0) << QPointF(150, 50) << false << QPointF() << QPointF();
        // Both the x range and the y range overlap the rectangle, yet the line reaches x = 100 at
        // y = -10 and y = 0 only at x = 110, so it misses the corner.
        QTest::newRow("outside, passing a corner")
            << QPointF(90, -20) << QPointF(120, 10) << false << QPointF() << QPointF();
        QTest::newRow("a point inside")
            << QPointF(5, 5) << QPointF(5, 5) << true << QPointF(5, 5) << QPointF(5, 5);
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("an end at infinity")
            << QPointF(50, 25) << QPointF(50, inf) << false << QPointF() << QPointF();
        // A NaN compares false with every bound, so range checks alone would not notice it.
        QTest::newRow("an end not a number")
            << QPointF(std::nan(""), 25) << QPointF(50, 25) << false << QPointF() << QPointF();
    }
    void cut() {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(bool, inside);
        QFETCH(QPointF, cutA);
        QFETCH(QPointF, cutB);
        QCOMPARE(ClipSegment(a, b, QRectF(0, 0, 100, 50)), inside);
        if (!inside) return;
        QCOMPARE(a, cutA);
        QCOMPARE(b, cutB);
    }
};

QTEST_MAIN(SegmentClipTest)
#include "segment_clip_test.moc"
