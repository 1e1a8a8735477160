#pragma once
// The drive's trace recorder: armed with a sample count, it samples the selected channels once
// every trace-time ticks and raises its status when the trace is complete. The block holds the
// selected channels one after another in ascending bit order, each as one run of samples.
#include <cstddef>
#include <cstdint>
#include <vector>

// What the recorder can sample at one drive tick.
struct MotionSnapshot {
    int64_t position = 0;        // measured position, encoder counts
    int64_t targetPosition = 0;  // commanded position, encoder counts
    int32_t followingError = 0;  // target - measured, counts
    int32_t current = 0;         // measured current, counts (1024 per ampere)
    int32_t currentReference = 0;
};

// Channel bits of the mask in register 17.
enum TraceChannel : uint16_t {
    ChannelFollowingError = 0,
    ChannelMeasuredPosition = 1,
    ChannelTargetPosition = 2,
    ChannelVelocityError = 3,
    ChannelMeasuredVelocity = 4,
    ChannelVelocityReference = 5,
    ChannelCurrentError = 6,
    ChannelMeasuredCurrent = 7,
    ChannelCurrentReference = 8,
};
inline constexpr int kTraceChannelCount = 9;

class TraceRecorder {
  public:
    // Register 20 written: `samples` per channel, one every `ticksPerSample` ticks after `tick`.
    void Arm(uint16_t samples, int64_t tick, uint16_t ticksPerSample);
    // Called by the motion model once per drive tick.
    void Sample(int64_t tick, const MotionSnapshot& snapshot);
    // Register 28: 1 once the armed trace is complete.
    uint16_t Status() const;
    // The block for channel mask `mask` (register 17), `length` registers long; samples not yet
    // taken, and registers past the selected channels, read 0.
    std::vector<uint16_t> Block(uint16_t mask, uint16_t length) const;

  private:
    // One channel's value at sample k, as the drive's 16-bit register holds it.
    uint16_t ChannelValue(int channel, size_t k) const;

    int64_t armedAt_ = -1;
    uint16_t samples_ = 0;
    uint16_t ticksPerSample_ = 1;
    std::vector<MotionSnapshot> taken_;
    MotionSnapshot last_{};    // the latest tick's state
    MotionSnapshot before_{};  // the state one sample period before the first sample
};
