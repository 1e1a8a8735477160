#pragma once
// The current step test: a step of the amplitude in register 4 through the drive's current
// controller, sampled 200 times into registers 5..204.
#include <cstdint>
#include <vector>

class DriveState;

class CurrentLoopModel {
public:
    // Register 2 written: 1 runs a step, 0 ends step test mode.
    void Command(uint16_t value, DriveState& drive);
    // The 200 samples of the last step, signed counts (1024 per ampere) as register words.
    std::vector<uint16_t> Samples() const;

private:
    std::vector<uint16_t> samples_ = std::vector<uint16_t>(200, 0);
};
