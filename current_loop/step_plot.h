#pragma once
// Picture1 of the current loop window: the 200 samples of the last current step test against
// sample number, with the zero line and the commanded step, zoomed by dragging a rectangle.
// Drawing happens only when the window's timer asks for it; the surface keeps what was drawn.
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

#include "current_loop/current_loop_math.h"

// What one redraw shows.
struct StepPlotScene {
    const std::array<float, kStepSamples>* response = nullptr;  // amperes
    float stepAmps = 0;
    const StepViews* views = nullptr;
    const StepDrag* drag = nullptr;
    int traceWidth = 2;
};

// The plot picture (DrawPlotBackground), trace, drag rectangle, zero line and step line, in the
// view of the current level.
void DrawStepPlot(QPainter& painter, QSize size, const StepPlotScene& scene);

class StepPlot : public QWidget {
    Q_OBJECT

  public:
    explicit StepPlot(QWidget* parent = nullptr);

    StepViews views;
    StepDrag drag;
    // Mouse input counts only while this says so (no exchange with the drive under way).
    std::function<bool()> acceptsMouse;

    // The timer's redraw: clears the surface to its picture and draws the current view.
    void Redraw(const std::array<float, kStepSamples>& response, float stepAmps);
    // What the surface shows now.
    const QImage& Surface() const { return surface_; }
    // A point on the surface, in pixels, in the units of the current view.
    QPointF ToPlotUnits(QPointF pixel) const;
    QPointF ToPixels(QPointF plot) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool MouseAllowed() const { return !acceptsMouse || acceptsMouse(); }

    QImage surface_;
    // The trace is drawn with the pen width the previous redraw left: 1 the first time, then 2.
    int traceWidth_ = 1;
};
