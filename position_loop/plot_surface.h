#pragma once
// A drawing surface with a user scale: drawings stay on it until it is cleared back to its
// background picture, and four line controls lie on top of them. Mouse events arrive in the
// scale's units.
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

// The handlers get the button state as SingleButton of platform/mouse_buttons.h gives it.
using PlotMouseHandler = std::function<void(int button, QPointF at)>;

class PlotSurface : public QWidget {
  public:
    explicit PlotSurface(QWidget* parent);

    // The scale: plot value at the left and top edges, and the width and height the surface
    // spans (a negative height makes values grow upwards). A zero width or height keeps the
    // scale as it was.
    void SetHorizontalScale(float left, float width);
    void SetVerticalScale(float top, float height);
    float ScaleLeft() const { return scaleLeft_; }
    float ScaleTop() const { return scaleTop_; }
    float ScaleWidth() const { return scaleWidth_; }
    float ScaleHeight() const { return scaleHeight_; }

    // Back to the plot picture alone (DrawPlotBackground at its laid-out size).
    void Cls();
    // A straight line in plot units, one pixel wide.
    void DrawLine(float x1, float y1, float x2, float y2, const QColor& colour);
    // Puts line control `index` (0..3) between two points given in plot units.
    void PlaceLine(int index, float x1, float y1, float x2, float y2);
    QWidget* Line(int index) const { return lines_[size_t(index)]; }

    QPointF ToPlot(QPointF pixel) const;
    QPointF ToPixel(QPointF plot) const;

    PlotMouseHandler mouseDown;
    PlotMouseHandler mouseMove;
    PlotMouseHandler mouseUp;

    // The drawing as it stands, without the line controls (tests).
    const QImage& Canvas() const { return canvas_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    float scaleLeft_ = 0;
    float scaleTop_ = 0;
    float scaleWidth_ = 1;
    float scaleHeight_ = 1;
    QImage canvas_;
    std::array<QWidget*, 4> lines_{};
};
