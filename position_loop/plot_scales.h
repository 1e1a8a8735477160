#pragma once
// The position loop plot's scales: one vertical scale per group (position in pulses, velocity in
// r/min, current in mA), all zoomed alike, and the dominant group whose scale the surface keeps,
// so that the pointer arrives in its units. Level 0 is the full view; zooming adds levels.
#include <array>
#include <cstdint>

struct WindowTrace;

inline constexpr int kViewLevels = 15;  // levels 0..14

enum ScaleGroupIndex : int16_t { GroupPosition = 0, GroupVelocity = 1, GroupCurrent = 2 };

struct PositionPlotView {
    std::array<int16_t, kViewLevels> ViewLeft{};   // sample at the left edge
    std::array<int16_t, kViewLevels> ViewWidth{};  // samples across
    std::array<float, kViewLevels> ViewTop{};      // the dominant group's top and height
    std::array<float, kViewLevels> ViewHeight{};   // (negative: values grow upwards)
    std::array<float, kViewLevels> PositionTop{};
    std::array<float, kViewLevels> PositionHeight{};
    std::array<float, kViewLevels> VelocityTop{};
    std::array<float, kViewLevels> VelocityHeight{};
    std::array<float, kViewLevels> CurrentTop{};
    std::array<float, kViewLevels> CurrentHeight{};
    int16_t ViewLevel = 0;
    int16_t ScaleGroup = GroupPosition;
    bool groupChosen = false;  // a dominant group has been chosen once
    float CurrentPerPosition = 0;
    float CurrentPerVelocity = 0;
    float VelocityPerPosition = 0;
    // The largest magnitude of the overlaid runs in each group (by ScaleGroupIndex); level 0
    // widens a shown group to take it in. All zero without overlays.
    std::array<float, 3> OverlayPeak{};
};

// Level 0 from the window's channel flags and the span tables of its last decoded trace: each
// group is symmetric about zero, just wider than its peak; the group with the strictly largest
// span dominates. A shown group whose overlays reach past its half span is widened to take them in.
// With no strictly largest span the earlier choice stays, and before any choice the position group
// is taken, so the view never gets a zero height.
void SetPlotScales(PositionPlotView& view, const WindowTrace& trace);

// The values under the pointer at plot height y (dominant group's unit) and sample x.
struct PlotReadout {
    float current;   // mA
    float velocity;  // r/min
    float position;  // pulses
    float timeMs;
};
PlotReadout ReadoutAt(const PositionPlotView& view, float x, float y, float traceTime);

// A drag outline, in plot units.
struct DragRectangle {
    float DragStartX = 0;
    float DragStartY = 0;
    float DragEndX = 0;
    float DragEndY = 0;
};

enum class ZoomStep {
    In,       // a level deeper, into the outline
    Back,     // a click or a small outline: one level back out (or level 0 kept)
    Refused,  // the deepest level: no deeper zoom
};

// The left button released at (x, y): clamps the release point into the view shown, then zooms
// all three groups into the outline, or goes one level back.
ZoomStep ReleaseZoom(PositionPlotView& view, DragRectangle& drag, float x, float y);
