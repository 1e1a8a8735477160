#include "position_loop/plot_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/mouse_buttons.h"
#include "platform/plot_background.h"
#include "platform/segment_clip.h"

namespace {
// A line control: a one-pixel line, horizontal or vertical, that lets the mouse through.
class LineControl : public QWidget {
  public:
    explicit LineControl(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
    }
};
}  // namespace

PlotSurface::PlotSurface(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (size_t i = 0; i < lines_.size(); ++i) {
        lines_[i] = new LineControl(this);
        lines_[i]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        lines_[i]->setAccessibleName(QStringLiteral("Frame line %1").arg(i));
    }
}

void PlotSurface::SetHorizontalScale(float left, float width) {
    if (width == 0 || !std::isfinite(left) || !std::isfinite(width)) return;
    scaleLeft_ = left;
    scaleWidth_ = width;
}

void PlotSurface::SetVerticalScale(float top, float height) {
    if (height == 0 || !std::isfinite(top) || !std::isfinite(height)) return;
    scaleTop_ = top;
    scaleHeight_ = height;
}

QPointF PlotSurface::ToPixel(QPointF plot) const {
    return {(plot.x() - scaleLeft_) / scaleWidth_ * width(),
            (plot.y() - scaleTop_) / scaleHeight_ * height()};
}

QPointF PlotSurface::ToPlot(QPointF pixel) const {
    return {scaleLeft_ + pixel.x() * scaleWidth_ / std::max(1, width()),
            scaleTop_ + pixel.y() * scaleHeight_ / std::max(1, height())};
}

void PlotSurface::Cls() {
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    canvas_.fill(palette().color(QPalette::Window));
    QPainter painter(&canvas_);
    DrawPlotBackground(painter, kPlotPictureSize);
    update();
}

void PlotSurface::DrawLine(float x1, float y1, float x2, float y2, const QColor& colour) {
    if (canvas_.isNull()) Cls();
    QPointF a = ToPixel({x1, y1});
    QPointF b = ToPixel({x2, y2});
    // A zoomed trace runs off the surface: draw what crosses it, up to the edge.
    if (!ClipSegment(a, b, QRectF(-1, -1, width() + 2, height() + 2))) return;
    QPainter painter(&canvas_);
    painter.setPen(QPen(colour, 1));
    painter.drawLine(a, b);
    update();
}

void PlotSurface::PlaceLine(int index, float x1, float y1, float x2, float y2) {
    if (index < 0 || index >= int(lines_.size())) return;
    // Lines on the far edges stay on the last pixel row or column, where they can be seen.
    auto pixel = [this](float x, float y) {
        const QPointF p = ToPixel({x, y});
        return QPoint(std::clamp(int(std::floor(p.x())), 0, std::max(0, width() - 1)),
                      std::clamp(int(std::floor(p.y())), 0, std::max(0, height() - 1)));
    };
    const QPoint a = pixel(x1, y1);
    const QPoint b = pixel(x2, y2);
    lines_[size_t(index)]->setGeometry(QRect(a, b).normalized());
    lines_[size_t(index)]->show();
}

void PlotSurface::paintEvent(QPaintEvent*) {
    if (canvas_.isNull()) Cls();
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}

void PlotSurface::resizeEvent(QResizeEvent*) {
    if (canvas_.size() != size()) {
        const QImage old = canvas_;
        Cls();
        if (!old.isNull()) QPainter(&canvas_).drawImage(0, 0, old);
    }
}

void PlotSurface::mousePressEvent(QMouseEvent* event) {
    if (mouseDown) mouseDown(SingleButton(event->button()), ToPlot(event->position()));
}

void PlotSurface::mouseMoveEvent(QMouseEvent* event) {
    if (mouseMove) mouseMove(SingleButton(event->buttons()), ToPlot(event->position()));
}

void PlotSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (mouseUp) mouseUp(SingleButton(event->button()), ToPlot(event->position()));
}
