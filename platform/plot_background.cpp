/*
 * Paints the field in layers, fill first, then column lines, row lines, grey frame and black
 * frame, so that the frames lie over whatever is beneath them.
 */
#include "platform/plot_background.h"

#include <QPainter>
#include <cmath>

namespace {
const QColor kField(0xEC, 0xE9, 0xD8);
const QColor kFrameInner(0x80, 0x80, 0x80);
const QColor kColumnLine(0x80, 0x80, 0x80);
const QColor kRowLine(0x6B, 0x91, 0x94);
}  // namespace

QImage PlotBackgroundPicture(QSize size) {
    if (size.isEmpty()) return {};
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int w = size.width(), h = size.height();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, w, h), kField);
    painter.setPen(QPen(kColumnLine, 1));
    for (int column : {109, 218, 327}) {
        // At width 437 column 109 stays at 109; at width 874 it lands on 218.
        const int x = int(std::lround(column * w / double(kPlotPictureSize.width())));
        painter.drawLine(x, 1, x, h - 2);
    }
    painter.setPen(QPen(kRowLine, 1));
    for (int row : {51, 103, 154}) {
        const int y = int(std::lround(row * h / double(kPlotPictureSize.height())));
        painter.drawLine(1, y, w - 2, y);
    }
    painter.setPen(QPen(kFrameInner, 1));
    // An outline reaches one pixel past its width: from 1, w - 3 ends at w - 2, inside the black
    // frame.
    painter.drawRect(1, 1, w - 3, h - 3);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.end();
    return picture;
}
