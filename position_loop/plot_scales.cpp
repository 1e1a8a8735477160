/*
 * Keeps the plot's three value scales in step. SetPlotScales builds level 0 from the trace's span
 * tables, picks the group whose units the plot uses and works out the ratios between the groups'
 * heights. ReadoutAt and ReleaseZoom convert distances from the top of the view through those
 * ratios, so they need a SetPlotScales call first. Each zoom level stores its own edges, so going
 * back out only lowers ViewLevel.
 */
#include "position_loop/plot_scales.h"

#include <algorithm>
#include <cmath>

#include "link/protocol.h"
#include "scope/trace_state.h"

namespace {
// The full height of a group's scale and the part above zero; a span of 0 marks a group that is
// not shown.
struct GroupSpan {
    float span;
    float half;
};

// One channel per group: the group's span is that channel's, or 0 when it is not shown.
GroupSpan SpanOf(const WindowTrace& trace, int16_t flag, SpanRow row, SpanColumn column,
                 float overlayPeak) {
    if (flag == kFalse) return {0, 0};
    GroupSpan group{trace.FullSpan[row][column], trace.HalfSpan[row][column]};
    // A little room above the overlays' peak.
    const float half = overlayPeak * 1.1f;
    // An overlay peak of 200 needs a half span of 220, so a table half of 150 gives way to a span
    // of 440.
    if (half > group.half) group = {2 * half, half};
    return group;
}
}  // namespace

void SetPlotScales(PositionPlotView& view, const WindowTrace& trace) {
    GroupSpan position = SpanOf(trace, trace.TraceFollowingError, SpanPosition, SpanError,
                                view.OverlayPeak[GroupPosition]);
    GroupSpan velocity = SpanOf(trace, trace.TraceMeasuredVelocity, SpanVelocity, SpanMeasured,
                                view.OverlayPeak[GroupVelocity]);
    GroupSpan current = SpanOf(trace, trace.TraceMeasuredCurrent, SpanCurrent, SpanMeasured,
                               view.OverlayPeak[GroupCurrent]);

    // Starting again at level 0 drops any zoom; the deeper levels are written anew when they are
    // next entered.
    view.ViewLevel = 0;
    view.ViewLeft[0] = 0;
    // Samples count from 0, so the last one lies on the right edge.
    view.ViewWidth[0] = int16_t(kTraceSamples - 1);
    for (GroupSpan* group : {&position, &velocity, &current}) {
        // A group without a span still gets a small one, because the heights are divided by each
        // other below and a zero would spoil the ratios.
        if (group->span == 0) *group = {0.1f, 0.05f};
    }
    view.CurrentTop[0] = current.half;
    // The top is +half and the height is minus the span, so the view ends at -half with zero in
    // the middle.
    view.CurrentHeight[0] = -current.span;
    view.VelocityTop[0] = velocity.half;
    view.VelocityHeight[0] = -velocity.span;
    view.PositionTop[0] = position.half;
    view.PositionHeight[0] = -position.span;

    const bool positionLargest = position.span > velocity.span && position.span > current.span;
    const bool velocityLargest = velocity.span > position.span && velocity.span > current.span;
    const bool currentLargest = current.span > position.span && current.span > velocity.span;
    if (positionLargest || (!velocityLargest && !currentLargest && !view.groupChosen)) {
        view.ScaleGroup = GroupPosition;
        view.ViewTop[0] = view.PositionTop[0];
        view.ViewHeight[0] = view.PositionHeight[0];
        // Each case sets just the two ratios that ReadoutAt and ReleaseZoom use for that group.
        // Both heights are negative, so the ratios are positive.
        view.CurrentPerPosition = view.CurrentHeight[0] / view.PositionHeight[0];
        view.VelocityPerPosition = view.VelocityHeight[0] / view.PositionHeight[0];
    } else if (velocityLargest) {
        view.ScaleGroup = GroupVelocity;
        view.ViewTop[0] = view.VelocityTop[0];
        view.ViewHeight[0] = view.VelocityHeight[0];
        view.CurrentPerVelocity = view.CurrentHeight[0] / view.VelocityHeight[0];
        view.VelocityPerPosition = view.VelocityHeight[0] / view.PositionHeight[0];
    } else if (currentLargest) {
        view.ScaleGroup = GroupCurrent;
        view.ViewTop[0] = view.CurrentTop[0];
        view.ViewHeight[0] = view.CurrentHeight[0];
        view.CurrentPerVelocity = view.CurrentHeight[0] / view.VelocityHeight[0];
        view.CurrentPerPosition = view.CurrentHeight[0] / view.PositionHeight[0];
    } else {
        return;  // a tie: the earlier choice and its ratios stay
    }
    view.groupChosen = true;
}

