#pragma once
// Zooming into a stopped trace: a dragged rectangle opens the next level of the scope's view
// table with round time and current steps, a click steps back one level. Plain arithmetic on
// the table the scope window owns.
#include <array>

#include "scope/trace_model.h"

extern const std::array<float, 33> ZoomStepSeries;  // current steps, mA, largest first
extern const std::array<float, 27> TimeTickSeries;  // time divisions, ms, largest first

// The current step of level n for a vertical zoom from span s0 to span s1: the smallest series
// value not below the previous step / (s0 / s1), at most 3000; 0 when even 0.1 mA is too coarse.
float ZoomStep(const ScopeLevelTable& levels, int n, float newSpan, float oldSpan);

// The time tick of level n and a width of exactly ten ticks, from the previous level's width
// `previousWidth`; a view that would pass the last sample keeps level n - 1's time axis.
void ZoomTimeAxis(ScopeLevelTable& levels, int n, float previousWidth);

// Steps, spans, factors, ratio and height of level n for a view from span s0 to s1 whose top
// edge is `top` (plot units). A top of 0 becomes 1. False, with level n's current step 0, when
// no current step is fine enough: the zoom must then be refused.
bool RescaleScopeLevel(ScopeLevelTable& levels, int n, float oldSpan, float newSpan, float& top);

// The release of a drag on the view of `level` that started at (startX, startY), at the pointer
// (x, y), all in plot coordinates (samples, plot units). Sets (endX, endY) to the pointer clamped
// to the view, zooms in when the rectangle is at least 5 samples wide and 0.005 units high (a
// zoom that would pass level 14 or find no current step is refused), steps back otherwise, and
// rescales the traces for the level returned, which is the one to show.
int ReleaseScopeDrag(ScopeTraceState& scope, int level, float startX, float startY, float x,
                     float y, float& endX, float& endY);
