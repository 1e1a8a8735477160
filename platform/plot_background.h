#pragma once
// The light plot picture of the tuning windows' step and trace plots.
#include <QImage>
#include <QSize>

// The size the picture was laid out for, in pixels.
inline constexpr QSize kPlotPictureSize(437, 206);

// A #ECE9D8 field framed in black and grey, divided into four columns and four rows, its lines
// placed for kPlotPictureSize and scaled to `size`.
QImage PlotBackgroundPicture(QSize size);
