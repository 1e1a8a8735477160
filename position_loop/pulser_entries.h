#pragma once
// The internal pulser's settings live in the position loop's settings.
#include "position_loop/position_parameters.h"
