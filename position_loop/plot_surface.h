#pragma once
// Picture1 of the position loop window: a scaled drawing surface whose drawings stay until it is
// cleared back to the plot picture, with four line controls lying on top of them.
#include <QWidget>
#include <array>

#include "platform/scaled_surface.h"

class PlotSurface : public ScaledSurface {
  public:
    explicit PlotSurface(QWidget* parent);

    // The scale: plot value at the left and top edges, and the width and height the surface
    // spans (a negative height makes values grow upwards). A zero width or height keeps the
    // scale as it was.
    void SetHorizontalScale(float left, float width);
    void SetVerticalScale(float top, float height);
    float ScaleLeft() const { return float(Scale().left); }
    float ScaleTop() const { return float(Scale().top); }
    float ScaleWidth() const { return float(Scale().width); }
    float ScaleHeight() const { return float(Scale().height); }

    // Back to the plot picture alone (at its laid-out size).
    void Cls() { Clear(); }
    // A straight line in plot units, one pixel wide.
    void DrawLine(float x1, float y1, float x2, float y2, const QColor& colour);
    // Puts line control `index` (0..3) between two points given in plot units.
    void PlaceLine(int index, float x1, float y1, float x2, float y2);
    QWidget* Line(int index) const { return lines_[size_t(index)]; }

    // The drawing as it stands, without the line controls (tests).
    const QImage& Canvas() const { return Picture(); }

  private:
    std::array<QWidget*, 4> lines_{};
};
