#pragma once
// A picture of part of a window as it is shown, for a report: the plot and the labels around it.
#include <QImage>
#include <QRect>

class QWidget;

// `area` of `window` (in its coordinates), drawn `scale` times its size on screen.
QImage PictureOfArea(QWidget* window, const QRect& area, int scale = 1);
