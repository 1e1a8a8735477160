// The plots' scaled drawing surface: the user scale in pixels and back, lines cut at the edge,
// the background a clear restores, and mouse events in user units with their button argument.
#include "platform/scaled_surface.h"

#include <QMouseEvent>
#include <QPen>
#include <QtTest>
#include <limits>

Q_DECLARE_METATYPE(UserScale)

namespace {
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGreen = qRgb(0, 255, 0);

int CountOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

void MouseTo(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
             QPointF pos) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A surface of 100 x 50 pixels whose user units are its pixels, y growing downwards.
std::unique_ptr<ScaledSurface> PixelSurface(SurfaceStyle style = {}) {
    auto surface = std::make_unique<ScaledSurface>(nullptr, style);
    surface->resize(100, 50);
    surface->SetScale({0, 0, 100, 50});
    return surface;
}

// A picture of 60 x 30 pixels in blue.
QImage BluePicture(QSize) {
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(kBlue);
    return picture;
}

// A surface whose scale follows a model of its own.
class FollowingSurface : public ScaledSurface {
  public:
    UserScale model{10, 5, 20, -10};
    UserScale Scale() const override { return model; }
};
}  // namespace

class ScaledSurfaceTest : public QObject {
    Q_OBJECT

  private slots:
    void toPixels_data() {
        QTest::addColumn<UserScale>("scale");
        QTest::addColumn<QPointF>("user");
        QTest::addColumn<QPointF>("pixel");
        // The surface is 400 x 100 pixels.
        const UserScale samples{0, 1, 200, -2};  // 200 samples across, +1 .. -1 upwards
        QTest::newRow("centre") << samples << QPointF(100, 0) << QPointF(200, 50);
        QTest::newRow("top left") << samples << QPointF(0, 1) << QPointF(0, 0);
        QTest::newRow("bottom right") << samples << QPointF(200, -1) << QPointF(400, 100);
        QTest::newRow("beyond the edges") << samples << QPointF(-100, 3) << QPointF(-200, -100);
        QTest::newRow("a zoomed view")
            << UserScale{100, 10, 50, -20} << QPointF(125, 0) << QPointF(200, 50);
        QTest::newRow("zero extents map to 0")
            << UserScale{5, 5, 0, 0} << QPointF(7, 9) << QPointF(0, 0);
    }
    void toPixels() {
        QFETCH(UserScale, scale);
        QFETCH(QPointF, user);
        QFETCH(QPointF, pixel);
        ScaledSurface surface;
        surface.resize(400, 100);
        surface.SetScale(scale);
        QCOMPARE(surface.ToPixels(user), pixel);
        for (bool fraction : {false, true})
            QCOMPARE(UserToPixels(scale, QSize(400, 100),
                                  SurfaceStyle{.fractionOfExtent = fraction}, user),
                     pixel);
        if (scale.width != 0 && scale.height != 0) QCOMPARE(surface.ToUser(pixel), user);
    }

    // The two ways of mapping differ in the last bit, which moves a line's end across a pixel's
    // centre: 13 samples into a view 46 wide on 437 pixels is 123.5 exactly, or just below it.
    void fractionOfExtentRoundsAsItsPlotDid() {
        const UserScale view{0, 0, 46, 1};
        const QSize size(437, 1);
        QVERIFY(UserToPixels(view, size, SurfaceStyle{}, {13, 0}).x() == 123.5);
        QVERIFY(UserToPixels(view, size, SurfaceStyle{.fractionOfExtent = true}, {13, 0}).x() <
                123.5);
    }

    void horizontalAndVerticalScalesAreSetApart() {
        ScaledSurface surface;
        surface.SetHorizontalScale(20, 100);
        surface.SetVerticalScale(660, -660);
        surface.SetHorizontalScale(30, 40);
        QCOMPARE(surface.Scale().left, 30.0);
        QCOMPARE(surface.Scale().width, 40.0);
        QCOMPARE(surface.Scale().top, 660.0);
        QCOMPARE(surface.Scale().height, -660.0);
    }

