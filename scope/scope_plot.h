#pragma once
// Picture1: the scope's drawing surface, a scaled surface like an oscilloscope screen (samples
// across, plot units up) on a fixed grid, with the white zoom rectangle lying over the drawing.
#include <QLineF>
#include <array>
#include <functional>

#include "platform/scaled_surface.h"

// The fixed background: a black field 719 x 400 pixels with a grey top row and a dark green grid
// every 20 pixels, placed unscaled at the surface's top-left corner.
QImage ScopeGridPicture();

class ScopePlot : public ScaledSurface {
    Q_OBJECT

  public:
    explicit ScopePlot(QWidget* parent = nullptr);

    // The user scale: the left edge and width in samples, the top edge and (negative) height in
    // plot units.
    double ScaleLeft() const { return Scale().left; }
    double ScaleWidth() const { return Scale().width; }
    double ScaleTop() const { return Scale().top; }
    double ScaleHeight() const { return Scale().height; }

    using ScaledSurface::DrawLine;
    // A line in the user scale, one pixel wide, cut off at the surface's edges.
    void DrawLine(QPointF from, QPointF to, const QColor& color);

    // Line1(0..3): the white zoom rectangle, in the user scale. Parked, it lies on the view's
    // edges, out of sight.
    std::array<QLineF, 4> Line1{};
    void MoveRectangle(const std::array<QLineF, 4>& lines);
    void ParkRectangle();
    bool RectangleShown() const { return rectangleShown_; }

    // Mouse handlers: the buttons held (ButtonSum of platform/mouse_buttons.h) and the pointer in
    // the user scale.
    std::function<void(int buttons, float x, float y)> MouseDown, MouseMove, MouseUp;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool rectangleShown_ = false;
};
