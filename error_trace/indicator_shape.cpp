#include "error_trace/indicator_shape.h"

#include <QPainter>

IndicatorShape::IndicatorShape(QWidget* parent) : QWidget(parent), fill_(Qt::green) {
    // Not opaque: every repaint starts from the window's background, which the mask pen ANDs
    // with (a green drawn over a stale red would come out black).
    setAutoFillBackground(false);
}

void IndicatorShape::SetFillColour(QColor colour) {
    if (colour == fill_) return;
    fill_ = colour;
    update();
}

void IndicatorShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    painter.drawEllipse(rect().adjusted(0, 0, -1, -1));
}
