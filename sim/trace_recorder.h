#pragma once
// The drive's trace recorder: armed with a sample count, it samples the selected channels once
// every trace-time ticks and raises its status when the trace is complete.
#include <cstdint>
#include <vector>

// What the recorder can sample at one drive tick.
struct MotionSnapshot {
    int64_t position = 0;         // measured position, encoder counts
    int64_t targetPosition = 0;   // commanded position, encoder counts
    int32_t followingError = 0;   // target - measured, counts
    int32_t current = 0;          // measured current, counts (1024 per ampere)
    int32_t currentReference = 0;
};

class TraceRecorder {
public:
    // Register 20 written: `samples` per channel, one every `ticksPerSample` ticks from `tick`.
    void Arm(uint16_t samples, int64_t tick, uint16_t ticksPerSample);
    // Called by the motion model once per drive tick.
    void Sample(int64_t tick, const MotionSnapshot& snapshot);
    // Register 28.
    uint16_t Status() const;
    // The block for channel mask `mask` (register 17), `length` registers long.
    std::vector<uint16_t> Block(uint16_t mask, uint16_t length) const;

private:
    int64_t armedAt_ = -1;
    uint16_t samples_ = 0;
    uint16_t ticksPerSample_ = 1;
    std::vector<MotionSnapshot> taken_;
};
