#include "position_loop/plot_surface.h"

#include <QPen>
#include <algorithm>
#include <cmath>

#include "platform/plot_background.h"

namespace {
// A line control: a one-pixel line, horizontal or vertical, that lets the mouse through.
class LineControl : public QWidget {
  public:
    explicit LineControl(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
    }
};

// Lines are cut just outside the surface, and pixels come from the fraction of the view.
constexpr SurfaceStyle kPlotSurfaceStyle{.clipMargin = 1, .fractionOfExtent = true};
}  // namespace

PlotSurface::PlotSurface(QWidget* parent) : ScaledSurface(parent, kPlotSurfaceStyle) {
    setMouseTracking(true);
    // The picture keeps its laid-out size; beyond it the surface shows the window colour.
    SetBackground([](QSize) { return PlotBackgroundPicture(kPlotPictureSize); });
    for (size_t i = 0; i < lines_.size(); ++i) {
        lines_[i] = new LineControl(this);
        lines_[i]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        lines_[i]->setAccessibleName(QStringLiteral("Frame line %1").arg(i));
    }
}

void PlotSurface::SetHorizontalScale(float left, float width) {
    if (width == 0 || !std::isfinite(left) || !std::isfinite(width)) return;
    ScaledSurface::SetHorizontalScale(left, width);
}

void PlotSurface::SetVerticalScale(float top, float height) {
    if (height == 0 || !std::isfinite(top) || !std::isfinite(height)) return;
    ScaledSurface::SetVerticalScale(top, height);
}

void PlotSurface::DrawLine(float x1, float y1, float x2, float y2, const QColor& colour) {
    ScaledSurface::DrawLine(QPointF(x1, y1), QPointF(x2, y2), QPen(colour, 1));
}

void PlotSurface::PlaceLine(int index, float x1, float y1, float x2, float y2) {
    if (index < 0 || index >= int(lines_.size())) return;
    // Lines on the far edges stay on the last pixel row or column, where they can be seen.
    auto pixel = [this](float x, float y) {
        const QPointF p = ToPixels(QPointF(x, y));
        return QPoint(std::clamp(int(std::floor(p.x())), 0, std::max(0, width() - 1)),
                      std::clamp(int(std::floor(p.y())), 0, std::max(0, height() - 1)));
    };
    const QPoint a = pixel(x1, y1);
    const QPoint b = pixel(x2, y2);
    lines_[size_t(index)]->setGeometry(QRect(a, b).normalized());
    lines_[size_t(index)]->show();
}
