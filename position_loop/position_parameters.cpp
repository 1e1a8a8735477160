/*
 * Keeps the settings in a function-local static, built on first use.
 */
#include "position_loop/position_parameters.h"

PositionLoopSettings& PositionSettings() {
    static PositionLoopSettings settings;
    return settings;
}
