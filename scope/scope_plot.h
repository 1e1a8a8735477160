#pragma once
// Picture1: the scope's drawing surface. It keeps what was drawn in an image of its own (so that
// it repaints itself), draws in a user scale like an oscilloscope screen (samples across, plot
// units up), and reports mouse gestures in that scale.
#include <QImage>
#include <QLineF>
#include <QWidget>
#include <array>
#include <functional>

#include "platform/mouse_buttons.h"

// The fixed background: a black field 719 x 400 pixels with a grey top row and a dark green grid
// every 20 pixels, placed unscaled at the surface's top-left corner.
QImage ScopeGridPicture();

class ScopePlot : public QWidget {
    Q_OBJECT

  public:
    explicit ScopePlot(QWidget* parent = nullptr);

    // The user scale: the left edge and width in samples, the top edge and (negative) height in
    // plot units.
    void SetHorizontalScale(double left, double width);
    void SetVerticalScale(double top, double height);
    double ScaleLeft() const { return left_; }
    double ScaleWidth() const { return width_; }
    double ScaleTop() const { return top_; }
    double ScaleHeight() const { return height_; }
    QPointF ToScale(QPointF pixel) const;
    QPointF ToPixels(QPointF point) const;

    // Back to the background picture.
    void Clear();
    // A line in the user scale, one pixel wide, cut off at the surface's edges.
    void DrawLine(QPointF from, QPointF to, const QColor& color);
    // What the surface shows, without the zoom rectangle.
    const QImage& Picture() const { return image_; }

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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Report(const std::function<void(int, float, float)>& handler, int buttons,
                QPointF position);

    QImage image_;
    double left_ = 0, width_ = 9015, top_ = 0, height_ = 6000;  // 1/1440 inch until a trace
    bool rectangleShown_ = false;
};
