#include "sim/drive_state.h"

namespace {
// The registers of the parameter set, which the store command keeps.
constexpr uint16_t kParameterRegisters[] = {0, 1, 6, 7, 8, 31, 32, 33, 34, 14, 15, 18, 19, 255};
}  // namespace

DriveState::DriveState() {
    LoadFactoryValues();
    Store();
}

void DriveState::LoadFactoryValues() {
    regs[0] = 600;    // current loop Kp
    regs[1] = 200;    // current loop Ki
    regs[6] = 300;    // position loop Kp
    regs[7] = 10;     // position loop Ki
    regs[8] = 400;    // position loop Kd
    regs[14] = 1;     // gear numerator
    regs[15] = 1;     // gear denominator
    regs[17] = 145;   // trace channels
    regs[18] = 4000;  // following error limit
    regs[19] = 4000;  // encoder resolution
    regs[26] = 10;    // trace time
    regs[31] = 2200;
    regs[32] = 310;
    regs[33] = 1500;
    regs[34] = 4;   // pole pairs
    regs[255] = 0;  // pulse and direction, rising edge, negative logic
}

void DriveState::Store() {
    for (uint16_t reg : kParameterRegisters) stored[reg] = regs[reg];
}