    // A line that runs off the surface is cut at the style's margin and drawn up to the edge.
    void clipAtTheEdge_data() {
        QTest::addColumn<int>("margin");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("8") << 8;
    }
    void clipAtTheEdge() {
        QFETCH(int, margin);
        auto surface = PixelSurface({.clipMargin = margin});
        const std::optional<QLineF> cut = surface->PixelSegment({-1e9, 25}, {1e9, 25});
        QVERIFY(cut);
        // Cut a billion pixels away, the ends carry that much rounding.
        QVERIFY(qAbs(cut->x1() + margin) < 1e-4 && qAbs(cut->x2() - 100 - margin) < 1e-4);
        QCOMPARE(cut->y1(), 25.0);
        QCOMPARE(cut->y2(), 25.0);

        surface->Clear();
        surface->DrawLine({-1e9, 25}, {1e9, 25}, QPen(QColor(kRed), 1));
        QCOMPARE(CountOf(surface->Picture(), kRed), 100);
        for (int x : {0, 99}) QCOMPARE(surface->Picture().pixel(x, 25), kRed);
    }

    void linesOffTheSurfaceDrawNothing() {
        auto surface = PixelSurface();
        const double inf = std::numeric_limits<double>::infinity();
        QVERIFY(!surface->PixelSegment({0, -10}, {100, -10}));
        QVERIFY(!surface->PixelSegment({150, 0}, {150, 50}));
        QVERIFY(!surface->PixelSegment({50, 25}, {50, inf}));
        surface->Clear();
        const QImage before = surface->Picture();
        surface->DrawLine({0, -10}, {100, -10}, QPen(QColor(kRed), 1));
        QCOMPARE(surface->Picture(), before);
    }

    // A polyline is one pixel wide and unbroken from its first point to its last, whichever way
    // its segments run; segments off the surface, or through infinity, draw nothing and leave
    // the rest standing.
    void polylinesAreThinAndUnbroken_data() {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("flat") << QList<QPointF>{{10.5, 20.5}, {40.5, 20.5}} << 31;
        QTest::newRow("steep, upwards") << QList<QPointF>{{30.5, 45.5}, {35.5, 5.5}} << 41;
        QTest::newRow("zigzag") << QList<QPointF>{{0.5, 0.5}, {20.5, 20.5}, {40.5, 0.5}} << 41;
        QTest::newRow("runs off and back")
            << QList<QPointF>{{10.5, 10.5}, {10.5, -1e9}, {20.5, -1e9}, {20.5, 10.5}} << 22;
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("through infinity")
            << QList<QPointF>{{5.5, 5.5}, {15.5, 5.5}, {inf, 5.5}, {25.5, 5.5}, {35.5, 5.5}} << 22;
    }
    void polylinesAreThinAndUnbroken() {
        QFETCH(QList<QPointF>, points);
        QFETCH(int, pixels);
        auto surface = PixelSurface();
        surface->Clear();
        surface->DrawPolyline({points.begin(), points.end()}, QColor(kRed));
        const QImage& picture = surface->Picture();
        QCOMPARE(CountOf(picture, kRed), pixels);
        // Every pixel drawn touches another (8 ways), and each end point's pixel is drawn.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) != kRed) continue;
                int neighbours = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && picture.valid(x + dx, y + dy) &&
                            picture.pixel(x + dx, y + dy) == kRed)
                            ++neighbours;
                QVERIFY2(neighbours > 0, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        for (QPointF p : {points.front(), points.back()})
            QCOMPARE(picture.pixel(int(p.x()), int(p.y())), kRed);
    }

    // The picture lies unscaled at the top-left corner over the field; a clear brings it back
    // and takes every line away.
    void clearRestoresTheBackground() {
        auto surface = PixelSurface();
        surface->SetBackground(BluePicture, QColor(kGreen));
        surface->Clear();
        const QImage background = surface->Picture();
        QCOMPARE(background.size(), QSize(100, 50));
        QCOMPARE(CountOf(background, kBlue), 60 * 30);
        QCOMPARE(CountOf(background, kGreen), 100 * 50 - 60 * 30);

        surface->DrawLine({0, 10}, {99, 10}, QPen(QColor(kRed), 1));
        QCOMPARE(CountOf(surface->Picture(), kRed), 100);
        surface->Clear();
        QCOMPARE(surface->Picture(), background);
    }

    // Without a field colour the surface shows the window colour beyond its picture; a line
    // drawn before any clear lands on the background.
    void fieldDefaultsToTheWindowColour() {
        auto surface = PixelSurface();
        surface->SetBackground(BluePicture);
        surface->DrawLine({0, 40}, {99, 40}, QPen(QColor(kRed), 1));
        const QImage& picture = surface->Picture();
        QCOMPARE(picture.pixel(10, 10), kBlue);
        QCOMPARE(picture.pixel(80, 10), surface->palette().color(QPalette::Window).rgb());
        QCOMPARE(picture.pixel(80, 40), kRed);
    }

