/*
 * Draws the step response, kept traces and drag box on a scaled surface, all through the view that
 * Scale reports. Mouse handlers change only the views and the drag state, so their effect shows at
 * the next Redraw. Redraw clears the surface and paints back to front, widening the full view for
 * the overlays first. FittedViews computes a separate view, which DrawnInView can swap in for a
 * while before restoring the old one.
 */
#include "current_loop/step_plot.h"

#include <QPen>
#include <algorithm>
#include <cmath>

#include "platform/picture_frame.h"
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

// The views carry a negative height, so amperes grow upwards from the bottom edge.
UserScale StepPlot::Scale() const {
    return {double(views.Left()), double(views.Top()), double(views.Width()),
            double(views.Height())};
}

QColor StepPlot::TraceColour() { return kTrace; }
QColor StepPlot::StepLineColour() { return kStepLine; }
QColor StepPlot::ReferenceColour() { return kReference; }

void StepPlot::DrawKeptTrace(const std::vector<float>& values, const QColor& colour) {
    // Segment i joins samples i and i + 1, so the range must end before the last sample's index.
    const StepSegmentRange segments =
        StepTraceSegments(views.Left(), views.Width(), int(values.size()));
    std::vector<QPointF> points;
    for (int i = segments.first; i < segments.end; ++i) {
        // Only the first segment adds its start point, the others just their end: segments 3 and 4
        // give points 3, 4 and 5.
        if (points.empty()) points.emplace_back(i, values[size_t(i)]);
        points.emplace_back(i + 1, values[size_t(i + 1)]);
    }
    DrawPolyline(points, colour);
}

namespace {
// The largest magnitude of the overlays' current samples, in amperes.
float OverlayPeak(const std::vector<TraceOverlay>& overlays) {
    // Stays 0 without finite samples. An infinite one is skipped because it would make the view's
    // height infinite.
    float peak = 0;
    for (const TraceOverlay& overlay : overlays)
        for (float v : ChannelValuesIn(overlay.trace, ChannelRole::Current, "A"))
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    return peak;
}
}  // namespace

void StepPlot::WidenForOverlays() {
    const float peak = OverlayPeak(overlays);
    // A little room above the peak, as the fixed view leaves above the step.
    const float half = peak * 1.1f;
    // Widens but never narrows, so calling it on every redraw is harmless. A peak of 10 A gives a
    // top of 11 and a height of -22, down to -11.
    if (half <= views.ViewTop[0]) return;
    views.ViewTop[0] = half;
    views.ViewHeight[0] = -2 * half;
}

StepViews StepPlot::FittedViews(const std::array<float, kStepSamples>& response,
                                float stepAmps) const {
    // Starting from zero and the step keeps both lines in the picture, also for a negative step.
    float low = std::min(0.0f, stepAmps), high = std::max(0.0f, stepAmps);
    const auto takeIn = [&](const std::vector<float>& values) {
        for (float v : values)
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    };
    takeIn({response.begin(), response.end()});
    if (reference) takeIn(*reference);
    for (const TraceOverlay& overlay : overlays)
        takeIn(ChannelValuesIn(overlay.trace, ChannelRole::Current, "A"));
    const float span = high - low;
    // A response from 0 to 10 A gets 0.8 A of room at each end: top 10.8, height -11.6. When
    // everything is zero, the fixed 0.2 keeps the height from being 0, which Redraw would take as
    // nothing to show.
    const float room = span > 0 ? span * 0.08f : 0.2f;
    StepViews fitted;
    // Sets up the rest of the view; the vertical extent of level 0 is replaced just below.
    ResetToFullView(fitted, 1);
    fitted.ViewTop[0] = high + room;
    fitted.ViewHeight[0] = -(span + 2 * room);
    return fitted;
}

void StepPlot::DrawnInView(const StepViews& shown, const std::array<float, kStepSamples>& response,
                           float stepAmps, const std::function<void()>& use) {
    // The whole of `views` is kept, since Redraw may also widen level 0 of the view swapped in.
    const StepViews kept = views;
    const int keptWidth = traceWidth_;
    views = shown;
    // Redraw takes its pen width from here, so the picture gets the wide trace even before any
    // earlier redraw.
    traceWidth_ = 2;
    Redraw(response, stepAmps);
    use();
    views = kept;
    traceWidth_ = keptWidth;
    Redraw(response, stepAmps);
}

// Leaves traceWidth_ alone, so the first Redraw afterwards still has the thin pen.
void StepPlot::DrawOverlaysAlone() {
    Clear();
    if (overlays.empty()) return;
    WidenForOverlays();
    for (size_t i = 0; i < overlays.size(); ++i)
        DrawKeptTrace(ChannelValuesIn(overlays[i].trace, ChannelRole::Current, "A"),
                      OverlayColour(int(i), false));
}

void StepPlot::Redraw(const std::array<float, kStepSamples>& response, float stepAmps) {
    Clear();
    WidenForOverlays();
    // Taken before it is set to 2, and ahead of the return below: a redraw with an empty view uses
    // up the thin pen too.
    const int traceWidth = traceWidth_;
    traceWidth_ = 2;
    // A view without extent has nothing to show (no step test yet).
    if (views.Width() == 0 || views.Height() == 0) return;

    for (size_t i = 0; i < overlays.size(); ++i)
        DrawKeptTrace(ChannelValuesIn(overlays[i].trace, ChannelRole::Current, "A"),
                      OverlayColour(int(i), false));
    if (reference) DrawKeptTrace(*reference, kReference);
    const QPen trace(kTrace, traceWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const StepSegmentRange segments =
        StepTraceSegments(views.Left(), views.Width(), int(response.size()));
    for (int i = segments.first; i < segments.end; ++i)
        DrawLine(QPointF(i, response[size_t(i)]), QPointF(i + 1, response[size_t(i + 1)]), trace);

    if (drag.Dragging) {
        const QPen dotted(kDragBox, 1, Qt::DotLine);
        // Two opposite corners, in whichever direction the drag went; the four sides follow from
        // them.
        const QPointF a(drag.DragStartX, drag.DragStartY), b(drag.DragEndX, drag.DragEndY);
        DrawLine(a, QPointF(b.x(), a.y()), dotted);
        DrawLine(QPointF(b.x(), a.y()), b, dotted);
        DrawLine(b, QPointF(a.x(), b.y()), dotted);
        DrawLine(QPointF(a.x(), b.y()), a, dotted);
    }

    // Drawn last, so both lines stay visible over the traces. With a step of 0 A the step line
    // covers the zero line.
    const double left = views.Left(), right = left + views.Width();
    DrawLine(QPointF(left, 0), QPointF(right, 0), QPen(kZeroLine, 1));
    DrawLine(QPointF(left, stepAmps), QPointF(right, stepAmps), QPen(kStepLine, 1));
}
