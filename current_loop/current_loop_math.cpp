/*
 * Brings typed gains and amplitudes into the drive's range, converts its samples to amperes, and
 * turns mouse drags into a stack of plot views. A press records one corner, moves follow the
 * other, and the release pushes a zoom level or drops one. The caller owns all state in StepViews
 * and StepDrag; ResetToFullView fills level 0, whose edges bound the first drag.
 */
#include "current_loop/current_loop_math.h"

#include <algorithm>
#include <cmath>

#include "link/protocol.h"

namespace {
// The smallest rectangle that zooms in; anything smaller is a click.
constexpr float kMinZoomSamples = 5;
constexpr float kMinZoomAmps = 0.005f;
}  // namespace

float ClampCurrentGain(double typed, float notPositive) {
    const float gain = float(typed);  // the gains are single precision, as the drive gets them
    // The negated test also sends NaN to the maximum.
    if (!(gain < kMaxCurrentGain)) return kMaxCurrentGain;  // also a pasted "1e99"
    if (!(gain > 0)) return notPositive;
    // The box shows the whole value the drive receives: 2.5 goes out as 2, and 0.4 as 0.
    return float(RoundHalfEven(gain));
}

float ClampGainOnEnter(double typed) { return ClampCurrentGain(typed, 1); }

float ClampKiOnStart(double typed) { return ClampCurrentGain(typed, 0); }

float ClampStepAmps(double typed) {
    const float amps = float(typed);
    if (!(amps < kMaxStepAmps)) return kMaxStepAmps;
    if (!(amps > 0)) return 0;
    return amps;
}

float StepCountsOf(float stepAmps) { return stepAmps * kStepCountsPerAmp; }

float CountsToAmps(float counts) {
    // 1024 counts give 1000 mA, hence 1 A.
    const float milliamps = counts / 1.024f;
    return milliamps / 1000.0f;
}

float HalfRangeOf(float stepAmps) {
    const float half = 3 * stepAmps;
    // A zero step would otherwise give a view without height.
    return half == 0 ? 0.2f : half;
}

void ResetToFullView(StepViews& views, float halfRange) {
    views.ViewLevel = 0;
    views.ViewTop[0] = halfRange;
    views.ViewLeft[0] = 0;
    // For a 1 A step, halfRange is 3: top 3, height -6, bottom edge -3.
    views.ViewHeight[0] = -2 * halfRange;
    views.ViewWidth[0] = kStepSamples - 1;
}

void StepPlotMouseDown(StepViews& views, StepDrag& drag, int button, float x, float y) {
    if (button == kLeftButton) {
        if (views.ViewLevel < kStepViewLevels) {
            drag.DragStartX = x;
            drag.DragStartY = y;
        }
    } else if (button == kRightButton) {
        views.ViewLevel = 0;
    }
}

void StepPlotMouseMove(StepDrag& drag, int button, float x, float y) {
    if (button == kNoButton) {
        // The release leaves Dragging set; the next move without a button clears it.
        drag.Dragging = false;
    } else if (button == kLeftButton) {
        drag.Dragging = true;
        drag.DragEndX = x;
        drag.DragEndY = y;
    }
}

void StepPlotMouseUp(StepViews& views, StepDrag& drag, int button, float x, float y) {
    if (button != kLeftButton) return;
    const int l = views.ViewLevel;
    const float left = views.ViewLeft[l];
    const float right = left + float(views.ViewWidth[l]);
    const float top = views.ViewTop[l];
    const float bottom = top + views.ViewHeight[l];
    drag.DragEndX = std::clamp(x, left, right);
    // The height is negative, so bottom lies below top; std::clamp needs its bounds in ascending
    // order.
    drag.DragEndY = std::clamp(y, std::min(bottom, top), std::max(bottom, top));

    const float dx = drag.DragStartX - drag.DragEndX;
    const float dy = drag.DragStartY - drag.DragEndY;
    if (std::fabs(dx) >= kMinZoomSamples && std::fabs(dy) >= kMinZoomAmps) {
        // The stack ends at level 14: a deeper zoom is refused rather than written past it.
        if (l + 1 >= kStepViewLevels) return;
        const int n = l + 1;
        views.ViewLevel = int16_t(n);
        // Any drag direction works: from (50, 1) to (20, -0.5) gives width 30, left 20, height
        // -1.5, top 1.
        views.ViewWidth[n] = int16_t(RoundHalfEven(std::fabs(dx)));
        views.ViewLeft[n] = int16_t(RoundHalfEven(std::min(drag.DragStartX, drag.DragEndX)));
        views.ViewHeight[n] = -std::fabs(dy);
        views.ViewTop[n] = std::max(drag.DragStartY, drag.DragEndY);
        return;
    }
    if (l > 0) views.ViewLevel = int16_t(l - 1);
}

StepSegmentRange StepTraceSegments(int16_t viewLeft, int16_t viewWidth, int samples) {
    StepSegmentRange range;
    range.first = std::max(0, int(viewLeft));
    // Segment i needs sample i + 1, so with 200 samples the last segment is 198.
    range.end = std::min(int(viewLeft) + int(viewWidth), samples - 1);
    // A view starting past the last sample gets an empty range.
    if (range.end < range.first) range.end = range.first;
    return range;
}
