#pragma once
// The button argument the plots' mouse handlers take, as their drawing surfaces report it.
#include <Qt>

inline constexpr int kNoButton = 0;
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
// Several buttons at once, or another button than left or right: no zoom rule acts on it.
inline constexpr int kOtherButtons = 3;

// One button alone: kNoButton, kLeftButton or kRightButton; anything else kOtherButtons.
int SingleButton(Qt::MouseButtons buttons);

// All buttons held, added together: 1 left, 2 right, 4 middle.
int ButtonSum(Qt::MouseButtons buttons);
