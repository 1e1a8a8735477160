/*
 * Turns user points into pixels, cuts the lines between them and paints them onto a kept image,
 * which paintEvent merely copies to the screen. That image is made by whichever comes first, a
 * clear, a draw, a paint or a resize, and ClearCanvas sizes it and lays the background. Mouse
 * positions go the opposite way, from pixels to user units, before a handler gets them. A change
 * of scale affects later drawing and mouse reports, not what is already on the image.
 */
#include "platform/scaled_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/segment_clip.h"

namespace {
// A negative extent needs no special case: with edge 10, extent -20 and 200 pixels, the value 0
// gives -10 / -20 * 200 = 100.
double ToPixelAxis(double value, double edge, double extent, int pixels, bool fractionOfExtent) {
    if (extent == 0) return 0;
    return fractionOfExtent ? (value - edge) / extent * pixels : (value - edge) * pixels / extent;
}
}  // namespace

QPointF UserToPixels(const UserScale& scale, QSize pixels, const SurfaceStyle& style,
                     QPointF user) {
    return {
        ToPixelAxis(user.x(), scale.left, scale.width, pixels.width(), style.fractionOfExtent),
        ToPixelAxis(user.y(), scale.top, scale.height, pixels.height(), style.fractionOfExtent)};
}

// The floor of 1 keeps the division defined while the surface has no width or height.
QPointF PixelsToUser(const UserScale& scale, QSize pixels, QPointF pixel) {
    return {scale.left + pixel.x() * scale.width / std::max(1, pixels.width()),
            scale.top + pixel.y() * scale.height / std::max(1, pixels.height())};
}

ScaledSurface::ScaledSurface(QWidget* parent, SurfaceStyle style) : QWidget(parent), style_(style) {
    // Qt then skips erasing the widget before a paint, which works because the canvas covers the
    // whole surface.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScaledSurface::SetHorizontalScale(double left, double width) {
    scale_.left = left;
    scale_.width = width;
}

void ScaledSurface::SetVerticalScale(double top, double height) {
    scale_.top = top;
    scale_.height = height;
}

QPointF ScaledSurface::ToPixels(QPointF user) const {
    return UserToPixels(Scale(), size(), style_, user);
}

QPointF ScaledSurface::ToUser(QPointF pixel) const { return PixelsToUser(Scale(), size(), pixel); }

std::optional<QLineF> ScaledSurface::PixelSegment(QPointF from, QPointF to) const {
    QPointF a = ToPixels(from);
    QPointF b = ToPixels(to);
    const int m = style_.clipMargin;
    // A zoomed trace runs off the surface: what crosses it is drawn up to the edge.
    if (!ClipSegment(a, b, QRectF(-m, -m, width() + 2 * m, height() + 2 * m))) return std::nullopt;
    return QLineF(a, b);
}

void ScaledSurface::SetBackground(PictureFor picture, QColor field) {
    picture_ = std::move(picture);
    field_ = field;
    // Dropping the kept picture makes Background() ask the new function; the canvas shows the old
    // one until it is next cleared.
    background_ = QImage();
}

const QImage& ScaledSurface::Background() {
    if (picture_ && (background_.isNull() || backgroundFor_ != size())) {
        background_ = picture_(size());
        backgroundFor_ = size();
    }
    return background_;
}

void ScaledSurface::ClearCanvas() {
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    // The field shows wherever the picture is missing, transparent or smaller than the surface.
    canvas_.fill(field_.isValid() ? field_ : palette().color(QPalette::Window));
    QPainter(&canvas_).drawImage(0, 0, Background());
}

void ScaledSurface::Clear() {
    ClearCanvas();
    update();
}

void ScaledSurface::DrawLine(QPointF from, QPointF to, const QPen& pen) {
    if (canvas_.isNull()) ClearCanvas();
    const std::optional<QLineF> segment = PixelSegment(from, to);
    if (!segment) return;
    QPainter painter(&canvas_);
    painter.setPen(pen);
    painter.drawLine(*segment);
    update();
}

