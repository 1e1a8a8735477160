#include "sim/current_loop_model.h"

#include <cmath>

#include "sim/drive_state.h"

void CurrentLoopModel::Command(uint16_t value, DriveState& drive) {
    if (value != 1) return;
    // A first-order rise towards the step; replaced by the winding model.
    const double amplitude = drive.regs[4];
    for (int i = 0; i < 200; ++i) {
        const double v = amplitude * (1.0 - std::exp(-i / 20.0));
        samples_[i] = uint16_t(int16_t(std::lround(v)));
    }
}

std::vector<uint16_t> CurrentLoopModel::Samples() const { return samples_; }