PlotReadout ReadoutAt(const PositionPlotView& view, float x, float y, float traceTime) {
    const int l = std::clamp<int>(view.ViewLevel, 0, kViewLevels - 1);
    // Distance from the top edge in the dominant unit. With velocity dominant, tops of 1000 and
    // 100 and a VelocityPerPosition of 10, y = 500 gives d = -500 and a position of -500 / 10 +
    // 100 = 50.
    const float d = y - view.ViewTop[l];
    PlotReadout readout{};
    switch (view.ScaleGroup) {
        case GroupVelocity:
            readout.position = d / view.VelocityPerPosition + view.PositionTop[l];
            readout.velocity = y;
            readout.current = d * view.CurrentPerVelocity + view.CurrentTop[l];
            break;
        case GroupCurrent:
            readout.position = d / view.CurrentPerPosition + view.PositionTop[l];
            readout.velocity = d / view.CurrentPerVelocity + view.VelocityTop[l];
            readout.current = y;
            break;
        default:
            readout.position = y;
            readout.velocity = d * view.VelocityPerPosition + view.VelocityTop[l];
            readout.current = d * view.CurrentPerPosition + view.CurrentTop[l];
            break;
    }
    // Sample 200 at a trace time of 10 gives 1000 ms.
    readout.timeMs = x * 0.5f * traceTime;
    return readout;
}

ZoomStep ReleaseZoom(PositionPlotView& view, DragRectangle& drag, float x, float y) {
    const int l = std::clamp<int>(view.ViewLevel, 0, kViewLevels - 1);
    const float left = view.ViewLeft[l];
    const float right = left + view.ViewWidth[l];
    const float top = view.ViewTop[l];
    const float bottom = top + view.ViewHeight[l];
    // The height is negative, so bottom lies below top in value; min and max give clamp its limits
    // in the order it requires.
    drag.DragEndX = std::clamp(x, std::min(left, right), std::max(left, right));
    drag.DragEndY = std::clamp(y, std::min(bottom, top), std::max(bottom, top));

    const float width = std::fabs(drag.DragStartX - drag.DragEndX);
    const float height = std::fabs(drag.DragStartY - drag.DragEndY);
    // Both sides must be large enough. The negated test also sends a NaN size back out instead of
    // into a new level.
    if (!(width >= 5 && height >= 0.005f)) {
        if (l > 0) view.ViewLevel = int16_t(l - 1);
        return ZoomStep::Back;
    }
    // At level 14 the view stays as it is; only the drag's end point has changed.
    if (l + 1 >= kViewLevels) return ZoomStep::Refused;

    const int n = l + 1;
    view.ViewLevel = int16_t(n);
    // Width and left edge are rounded separately to whole samples, so the right edge can shift
    // slightly from the outline.
    view.ViewWidth[n] = int16_t(RoundHalfEven(width));
    view.ViewLeft[n] = int16_t(RoundHalfEven(std::min(drag.DragStartX, drag.DragEndX)));
    view.ViewHeight[n] = -height;
    view.ViewTop[n] = std::max(drag.DragStartY, drag.DragEndY);
    // The other groups move by the same share of their height, so the traces stay aligned. With
    // the ratio of 10 above, a new velocity top of 500 and height of -400 give a position top of
    // 50 and height of -40. The level 0 ratios therefore hold at every level.
    const float d = view.ViewTop[n] - top;
    const float h = view.ViewHeight[n];
    switch (view.ScaleGroup) {
        case GroupVelocity:
            view.PositionTop[n] = d / view.VelocityPerPosition + view.PositionTop[l];
            view.PositionHeight[n] = h / view.VelocityPerPosition;
            view.VelocityTop[n] = view.ViewTop[n];
            view.VelocityHeight[n] = h;
            view.CurrentTop[n] = d * view.CurrentPerVelocity + view.CurrentTop[l];
            view.CurrentHeight[n] = h * view.CurrentPerVelocity;
            break;
        case GroupCurrent:
            view.PositionTop[n] = d / view.CurrentPerPosition + view.PositionTop[l];
            view.PositionHeight[n] = h / view.CurrentPerPosition;
            view.VelocityTop[n] = d / view.CurrentPerVelocity + view.VelocityTop[l];
            view.VelocityHeight[n] = h / view.CurrentPerVelocity;
            view.CurrentTop[n] = view.ViewTop[n];
            view.CurrentHeight[n] = h;
            break;
        default:
            view.PositionTop[n] = view.ViewTop[n];
            view.PositionHeight[n] = h;
            view.VelocityTop[n] = d * view.VelocityPerPosition + view.VelocityTop[l];
            view.VelocityHeight[n] = h * view.VelocityPerPosition;
            view.CurrentTop[n] = d * view.CurrentPerPosition + view.CurrentTop[l];
            view.CurrentHeight[n] = h * view.CurrentPerPosition;
            break;
    }
    return ZoomStep::In;
}
