/*
 * Turns the release of a mouse drag into a new view level. ReleaseScopeDrag clamps the end point,
 * decides between zooming in and stepping back, and fills level n from level n - 1: first
 * ZoomTimeAxis for the width, then RescaleScopeLevel for the height and factors. Both round the
 * dragged size up to steps from fixed series, so the view is usually somewhat larger than the
 * rectangle. Heights are negative, because values grow towards the top edge.
 */
#include "scope/scope_zoom.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

const std::array<float, 33> ZoomStepSeries = {3000, 2800, 2500, 2400, 2200, 2000, 1800, 1500, 1400,
                                              1200, 1000, 800,  600,  500,  400,  250,  200,  100,
                                              80,   50,   40,   20,   10,   8,    5,    4,    2,
                                              1,    0.8f, 0.5f, 0.4f, 0.2f, 0.1f};

const std::array<float, 27> TimeTickSeries = {200, 190, 180, 170, 160, 150, 140, 130, 120,
                                              110, 100, 90,  80,  70,  60,  50,  40,  30,
                                              20,  10,  8,   6,   5,   4,   2,   1,   0.1f};

namespace {
constexpr float kMinimumDragSamples = 5;
constexpr float kMinimumDragHeight = 0.005f;

// A display "#0": the nearest whole number, halves away from zero.
float WholeNumber(float value) { return float(FormatFixed(double(value), 0).toDouble()); }
}  // namespace

// Quotients grow as the series falls, so the first one to reach z marks the limit. With a previous
// step of 1000 and spans in the ratio 3, 1000 / 400 = 2.5 is too small and 1000 / 250 = 4 too
// large, so 400 is returned, the step before. From 0.2 the same ratio fails, as 0.2 / 0.1 is only
// 2, and gives 0.
float ZoomStep(const ScopeLevelTable& levels, int n, float newSpan, float oldSpan) {
    const float z = RoundToEven(oldSpan / newSpan, 3);
    const float previous = levels[size_t(n - 1)].CurrentStep;
    for (size_t k = 0; k < ZoomStepSeries.size(); ++k) {
        const float quotient = previous / ZoomStepSeries[k];
        if (quotient >= z) {
            if (quotient == z) return ZoomStepSeries[k];
            return k == 0 ? ZoomStepSeries[0] : ZoomStepSeries[k - 1];
        }
    }
    return 0;
}

void ZoomTimeAxis(ScopeLevelTable& levels, int n, float previousWidth) {
    ScopeView& w = levels[size_t(n)];
    const ScopeView& v = levels[size_t(n - 1)];
    // Samples across ten divisions for each ms of tick. With 200 samples and a tick of 40, r is 5;
    // a drag 73 wide passes 20 (3.65), stops at 10 (7.3) and takes 20, so the width becomes 20 * 5
    // = 100.
    const float r = RoundToEven(previousWidth / v.TimeTick, 5);
    for (size_t k = 0; k < TimeTickSeries.size(); ++k) {
        const float quotient = w.Width / TimeTickSeries[k];
        if (quotient >= r) {
            if (quotient == r)
                w.TimeTick = TimeTickSeries[k];
            else
                w.TimeTick = k == 0 ? TimeTickSeries[0] : TimeTickSeries[k - 1];
            break;
        }
    }
    if (w.TimeTick != 0) {
        // Exactly ten time divisions, unless that would pass the last sample.
        w.Width = WholeNumber(w.TimeTick * r);
        // Rounding up can push the right edge past the data. Width, left edge and tick are then
        // taken back together, as they only fit each other as a set.
        if (!(w.Left + w.Width <= float(kTraceSamples - 1))) {
            w.Width = v.Width;
            w.Left = v.Left;
            w.TimeTick = v.TimeTick;
        }
    } else {
        w.Width = v.Width;
        w.Left = v.Left;
    }
}

bool RescaleScopeLevel(ScopeLevelTable& levels, int n, float oldSpan, float newSpan, float& top) {
    ScopeView& w = levels[size_t(n)];
    const ScopeView& v = levels[size_t(n - 1)];
    w.CurrentStep = ZoomStep(levels, n, newSpan, oldSpan);
    if (w.CurrentStep == 0) return false;
    // One ratio serves all channels, so they zoom alike: from 1000 to 400, c is 2.5 and an error
    // step of 500 becomes 200. The height shrinks to 0.4 of the old span.
    const float c = v.CurrentStep / w.CurrentStep;
    w.ErrorStep = v.ErrorStep / c;
    w.VelocityStep = v.VelocityStep / c;
    // Ten new current steps high: at least the dragged rectangle, with labels on round values.
    w.Height = -(w.CurrentStep * 10 * oldSpan) / (v.CurrentStep * 10);
    // The spans are the values at the top edge; at a top of 0 they would all be 0 and the
    // factors could no longer keep the traces' scale, so the edge moves up by one plot unit.
    if (top == 0) top = 1;
    w.CurrentSpan = top / v.CurrentFactor;
    w.CurrentFactor = PlotFactor(top, w.CurrentSpan);
    w.CurrentRatio = v.CurrentSpan / w.CurrentSpan;
    w.ErrorSpan = v.ErrorSpan / w.CurrentRatio;
    w.VelocitySpan = v.VelocitySpan / w.CurrentRatio;
    w.ErrorFactor = PlotFactor(top, w.ErrorSpan);
    w.VelocityFactor = PlotFactor(top, w.VelocitySpan);
    return true;
}

int ReleaseScopeDrag(ScopeTraceState& scope, int level, float startX, float startY, float x,
                     float y, float& endX, float& endY) {
    ScopeLevelTable& levels = scope.ScopeLevels;
    // A copy, so the clamping limits stay fixed while the table is changed.
    const ScopeView v = levels[size_t(level)];
    endX = std::max(v.Left, std::min(x, v.Left + v.Width));
    // Height is negative, so Top + Height is the lower limit and Top the upper one.
    endY = std::max(v.Top + v.Height, std::min(y, v.Top));

    int shown = level;
    const bool isDrag = std::fabs(startX - endX) >= kMinimumDragSamples &&
                        std::fabs(startY - endY) >= kMinimumDragHeight;
    if (isDrag) {
        const int n = level + 1;
        if (n < kScopeLevelCount) {
            // Width, left edge and tick are overwritten before the vertical zoom can fail, so the
            // old entry is saved for putting back.
            const ScopeView before = levels[size_t(n)];
            ScopeView& w = levels[size_t(n)];
            w.Width = WholeNumber(std::fabs(endX - startX));
            w.Left = WholeNumber(std::min(startX, endX));
            // At level 0 one is added to the width: 199 with a tick of 40 gives r = 200 / 40 = 5
            // instead of 4.975.
            ZoomTimeAxis(levels, n, n == 1 ? v.Width + 1 : v.Width);
            w.Height = -std::fabs(endY - startY);
            w.Top = float(std::nearbyint(double(std::max(startY, endY))));
            if (RescaleScopeLevel(levels, n, -v.Height, -w.Height, w.Top))
                shown = n;
            else
                levels[size_t(n)] = before;
        }
    } else if (level > 0) {
        shown = level - 1;
    }
    const ScopeView& s = levels[size_t(shown)];
    // Runs for a refused zoom too, with `shown` still the old level, so the traces match the level
    // returned.
    ScaleScopeTraces(scope, s.CurrentFactor, s.VelocityFactor, s.ErrorFactor);
    return shown;
}
