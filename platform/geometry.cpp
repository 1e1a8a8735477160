/*
 * Converts between twips and pixels at the primary screen's logical DPI, asked anew for each
 * value.
 */
#include "platform/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {
double LogicalDpi() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInch();
    // Without a screen, 1440 twips make 96 pixels.
    return 96.0;
}
}  // namespace

int TwipsToPixels(double twips) { return int(std::lround(twips * LogicalDpi() / 1440.0)); }

QRect TwipsRect(double left, double top, double width, double height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

double PixelsToTwips(int pixels) { return pixels * 1440.0 / LogicalDpi(); }
