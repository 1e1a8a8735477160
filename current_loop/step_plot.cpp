#include "current_loop/step_plot.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/mouse_buttons.h"
#include "platform/plot_background.h"
#include "platform/segment_clip.h"

namespace {
const QColor kTrace(0x1C, 0xF9, 0x69);
const QColor kDragBox(0x17, 0x20, 0x03);
const QColor kZeroLine(0x27, 0x14, 0x64);
const QColor kStepLine(0xF3, 0x51, 0x21);

// Maps plot units to surface pixels for one view.
struct Mapping {
    double left, top, width, height, pixelsX, pixelsY;
    QPointF operator()(double x, double y) const {
        return {(x - left) * pixelsX / width, (y - top) * pixelsY / height};
    }
};

Mapping MappingOf(const StepViews& views, QSize size) {
    return {double(views.Left()),   double(views.Top()),  double(views.Width()),
            double(views.Height()), double(size.width()), double(size.height())};
}

void DrawClipped(QPainter& painter, QPointF a, QPointF b, QSize size) {
    const QRectF bounds(-8, -8, size.width() + 16, size.height() + 16);
    if (ClipSegment(a, b, bounds)) painter.drawLine(a, b);
}
}  // namespace

void DrawStepPlot(QPainter& painter, QSize size, const StepPlotScene& scene) {
    DrawPlotBackground(painter, size);
    const StepViews& views = *scene.views;
    // A view without extent has nothing to show (no step test yet).
    if (views.Width() == 0 || views.Height() == 0) return;
    const Mapping map = MappingOf(views, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);

    const auto& r = *scene.response;
    QPen trace(kTrace, scene.traceWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(trace);
    const StepSegmentRange segments = StepTraceSegments(views.Left(), views.Width(), int(r.size()));
    for (int i = segments.first; i < segments.end; ++i)
        DrawClipped(painter, map(i, r[i]), map(i + 1, r[i + 1]), size);

    if (scene.drag && scene.drag->Dragging) {
        const StepDrag& d = *scene.drag;
        painter.setPen(QPen(kDragBox, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const QPointF a = map(d.DragStartX, d.DragStartY), b = map(d.DragEndX, d.DragEndY);
        DrawClipped(painter, a, QPointF(b.x(), a.y()), size);
        DrawClipped(painter, QPointF(b.x(), a.y()), b, size);
        DrawClipped(painter, b, QPointF(a.x(), b.y()), size);
        DrawClipped(painter, QPointF(a.x(), b.y()), a, size);
    }

    const double left = views.Left(), right = left + views.Width();
    painter.setPen(QPen(kZeroLine, 1));
    DrawClipped(painter, map(left, 0), map(right, 0), size);
    painter.setPen(QPen(kStepLine, 1));
    DrawClipped(painter, map(left, scene.stepAmps), map(right, scene.stepAmps), size);
    painter.restore();
}

StepPlot::StepPlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // a move with no button held ends the drag rectangle
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    ResetToFullView(views, HalfRangeOf(0));
}

void StepPlot::Redraw(const std::array<float, kStepSamples>& response, float stepAmps) {
    if (surface_.size() != size()) surface_ = QImage(size(), QImage::Format_RGB32);
    QPainter painter(&surface_);
    StepPlotScene scene;
    scene.response = &response;
    scene.stepAmps = stepAmps;
    scene.views = &views;
    scene.drag = &drag;
    scene.traceWidth = traceWidth_;
    DrawStepPlot(painter, surface_.size(), scene);
    traceWidth_ = 2;
    update();
}

QPointF StepPlot::ToPlotUnits(QPointF pixel) const {
    const double w = std::max(1, width()), h = std::max(1, height());
    return {views.Left() + pixel.x() * views.Width() / w,
            views.Top() + pixel.y() * views.Height() / h};
}

QPointF StepPlot::ToPixels(QPointF plot) const {
    return MappingOf(views, size())(plot.x(), plot.y());
}

void StepPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (surface_.size() != size()) {
        // Nothing drawn yet: the surface shows its picture.
        surface_ = QImage(size(), QImage::Format_RGB32);
        QPainter background(&surface_);
        DrawPlotBackground(background, size());
    }
    painter.drawImage(0, 0, surface_);
}

void StepPlot::mousePressEvent(QMouseEvent* event) {
    if (!MouseAllowed()) return;
    const QPointF p = ToPlotUnits(event->position());
    StepPlotMouseDown(views, drag, SingleButton(event->button()), float(p.x()), float(p.y()));
}

void StepPlot::mouseMoveEvent(QMouseEvent* event) {
    if (!MouseAllowed()) return;
    const QPointF p = ToPlotUnits(event->position());
    StepPlotMouseMove(drag, SingleButton(event->buttons()), float(p.x()), float(p.y()));
}

void StepPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (!MouseAllowed()) return;
    const QPointF p = ToPlotUnits(event->position());
    StepPlotMouseUp(views, drag, SingleButton(event->button()), float(p.x()), float(p.y()));
}
