#pragma once
// Picture1 of the current loop window: the 200 samples of the last current step test against
// sample number, with the zero line and the commanded step, zoomed by dragging a rectangle.
// Drawing happens only when the window's timer asks for it; the surface keeps what was drawn.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/trace_source.h"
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
    // Kept runs drawn behind the trace, each in its colour of the overlay palette; the full view
    // widens to take in their peaks.
    std::vector<TraceOverlay> overlays;

    // The scale is always the view of the current level, for drawing and for the mouse alike.
    UserScale Scale() const override;

    // The timer's redraw: clears the surface to its picture and draws the overlays, the
    // reference, the trace, the drag rectangle, the zero line and the step line in the current
    // view.
    void Redraw(const std::array<float, kStepSamples>& response, float stepAmps);
    // Before the first step test: the overlays alone in the full view widened for them, or the
    // empty plot when there are none.
    void DrawOverlaysAlone();
    // What the surface shows now.
    const QImage& Surface() const { return Picture(); }

    // The full view's extent widened, symmetric about zero, to take in every overlay's peak;
    // unchanged when they fit (or there are none).
    void WidenForOverlays();
    // The level-0 view that takes in the trace, the step, zero, the reference and the overlays
    // with a little room, for a picture fitted to them.
    StepViews FittedViews(const std::array<float, kStepSamples>& response, float stepAmps) const;
    // Draws in `shown` for as long as `use` runs, then puts the surface back as it was.
    void DrawnInView(const StepViews& shown, const std::array<float, kStepSamples>& response,
                     float stepAmps, const std::function<void()>& use);

    static QColor TraceColour();
    static QColor StepLineColour();
    static QColor ReferenceColour();

  private:
    bool MouseAllowed() const { return !acceptsMouse || acceptsMouse(); }
    // A kept trace (a reference or an overlay) in the current view, one pixel wide.
    void DrawKeptTrace(const std::vector<float>& values, const QColor& colour);

    // The trace is drawn with the pen width the previous redraw left: 1 the first time, then 2.
    int traceWidth_ = 1;
};
