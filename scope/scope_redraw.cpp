#include "scope/scope_redraw.h"

#include <QColor>
#include <cmath>

#include "scope/scope_plot.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

namespace {
// The full view leaves a little room after the last sample.
constexpr double kFullViewMargin = 1.4;

void DrawTrace(ScopePlot& plot, const std::vector<float>& trace, const ScopeView& view,
               unsigned rgb) {
    const QColor color{QRgb(rgb)};
    const long long last =
        std::min<long long>(kTraceSamples - 1, static_cast<long long>(trace.size()) - 1);
    const long long first = std::llround(view.Left);
    const long long end = first + std::llround(view.Width) - 1;
    for (long long i = first; i <= end; ++i) {
        // Indices before the first or past the last sample have nothing to draw.
        if (i < 0) continue;
        if (i + 1 > last) break;
        plot.DrawLine(QPointF(double(i), trace[size_t(i)]),
                      QPointF(double(i + 1), trace[size_t(i + 1)]), color);
    }
}

// The reference's channels in plot units of `view`, in a darker shade of their colours.
void DrawReference(ScopePlot& plot, const ScopeReference& reference, const ScopeTraceState& scope,
                   const ScopeView& view) {
    const auto draw = [&](const std::vector<float>& physical, float factor, unsigned rgb) {
        std::vector<float> scaled(physical.size());
        for (size_t i = 0; i < physical.size(); ++i) scaled[i] = physical[i] * factor;
        const QColor dim = QColor(QRgb(rgb)).darker(250);
        DrawTrace(plot, scaled, view, dim.rgb() & 0xFFFFFF);
    };
    if (scope.TraceFollowingError)
        draw(reference.followingError, view.ErrorFactor, kFollowingErrorColor);
    if (scope.TraceMeasuredVelocity) draw(reference.velocity, view.VelocityFactor, kVelocityColor);
    if (scope.TraceMeasuredCurrent) draw(reference.current, view.CurrentFactor, kCurrentColor);
}
}  // namespace

void RedrawScope(ScopePlot& plot, const ScopeTraceState& scope, bool hasTrace, int level,
                 const ScopeReference* reference) {
    plot.Clear();
    plot.ParkRectangle();
    if (!hasTrace) return;
    const ScopeView& view = scope.ScopeLevels[size_t(level)];
    plot.SetHorizontalScale(view.Left, level == 0 ? view.Width + kFullViewMargin : view.Width);
    plot.SetVerticalScale(view.Top, view.Height);
    if (reference) DrawReference(plot, *reference, scope, view);
    const auto& traces = scope.ChannelTraces;
    if (scope.TraceFollowingError) DrawTrace(plot, traces[0], view, kFollowingErrorColor);
    if (scope.TraceMeasuredVelocity) DrawTrace(plot, traces[4], view, kVelocityColor);
    if (scope.TraceMeasuredCurrent) DrawTrace(plot, traces[7], view, kCurrentColor);
}
