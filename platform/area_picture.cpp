#include "platform/area_picture.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

QImage PictureOfArea(QWidget* window, const QRect& area, int scale) {
    scale = std::max(1, scale);
    QImage picture(area.size() * scale, QImage::Format_RGB32);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
    // Text is laid out again at the larger size, so a doubled picture stays sharp where it can.
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    window->render(&painter, QPoint(), QRegion(area),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}
