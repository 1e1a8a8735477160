/*
 * Shows the scope's picture in two layers: the base class paints its surface, then the zoom
 * rectangle is drawn over it from Line1. The rectangle is therefore not part of the drawing, and
 * moving or parking it takes only a repaint. Line1 stays in the user scale and is converted to
 * pixels at each paint.
 */
#include "scope/scope_plot.h"

#include <QPainter>

namespace {
constexpr int kGridWidth = 719;
constexpr int kGridHeight = 400;
const QColor kGridColor(0x3E, 0x53, 0x41);
const QColor kTopRowColor(0x80, 0x80, 0x80);

constexpr SurfaceStyle kScopePlotStyle{.clipMargin = 2, .buttonSum = true};

// The scope window's handlers take the pointer in single precision.
void Call(const std::function<void(int, float, float)>& handler, int buttons, QPointF at) {
    // Calling an empty std::function throws, so events without a handler are dropped here.
    if (handler) handler(buttons, float(at.x()), float(at.y()));
}
}  // namespace

QImage ScopeGridPicture() {
    QImage picture(kGridWidth, kGridHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // Columns fall at x = 19, 39 and so on up to 699, rows at y = 20 up to 380.
    for (int x = 19; x < kGridWidth; x += 20)
        for (int y = 0; y < kGridHeight; ++y) picture.setPixelColor(x, y, kGridColor);
    for (int y = 20; y < kGridHeight; y += 20)
        for (int x = 0; x < kGridWidth; ++x) picture.setPixelColor(x, y, kGridColor);
    // Drawn last, so that it also covers the top pixel of the grid columns.
    for (int x = 0; x < kGridWidth; ++x) picture.setPixelColor(x, 0, kTopRowColor);
    return picture;
}

ScopePlot::ScopePlot(QWidget* parent) : ScaledSurface(parent, kScopePlotStyle) {
    setMouseTracking(false);
    SetBackground([](QSize) { return ScopeGridPicture(); }, Qt::black);
    SetScale({0, 0, 9015, 6000});  // the design's 1/1440 inch, until a trace
    // The lambdas look up the handlers when an event arrives, so these can be assigned after
    // construction.
    mouseDown = [this](int buttons, QPointF at) { Call(MouseDown, buttons, at); };
    mouseMove = [this](int buttons, QPointF at) { Call(MouseMove, buttons, at); };
    mouseUp = [this](int buttons, QPointF at) { Call(MouseUp, buttons, at); };
}

void ScopePlot::DrawLine(QPointF from, QPointF to, const QColor& color) {
    DrawLine(from, to, QPen(color, 0));
}

void ScopePlot::MoveRectangle(const std::array<QLineF, 4>& lines) {
    Line1 = lines;
    rectangleShown_ = true;
    update();
}

void ScopePlot::ParkRectangle() {
    const UserScale s = Scale();
    // With a negative height the sum gives the lower edge: top 100 and height -200 make bottom
    // -100.
    const double right = s.left + s.width, bottom = s.top + s.height;
    Line1[0] = QLineF(s.left, bottom, s.left, s.top);
    Line1[1] = QLineF(s.left, s.top, right, s.top);
    Line1[2] = QLineF(right, s.top, right, bottom);
    Line1[3] = QLineF(s.left, bottom, right, bottom);
    rectangleShown_ = false;
    update();
}

void ScopePlot::paintEvent(QPaintEvent* event) {
    ScaledSurface::paintEvent(event);
    if (!rectangleShown_) return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 0));
    // An edge for which PixelSegment yields no segment is skipped.
    for (const QLineF& line : Line1)
        if (const std::optional<QLineF> segment = PixelSegment(line.p1(), line.p2()))
            painter.drawLine(*segment);
}
