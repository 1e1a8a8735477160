#include "scope/scope_plot.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/mouse_buttons.h"
#include "platform/segment_clip.h"

namespace {
constexpr int kGridWidth = 719;
constexpr int kGridHeight = 400;
const QColor kGridColor(0x3E, 0x53, 0x41);
const QColor kTopRowColor(0x80, 0x80, 0x80);
}  // namespace

QImage ScopeGridPicture() {
    QImage picture(kGridWidth, kGridHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int x = 19; x < kGridWidth; x += 20)
        for (int y = 0; y < kGridHeight; ++y) picture.setPixelColor(x, y, kGridColor);
    for (int y = 20; y < kGridHeight; y += 20)
        for (int x = 0; x < kGridWidth; ++x) picture.setPixelColor(x, y, kGridColor);
    for (int x = 0; x < kGridWidth; ++x) picture.setPixelColor(x, 0, kTopRowColor);
    return picture;
}

ScopePlot::ScopePlot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void ScopePlot::SetHorizontalScale(double left, double width) {
    left_ = left;
    width_ = width;
}

void ScopePlot::SetVerticalScale(double top, double height) {
    top_ = top;
    height_ = height;
}

QPointF ScopePlot::ToScale(QPointF pixel) const {
    const double w = std::max(1, width()), h = std::max(1, height());
    return {left_ + pixel.x() * width_ / w, top_ + pixel.y() * height_ / h};
}

QPointF ScopePlot::ToPixels(QPointF point) const {
    const double x = width_ != 0 ? (point.x() - left_) * width() / width_ : 0;
    const double y = height_ != 0 ? (point.y() - top_) * height() / height_ : 0;
    return {x, y};
}

void ScopePlot::Clear() {
    if (image_.size() != size()) image_ = QImage(size(), QImage::Format_RGB32);
    image_.fill(Qt::black);
    QPainter painter(&image_);
    painter.drawImage(0, 0, ScopeGridPicture());
    update();
}

void ScopePlot::DrawLine(QPointF from, QPointF to, const QColor& color) {
    QPointF a = ToPixels(from), b = ToPixels(to);
    if (!ClipSegment(a, b, QRectF(-2, -2, width() + 4, height() + 4))) return;
    QPainter painter(&image_);
    painter.setPen(QPen(color, 0));
    painter.drawLine(a, b);
    update();
}

void ScopePlot::MoveRectangle(const std::array<QLineF, 4>& lines) {
    Line1 = lines;
    rectangleShown_ = true;
    update();
}

void ScopePlot::ParkRectangle() {
    const double right = left_ + width_, bottom = top_ + height_;
    Line1[0] = QLineF(left_, bottom, left_, top_);
    Line1[1] = QLineF(left_, top_, right, top_);
    Line1[2] = QLineF(right, top_, right, bottom);
    Line1[3] = QLineF(left_, bottom, right, bottom);
    rectangleShown_ = false;
    update();
}

void ScopePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull())
        painter.drawImage(0, 0, ScopeGridPicture());
    else
        painter.drawImage(0, 0, image_);
    if (!rectangleShown_) return;
    painter.setPen(QPen(Qt::white, 0));
    for (const QLineF& line : Line1) {
        QPointF a = ToPixels(line.p1()), b = ToPixels(line.p2());
        if (ClipSegment(a, b, QRectF(-2, -2, width() + 4, height() + 4))) painter.drawLine(a, b);
    }
}

void ScopePlot::Report(const std::function<void(int, float, float)>& handler, int buttons,
                       QPointF position) {
    if (!handler) return;
    const QPointF point = ToScale(position);
    handler(buttons, float(point.x()), float(point.y()));
}

void ScopePlot::mousePressEvent(QMouseEvent* event) {
    Report(MouseDown, ButtonSum(event->buttons()), event->position());
}

void ScopePlot::mouseMoveEvent(QMouseEvent* event) {
    Report(MouseMove, ButtonSum(event->buttons()), event->position());
}

void ScopePlot::mouseReleaseEvent(QMouseEvent* event) {
    Report(MouseUp, ButtonSum(event->button() | event->buttons()), event->position());
}

void ScopePlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (image_.size() != size()) Clear();
}
