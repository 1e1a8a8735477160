/*
 * Paints the scope surface from back to front: overlaid runs, then the reference, then the live
 * channels, so that live data stays on top. The plot's scale is set first, and points are then
 * given in samples across and plot units up. Live traces are drawn as they stand and must already
 * carry the level's factors, while kept runs hold physical values and are multiplied here. Without
 * a trace the function stops after clearing, so overlays and the reference are not drawn either.
 */
#include "scope/scope_redraw.h"

#include <QColor>
#include <QPen>
#include <cmath>

#include "platform/picture_frame.h"
#include "scope/scope_plot.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

namespace {
// The full view leaves a little room after the last sample.
constexpr double kFullViewMargin = 1.4;

void DrawTrace(ScopePlot& plot, const std::vector<float>& trace, const ScopeView& view,
               unsigned rgb) {
    const QColor color{QRgb(rgb)};
    // An empty trace gives last = -1, so the loop breaks at index 0 without a point; a short trace
    // ends at its own last sample.
    const long long last =
        std::min<long long>(kTraceSamples - 1, static_cast<long long>(trace.size()) - 1);
    const long long first = std::llround(view.Left);
    // Segment i joins samples i and i + 1, hence the - 1: Left 20 and Width 100 give segments 20
    // to 119, ending at sample 120.
    const long long end = first + std::llround(view.Width) - 1;
    std::vector<QPointF> points;
    for (long long i = first; i <= end; ++i) {
        // Indices before the first or past the last sample have nothing to draw.
        if (i < 0) continue;
        if (i + 1 > last) break;
        // The starting point is added only together with a first segment, so the list never holds
        // a lone point.
        if (points.empty()) points.emplace_back(double(i), trace[size_t(i)]);
        points.emplace_back(double(i + 1), trace[size_t(i + 1)]);
    }
    plot.DrawSegments(points, QPen(color, 0));
}

// A kept run's channels (the reference's or an overlay's) in plot units of `view`, each channel
// in its colour of `rgb`: following error, velocity, current.
void DrawKeptRun(ScopePlot& plot, const ScopeReference& run, const ScopeTraceState& scope,
                 const ScopeView& view, const unsigned (&rgb)[3]) {
    // The samples DrawTrace would join.
    const long long first = std::max(0LL, std::llround(view.Left));
    // Taken from the unclamped Left, so that clamping `first` to 0 does not shift the right edge:
    // Left -3 and Width 10 still end at sample 7.
    const long long end = std::llround(view.Left) + std::llround(view.Width) - 1;
    const auto draw = [&](const std::vector<float>& physical, float factor, unsigned colour) {
        const long long last =
            std::min<long long>(kTraceSamples - 1, static_cast<long long>(physical.size()) - 1);
        std::vector<QPointF> points;
        for (long long i = first; i <= end && i + 1 <= last; ++i) {
            if (points.empty()) points.emplace_back(double(i), physical[size_t(i)] * factor);
            points.emplace_back(double(i + 1), physical[size_t(i + 1)] * factor);
        }
        plot.DrawPolyline(points, QColor(QRgb(colour)));
    };
    if (scope.TraceFollowingError) draw(run.followingError, view.ErrorFactor, rgb[0]);
    if (scope.TraceMeasuredVelocity) draw(run.velocity, view.VelocityFactor, rgb[1]);
    if (scope.TraceMeasuredCurrent) draw(run.current, view.CurrentFactor, rgb[2]);
}

// The reference in a darker shade of each channel's colour.
unsigned Dimmed(unsigned rgb) { return QColor(QRgb(rgb)).darker(250).rgb() & 0xFFFFFF; }
}  // namespace

void RedrawScope(ScopePlot& plot, const ScopeTraceState& scope, bool hasTrace, int level,
                 const ScopeReference* reference, const std::vector<ScopeReference>& overlays) {
    plot.Clear();
    plot.ParkRectangle();
    if (!hasTrace) return;
    const ScopeView& view = scope.ScopeLevels[size_t(level)];
    // The margin widens only the surface's scale; view.Width itself stays the number of sample
    // steps drawn.
    plot.SetHorizontalScale(view.Left, level == 0 ? view.Width + kFullViewMargin : view.Width);
    plot.SetVerticalScale(view.Top, view.Height);
    for (size_t i = 0; i < overlays.size(); ++i) {
        // One colour for all three channels: an overlay is told apart by its run, not by its
        // channel.
        const unsigned rgb = OverlayColour(int(i), true).rgb() & 0xFFFFFF;
        DrawKeptRun(plot, overlays[i], scope, view, {rgb, rgb, rgb});
    }
    if (reference)
        DrawKeptRun(plot, *reference, scope, view,
                    {Dimmed(kFollowingErrorColor), Dimmed(kVelocityColor), Dimmed(kCurrentColor)});
    const auto& traces = scope.ChannelTraces;
    if (scope.TraceFollowingError) DrawTrace(plot, traces[0], view, kFollowingErrorColor);
    if (scope.TraceMeasuredVelocity) DrawTrace(plot, traces[4], view, kVelocityColor);
    if (scope.TraceMeasuredCurrent) DrawTrace(plot, traces[7], view, kCurrentColor);
}
