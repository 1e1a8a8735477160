#include "position_loop/position_loop_window.h"

// The window comes with its own work; until then its command opens nothing.
void ShowPositionLoopWindow() {}
