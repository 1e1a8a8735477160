#include "current_loop/step_plot.h"

#include <QPen>

#include "platform/plot_background.h"

namespace {
const QColor kTrace(0x1C, 0xF9, 0x69);
const QColor kDragBox(0x17, 0x20, 0x03);
const QColor kZeroLine(0x27, 0x14, 0x64);
const QColor kStepLine(0xF3, 0x51, 0x21);
const QColor kReference(0xA0, 0xA0, 0xA0);

// Lines are cut well outside the surface, where the round ends of the wide trace pen lie.
constexpr SurfaceStyle kStepPlotStyle{.clipMargin = 8};
}  // namespace

StepPlot::StepPlot(QWidget* parent) : ScaledSurface(parent, kStepPlotStyle) {
    setMouseTracking(true);  // a move with no button held ends the drag rectangle
    setCursor(Qt::CrossCursor);
    SetBackground(PlotBackgroundPicture);
    ResetToFullView(views, HalfRangeOf(0));
    mouseDown = [this](int button, QPointF at) {
        if (MouseAllowed()) StepPlotMouseDown(views, drag, button, float(at.x()), float(at.y()));
    };
    mouseMove = [this](int button, QPointF at) {
        if (MouseAllowed()) StepPlotMouseMove(drag, button, float(at.x()), float(at.y()));
    };
    mouseUp = [this](int button, QPointF at) {
        if (MouseAllowed()) StepPlotMouseUp(views, drag, button, float(at.x()), float(at.y()));
    };
}

UserScale StepPlot::Scale() const {
    return {double(views.Left()), double(views.Top()), double(views.Width()),
            double(views.Height())};
}

void StepPlot::Redraw(const std::array<float, kStepSamples>& response, float stepAmps) {
    Clear();
    const int traceWidth = traceWidth_;
    traceWidth_ = 2;
    // A view without extent has nothing to show (no step test yet).
    if (views.Width() == 0 || views.Height() == 0) return;

    if (reference) {
        const StepSegmentRange behind =
            StepTraceSegments(views.Left(), views.Width(), int(reference->size()));
        const std::vector<float>& r = *reference;
        for (int i = behind.first; i < behind.end; ++i)
            DrawLine(QPointF(i, r[size_t(i)]), QPointF(i + 1, r[size_t(i + 1)]),
                     QPen(kReference, 1));
    }
    const QPen trace(kTrace, traceWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const StepSegmentRange segments =
        StepTraceSegments(views.Left(), views.Width(), int(response.size()));
    for (int i = segments.first; i < segments.end; ++i)
        DrawLine(QPointF(i, response[size_t(i)]), QPointF(i + 1, response[size_t(i + 1)]), trace);

    if (drag.Dragging) {
        const QPen dotted(kDragBox, 1, Qt::DotLine);
        const QPointF a(drag.DragStartX, drag.DragStartY), b(drag.DragEndX, drag.DragEndY);
        DrawLine(a, QPointF(b.x(), a.y()), dotted);
        DrawLine(QPointF(b.x(), a.y()), b, dotted);
        DrawLine(b, QPointF(a.x(), b.y()), dotted);
        DrawLine(QPointF(a.x(), b.y()), a, dotted);
    }

    const double left = views.Left(), right = left + views.Width();
    DrawLine(QPointF(left, 0), QPointF(right, 0), QPen(kZeroLine, 1));
    DrawLine(QPointF(left, stepAmps), QPointF(right, stepAmps), QPen(kStepLine, 1));
}
