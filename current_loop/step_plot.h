#pragma once
// Picture1 of the current loop window: the 200 samples of the last current step test against
// sample number, with the zero line and the commanded step, zoomed by dragging a rectangle.
// Drawing happens only when the window's timer asks for it; the surface keeps what was drawn.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "current_loop/current_loop_math.h"
#include "platform/scaled_surface.h"

class StepPlot : public ScaledSurface {
    Q_OBJECT

  public:
    explicit StepPlot(QWidget* parent = nullptr);

    StepViews views;
    StepDrag drag;
    // Mouse input counts only while this says so (no exchange with the drive under way).
    std::function<bool()> acceptsMouse;
    // A step test kept for comparison (amperes per sample), drawn dimmed behind the trace.
    std::optional<std::vector<float>> reference;

    // The scale is always the view of the current level, for drawing and for the mouse alike.
    UserScale Scale() const override;

    // The timer's redraw: clears the surface to its picture and draws the trace, the drag
    // rectangle, the zero line and the step line in the current view.
    void Redraw(const std::array<float, kStepSamples>& response, float stepAmps);
    // What the surface shows now.
    const QImage& Surface() const { return Picture(); }

  private:
    bool MouseAllowed() const { return !acceptsMouse || acceptsMouse(); }

    // The trace is drawn with the pen width the previous redraw left: 1 the first time, then 2.
    int traceWidth_ = 1;
};
