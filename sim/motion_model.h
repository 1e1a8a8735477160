#pragma once
// The motor, its position loop, the internal pulser and the trace recorder.
#include <cstdint>
#include <vector>

class DriveState;

class MotionModel {
public:
    // Runs the drive forward to `tick` (0.5 ms each).
    void Advance(int64_t tick, DriveState& drive);
    // Register 9 written: 2 runs the internal pulser's test motion, 0 stops it.
    void PulserCommand(uint16_t value, int64_t tick, DriveState& drive);
    // Register 20 written: arm a trace of `samples` samples per channel.
    void Arm(uint16_t samples, int64_t tick, DriveState& drive);
    // Register 28: 1 once the armed trace is complete.
    uint16_t TraceStatus() const;
    // The 600-register block: the selected channels one after another in ascending bit order.
    std::vector<uint16_t> TraceBlock() const;

private:
    int64_t now_ = 0;
    int64_t traceDoneAt_ = -1;
    std::vector<uint16_t> block_ = std::vector<uint16_t>(600, 0);
};
