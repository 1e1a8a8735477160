/*
 * Paints the toolbar and application pictures with QPainter on a transparent square pixmap.
 * ToolbarIcon picks a drawing function by number and lends it a painter with antialiasing on;
 * AppIcon paints its own picture directly. Shapes are laid down from back to front, so the order
 * of the calls decides what covers what, and y grows downwards.
 */
#include "shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// The drawing coordinates are plain numbers laid out for 32 units, so a change here alone resizes
// the canvas but not the shapes.
constexpr int kSize = 32;

// A new QPixmap has undefined contents, so it is filled before anything is painted.
QPixmap Canvas() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void DrawOpen(QPainter& p) {
    p.setPen(QPen(QColor("#8a6d1c"), 1.5));
    p.setBrush(QColor("#f2c94c"));
    p.drawRect(QRectF(3, 9, 22, 17));
    p.setBrush(QColor("#f7dc82"));
    // Painted over the body and sharing its bottom edge at y = 9 + 17 = 26, while the top leans
    // right to x = 29.
    QPolygonF lid{{7, 14}, {29, 14}, {25, 26}, {3, 26}};
    p.drawPolygon(lid);
}

void DrawSave(QPainter& p) {
    p.setPen(QPen(QColor("#1f3a5f"), 1.5));
    p.setBrush(QColor("#3b6ea5"));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
    p.setBrush(QColor("#e8eef5"));
    p.drawRect(QRectF(9, 5, 14, 9));
    p.setBrush(QColor("#1f3a5f"));
    p.drawRect(QRectF(10, 19, 12, 8));
}

void DrawConnect(QPainter& p) {
    p.setPen(QPen(QColor("#333333"), 2));
    p.setBrush(QColor("#9aa5b1"));
    p.drawRoundedRect(QRectF(5, 10, 22, 12), 3, 3);
    p.setBrush(QColor("#2e7d32"));
    // Centres fall at x = 9.5, 13.8, 18.1 and 22.4, inside the body's 5 to 27.
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(9.5 + i * 4.3, 16), 1.3, 1.3);
    p.drawLine(QPointF(16, 22), QPointF(16, 30));
}

void DrawCurrentLoop(QPainter& p) {
    p.setPen(QPen(QColor("#555555"), 1));
    p.drawLine(3, 27, 29, 27);
    p.drawLine(4, 3, 4, 28);
    p.setPen(QPen(QColor("#c62828"), 2.2));
    QPainterPath path({4, 26});
    path.lineTo(8, 26);
    // The curve climbs past its final level, peaking near y = 8, before it settles at y = 11.
    path.cubicTo(10, 4, 13, 6, 16, 11);
    path.cubicTo(19, 14, 22, 10, 29, 11);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void DrawPositionLoop(QPainter& p) {
    p.setPen(QPen(QColor("#1565c0"), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.drawEllipse(QPointF(16, 16), 6, 6);
    p.setBrush(QColor("#1565c0"));
    p.drawEllipse(QPointF(16, 16), 2, 2);
    // The two ticks cross the outer ring at y = 4 and y = 28 and stop 2 units short of the inner
    // one.
    p.drawLine(16, 1, 16, 8);
    p.drawLine(16, 24, 16, 31);
}

void DrawScope(QPainter& p) {
    p.setPen(QPen(QColor("#222222"), 1.5));
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(2, 5, 28, 22), 3, 3);
    p.setPen(QPen(QColor("#2e7d32"), 0.8));
    // Grid lines at x = 8, 14, 20 and 26.
    for (int x = 8; x < 30; x += 6) p.drawLine(x, 7, x, 25);
    p.setPen(QPen(QColor("#7cfc00"), 2));
    QPainterPath wave({4, 16});
    wave.cubicTo(9, 4, 12, 4, 16, 16);
    wave.cubicTo(20, 28, 23, 28, 28, 16);
    // drawPath fills even an open path, so the black brush of the screen must be taken off first.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}
}  // namespace

// An unknown index gives a fully transparent picture, not a null icon.
QIcon ToolbarIcon(int index) {
    QPixmap pixmap = Canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
        case 1:
            DrawOpen(painter);
            break;
        case 2:
            DrawSave(painter);
            break;
        case 3:
            DrawConnect(painter);
            break;
        case 4:
            DrawCurrentLoop(painter);
            break;
        case 5:
            DrawPositionLoop(painter);
            break;
        case 6:
            DrawScope(painter);
            break;
        default:
            break;
    }
    return QIcon(pixmap);
}

QIcon AppIcon() {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#0d47a1"), 2));
    p.setBrush(QColor("#1976d2"));
    p.drawEllipse(QPointF(16, 16), 14, 14);
    p.setPen(QPen(Qt::white, 3));
    QPainterPath s;
    s.moveTo(22, 9);
    // The two curves mirror each other through the centre (16, 16): (22, 9) pairs with (10, 23),
    // and (14, 5) with (18, 27). Move a point together with its partner to keep the shape even.
    s.cubicTo(14, 5, 8, 12, 16, 16);
    s.cubicTo(24, 20, 18, 27, 10, 23);
    p.setBrush(Qt::NoBrush);
    p.drawPath(s);
    return QIcon(pixmap);
}
