#pragma once
// A drawing surface with a user scale, as the tuning windows' plots have: lines are given in the
// scale's units, cut to the surface and drawn onto a kept picture that stays until the surface is
// cleared back to its background; mouse events arrive in the same units.
#include <QImage>
#include <QLineF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "platform/mouse_buttons.h"

// The user scale: the values at the surface's left and top edges and the extent it spans (a
// negative height makes values grow upwards).
struct UserScale {
    double left = 0;
    double top = 0;
    double width = 1;
    double height = 1;
};

// The few details in which the plots' surfaces differ. Each plot keeps its own, so that every
// picture stays pixel for pixel what it was.
struct SurfaceStyle {
    // Lines are cut this many pixels outside the surface. Where a line that runs off the surface
    // is cut decides which pixels its stroke covers, so a plot keeps its margin.
    int clipMargin = 2;
    // Pixels as the fraction of the extent times the surface's size, (v - edge) / extent * size,
    // instead of (v - edge) * size / extent: the two differ in the last bit, which can move a
    // line's end across a pixel's centre.
    bool fractionOfExtent = false;
    // The handlers' button argument: true for ButtonSum of the buttons held (a released one
    // included), false for SingleButton of the button pressed or released, or held in a move.
    bool buttonSum = false;
};

// Where a user point lands on a surface of `pixels`; an axis of zero extent maps to 0.
QPointF UserToPixels(const UserScale& scale, QSize pixels, const SurfaceStyle& style, QPointF user);
// The user point under a pixel.
QPointF PixelsToUser(const UserScale& scale, QSize pixels, QPointF pixel);

class ScaledSurface : public QWidget {
    Q_OBJECT

  public:
    explicit ScaledSurface(QWidget* parent = nullptr, SurfaceStyle style = {});

    // The scale in force. A surface whose scale follows a model of its own overrides it.
    virtual UserScale Scale() const { return scale_; }
    void SetScale(const UserScale& scale) { scale_ = scale; }
    void SetHorizontalScale(double left, double width);
    void SetVerticalScale(double top, double height);

    QPointF ToPixels(QPointF user) const;
    QPointF ToUser(QPointF pixel) const;
    // The segment between two user points in pixels, cut to the surface and its margin; nothing
    // when no part of it lies there.
    std::optional<QLineF> PixelSegment(QPointF from, QPointF to) const;

    // The background: a picture for the surface's size, drawn unscaled at the top-left corner
    // over a field of `field` (the window colour when invalid). It is asked for again only when
    // the surface's size changes.
    using PictureFor = std::function<QImage(QSize surface)>;
    void SetBackground(PictureFor picture, QColor field = QColor());

    // Back to the background picture alone.
    void Clear();
    // A straight line between two user points, cut to the surface.
    void DrawLine(QPointF from, QPointF to, const QPen& pen);
    // The lines joining successive user points, each drawn exactly as DrawLine draws it, with one
    // painter for them all.
    void DrawSegments(const std::vector<QPointF>& points, const QPen& pen);
    // The lines joining successive user points, each cut to the surface as DrawLine cuts it, one
    // pixel wide in `colour`: many traces at once stay quick to draw.
    void DrawPolyline(const std::vector<QPointF>& points, QColor colour);
    // What the surface shows, without any widgets lying on it.
    const QImage& Picture() const { return canvas_; }

    // Mouse handlers: the button argument the style names and the pointer in the user scale.
    using MouseHandler = std::function<void(int button, QPointF at)>;
    MouseHandler mouseDown;
    MouseHandler mouseMove;
    MouseHandler mouseUp;
    // The keys held at the last press (Shift+click sets a second cursor).
    Qt::KeyboardModifiers PressModifiers() const { return pressModifiers_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ClearCanvas();
    const QImage& Background();
    void Report(const MouseHandler& handler, int button, QPointF pixel) const;

    SurfaceStyle style_;
    UserScale scale_;
    PictureFor picture_;
    QColor field_;
    QImage background_;
    QSize backgroundFor_;
    QImage canvas_;
    Qt::KeyboardModifiers pressModifiers_;
};
