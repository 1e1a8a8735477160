#pragma once
// Window layouts are given in 1/1440 inch (twips); widgets are placed in pixels at the screen's
// logical DPI.
#include <QRect>

int TwipsToPixels(double twips);
QRect TwipsRect(double left, double top, double width, double height);
double PixelsToTwips(int pixels);
