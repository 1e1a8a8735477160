/*
 * Maps Qt's button flags to plain ints, matching the whole set in SingleButton and testing flag by
 * flag in ButtonSum.
 */
#include "platform/mouse_buttons.h"

int SingleButton(Qt::MouseButtons buttons) {
    if (buttons == Qt::NoButton) return kNoButton;
    if (buttons == Qt::LeftButton) return kLeftButton;
    if (buttons == Qt::RightButton) return kRightButton;
    return kOtherButtons;
}

int ButtonSum(Qt::MouseButtons buttons) {
    int sum = 0;
    if (buttons & Qt::LeftButton) sum += kLeftButton;
    if (buttons & Qt::RightButton) sum += kRightButton;
    if (buttons & Qt::MiddleButton) sum += 4;
    // Left with right gives 3, the same number as kOtherButtons.
    return sum;
}