// A point that is not finite leaves a gap: the segments touching it are skipped and the others are
// still drawn.
void ScaledSurface::DrawSegments(const std::vector<QPointF>& points, const QPen& pen) {
    if (points.size() < 2) return;
    if (canvas_.isNull()) ClearCanvas();
    QPainter painter(&canvas_);
    painter.setPen(pen);
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (const std::optional<QLineF> segment = PixelSegment(points[i], points[i + 1]))
            painter.drawLine(*segment);
    update();
}

void ScaledSurface::DrawPolyline(const std::vector<QPointF>& points, QColor colour) {
    if (points.size() < 2) return;
    if (canvas_.isNull()) ClearCanvas();
    const QRgb rgb = colour.rgb();
    const int w = canvas_.width(), h = canvas_.height();
    // Straight into the picture's rows: a thin line of many segments, several traces of them,
    // costs little more than the pixels it sets.
    const auto plot = [&](int x, int y) {
        // The clip margin lets ends lie just outside the canvas, so each pixel is tested before it
        // is written. The cast relies on the canvas being Format_RGB32, whose pixels are laid out
        // as QRgb.
        if (x >= 0 && y >= 0 && x < w && y < h)
            reinterpret_cast<QRgb*>(canvas_.scanLine(y))[x] = rgb;
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const std::optional<QLineF> segment = PixelSegment(points[i], points[i + 1]);
        if (!segment || !std::isfinite(segment->x1()) || !std::isfinite(segment->y1()) ||
            !std::isfinite(segment->x2()) || !std::isfinite(segment->y2()))
            continue;
        // The pixels whose centres the segment passes nearest, one per step along its longer axis.
        int x0 = int(std::floor(segment->x1())), y0 = int(std::floor(segment->y1()));
        const int x1 = int(std::floor(segment->x2())), y1 = int(std::floor(segment->y2()));
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // Bresenham's line with dy held negative, so one error term serves every direction. From
        // (0,0) to (4,2) it starts at 4 - 2 = 2 and sets (0,0), (1,1), (2,1), (3,2) and (4,2).
        int error = dx + dy;
        for (;;) {
            plot(x0, y0);
            // Tested after plotting, so a segment within a single pixel still sets that pixel.
            if (x0 == x1 && y0 == y1) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
    update();
}

void ScaledSurface::paintEvent(QPaintEvent*) {
    if (canvas_.isNull()) ClearCanvas();
    QPainter(this).drawImage(0, 0, canvas_);
}

void ScaledSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (canvas_.size() == size()) return;
    // What was drawn stays, over the background laid out for the new size.
    const QImage drawn = canvas_;
    ClearCanvas();
    // The old canvas is opaque and goes back unscaled at the top left, so the new background shows
    // just beyond its edges: growing from 100 to 150 wide, in columns 100 to 149.
    if (!drawn.isNull()) QPainter(&canvas_).drawImage(0, 0, drawn);
}

void ScaledSurface::Report(const MouseHandler& handler, int button, QPointF pixel) const {
    if (handler) handler(button, ToUser(pixel));
}

void ScaledSurface::mousePressEvent(QMouseEvent* event) {
    // Stored before the handler runs, so that the handler can already ask PressModifiers().
    pressModifiers_ = event->modifiers();
    Report(mouseDown,
           style_.buttonSum ? ButtonSum(event->buttons()) : SingleButton(event->button()),
           event->position());
}

void ScaledSurface::mouseMoveEvent(QMouseEvent* event) {
    Report(mouseMove,
           style_.buttonSum ? ButtonSum(event->buttons()) : SingleButton(event->buttons()),
           event->position());
}

void ScaledSurface::mouseReleaseEvent(QMouseEvent* event) {
    Report(mouseUp,
           style_.buttonSum ? ButtonSum(event->button() | event->buttons())
                            : SingleButton(event->button()),
           event->position());
}
