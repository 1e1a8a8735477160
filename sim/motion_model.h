#pragma once
// The motor and its position loop, driven by the internal pulser's test motion or, while the
// pulser is off, by the drive's external pulse input.
#include <cstdint>

class DriveState;

class MotionModel {
public:
    // Runs the drive forward to `tick` (0.5 ms each), feeding the trace recorder every tick.
    void Advance(int64_t tick, DriveState& drive);
    // Register 9 written: 2 runs the internal pulser's test motion, 0 stops it.
    void PulserCommand(uint16_t value, int64_t tick, DriveState& drive);

private:
    int64_t now_ = -1;
};
