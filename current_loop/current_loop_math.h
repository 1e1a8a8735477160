#pragma once
// The arithmetic of the current loop window, apart from its widgets: the clamps of the entry
// boxes, the decoding of the step samples, and the view stack and drag rules of the step plot.
#include <array>
#include <cstdint>

#include "platform/mouse_buttons.h"

inline constexpr int kStepSamples = 200;          // samples of one current step test
inline constexpr float kMaxCurrentGain = 65535;   // the gains are unsigned 16-bit registers
inline constexpr float kMaxStepAmps = 5;          // largest step the window asks for
inline constexpr float kStepCountsPerAmp = 1024;  // drive current units
inline constexpr int kStepViewLevels = 15;        // zoom levels 0..14

// A gain as typed: not greater than 0 becomes `notPositive`, 65535 or more becomes 65535, and
// what is left is rounded to whole drive units, ties to even, as the register holds no fraction
// (so the box shows what the drive gets).
float ClampCurrentGain(double typed, float notPositive);
// Kp on Enter and on Start, Ki on Enter: never 0.
float ClampGainOnEnter(double typed);
// Ki on Start: 0 stays 0 (a pure P loop may be tested).
float ClampKiOnStart(double typed);
// Step amplitude in amperes: 5 or more becomes 5, not greater than 0 becomes 0.
float ClampStepAmps(double typed);
// The amplitude in drive current units, 1024 counts per ampere.
float StepCountsOf(float stepAmps);
// A sample read from the drive (signed counts) in amperes, each step in single precision.
float CountsToAmps(float counts);
// Half the height of the full view: 3 x the step, 0.2 A for a zero step.
float HalfRangeOf(float stepAmps);

// One view per zoom level; level 0 is the full view that each step test sets.
struct StepViews {
    std::array<float, kStepViewLevels> ViewTop{};      // amperes at the top edge
    std::array<float, kStepViewLevels> ViewHeight{};   // amperes, negative: values grow upwards
    std::array<int16_t, kStepViewLevels> ViewLeft{};   // sample at the left edge
    std::array<int16_t, kStepViewLevels> ViewWidth{};  // samples across
    int16_t ViewLevel = 0;

    float Top() const { return ViewTop[ViewLevel]; }
    float Height() const { return ViewHeight[ViewLevel]; }
    int16_t Left() const { return ViewLeft[ViewLevel]; }
    int16_t Width() const { return ViewWidth[ViewLevel]; }
};

// Level 0 spans samples 0..199 and +halfRange..-halfRange; the level returns to 0.
void ResetToFullView(StepViews& views, float halfRange);

// The rectangle being dragged, in plot units (sample number, amperes).
struct StepDrag {
    float DragStartX = 0;
    float DragStartY = 0;
    float DragEndX = 0;
    float DragEndY = 0;
    bool Dragging = false;
};

// The plot's mouse rules, for the button states of platform/mouse_buttons.h (SingleButton); the
// caller checks that no exchange with the drive is under way.
void StepPlotMouseDown(StepViews& views, StepDrag& drag, int button, float x, float y);
void StepPlotMouseMove(StepDrag& drag, int button, float x, float y);
void StepPlotMouseUp(StepViews& views, StepDrag& drag, int button, float x, float y);

// The trace segments a view shows: segment i joins sample i and i + 1, for i in [first, end).
// Views that reach past the last sample stop at it.
struct StepSegmentRange {
    int first = 0;
    int end = 0;
};
StepSegmentRange StepTraceSegments(int16_t viewLeft, int16_t viewWidth, int samples = kStepSamples);