    // A picture laid out for the surface's size is asked for again when the size changes, and
    // what was drawn stays over it.
    void resizeAsksForThePictureAgain() {
        QList<QSize> asked;
        auto surface = PixelSurface();
        surface->SetBackground([&asked](QSize size) {
            asked << size;
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(kBlue);
            return picture;
        });
        surface->Clear();
        surface->Clear();
        QCOMPARE(asked, QList<QSize>{QSize(100, 50)});
        surface->DrawLine({0, 10}, {99, 10}, QPen(QColor(kRed), 1));

        const QSize bigger(120, 60);
        surface->resize(bigger);
        QResizeEvent resize(bigger, QSize(100, 50));
        QCoreApplication::sendEvent(surface.get(), &resize);
        QCOMPARE(asked, (QList<QSize>{QSize(100, 50), bigger}));
        QCOMPARE(surface->Picture().size(), bigger);
        QCOMPARE(CountOf(surface->Picture(), kRed), 100);
        QCOMPARE(CountOf(surface->Picture(), kBlue), 120 * 60 - 100);
    }

    // A surface whose scale follows its own model draws and maps in it.
    void anOverriddenScaleRulesDrawingAndMapping() {
        FollowingSurface surface;
        surface.resize(200, 100);
        QCOMPARE(surface.ToPixels({20, 0}), QPointF(100, 50));
        surface.model = {0, 0, 200, 100};
        QCOMPARE(surface.ToPixels({20, 0}), QPointF(20, 0));
        QPointF at;
        surface.setMouseTracking(true);
        surface.mouseMove = [&at](int, QPointF p) { at = p; };
        MouseTo(&surface, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {50, 25});
        QCOMPARE(at, QPointF(50, 25));
        surface.Clear();
        surface.DrawLine({0, 60}, {199, 60}, QPen(QColor(kRed), 1));
        QCOMPARE(surface.Picture().pixel(100, 60), kRed);
    }

    // The handlers get the pointer in user units and the button argument the style names.
    void mouseButtons_data() {
        QTest::addColumn<bool>("buttonSum");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("button");   // Qt::MouseButton of the event
        QTest::addColumn<int>("buttons");  // Qt::MouseButtons held after it
        QTest::addColumn<int>("reported");
        const int press = QEvent::MouseButtonPress, move = QEvent::MouseMove,
                  release = QEvent::MouseButtonRelease;
        const int left = Qt::LeftButton, right = Qt::RightButton, middle = Qt::MiddleButton;
        QTest::newRow("single: left press") << false << press << left << left << kLeftButton;
        QTest::newRow("single: right press, left held")
            << false << press << right << (left | right) << kRightButton;
        QTest::newRow("single: move, left held") << false << move << 0 << left << kLeftButton;
        QTest::newRow("single: move, two held")
            << false << move << 0 << (left | right) << kOtherButtons;
        QTest::newRow("single: move, none") << false << move << 0 << 0 << kNoButton;
        QTest::newRow("single: left release") << false << release << left << 0 << kLeftButton;
        QTest::newRow("sum: left press, middle held")
            << true << press << left << (left | middle) << 5;
        QTest::newRow("sum: move, right held") << true << move << 0 << right << kRightButton;
        QTest::newRow("sum: release counts the released button")
            << true << release << right << left << 3;
    }
    void mouseButtons() {
        QFETCH(bool, buttonSum);
        QFETCH(int, type);
        QFETCH(int, button);
        QFETCH(int, buttons);
        QFETCH(int, reported);
        ScaledSurface surface(nullptr, {.buttonSum = buttonSum});
        surface.resize(400, 100);
        surface.SetScale({0, 1, 200, -2});
        surface.setMouseTracking(true);  // moves with no button held arrive too
        int got = -1;
        QPointF at;
        auto record = [&got, &at](int b, QPointF p) {
            got = b;
            at = p;
        };
        surface.mouseDown = surface.mouseMove = surface.mouseUp = record;
        MouseTo(&surface, QEvent::Type(type), Qt::MouseButton(button), Qt::MouseButtons(buttons),
                {100, 25});
        QCOMPARE(got, reported);
        QCOMPARE(at, QPointF(50, 0.5));
    }
};

QTEST_MAIN(ScaledSurfaceTest)
#include "scaled_surface_test.moc"
