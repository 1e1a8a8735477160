/*
 * Stores whole motion snapshots while a trace runs and turns them into 16-bit register values only
 * when a block is read. Arm starts a trace, Sample adds a snapshot on each due tick, and Block
 * lays out the channels through ChannelValue. One trace can therefore be read with different
 * masks.
 */
#include "sim/trace_recorder.h"

#include <algorithm>

namespace {
// Rates and errors saturate at the register's limits; positions wrap like a 16-bit counter.
uint16_t Saturated(int64_t value) {
    return uint16_t(int16_t(std::clamp<int64_t>(value, -32768, 32767)));
}
// Keeps the low 16 bits: 65536 reads 0 and -1 reads 65535.
uint16_t Wrapped(int64_t value) { return uint16_t(value & 0xFFFF); }
}  // namespace

void TraceRecorder::Arm(uint16_t samples, int64_t tick, uint16_t ticksPerSample) {
    armedAt_ = tick;
    samples_ = samples;
    ticksPerSample_ = ticksPerSample > 0 ? ticksPerSample : 1;
    taken_.clear();
    // The first sample has no predecessor in taken_, so its velocity is measured from this state.
    before_ = last_;
}

void TraceRecorder::Sample(int64_t tick, const MotionSnapshot& snapshot) {
    // Armed at tick 100 with 4 ticks per sample, it takes ticks 104, 108 and so on.
    if (armedAt_ >= 0 && tick > armedAt_ && taken_.size() < samples_ &&
        (tick - armedAt_) % ticksPerSample_ == 0)
        taken_.push_back(snapshot);
    last_ = snapshot;
}

uint16_t TraceRecorder::Status() const {
    return armedAt_ >= 0 && taken_.size() >= samples_ ? 1 : 0;
}

uint16_t TraceRecorder::ChannelValue(int channel, size_t k) const {
    const MotionSnapshot& now = taken_[k];
    const MotionSnapshot& previous = k > 0 ? taken_[k - 1] : before_;
    // A difference per sample period, not per tick, from unwrapped positions: 65535 to 65537 gives
    // 2.
    const int64_t velocity = now.position - previous.position;
    const int64_t velocityReference = now.targetPosition - previous.targetPosition;
    switch (channel) {
        case ChannelFollowingError:
            return Saturated(now.followingError);
        case ChannelMeasuredPosition:
            return Wrapped(now.position);
        case ChannelTargetPosition:
            return Wrapped(now.targetPosition);
        case ChannelVelocityError:
            return Saturated(velocityReference - velocity);
        case ChannelMeasuredVelocity:
            return Saturated(velocity);
        case ChannelVelocityReference:
            return Saturated(velocityReference);
        case ChannelCurrentError:
            return Saturated(int64_t(now.currentReference) - now.current);
        case ChannelMeasuredCurrent:
            return Saturated(now.current);
        case ChannelCurrentReference:
            return Saturated(now.currentReference);
        default:
            return 0;
    }
}

std::vector<uint16_t> TraceRecorder::Block(uint16_t mask, uint16_t length) const {
    std::vector<uint16_t> block(length, 0);
    if (armedAt_ < 0) return block;
    size_t offset = 0;
    for (int channel = 0; channel < kTraceChannelCount; ++channel) {
        if (!(mask & (1u << channel))) continue;
        for (size_t k = 0; k < samples_; ++k) {
            if (offset + k >= block.size()) return block;
            if (k < taken_.size()) block[offset + k] = ChannelValue(channel, k);
        }
        // Steps by the armed count, not the taken one, so a channel's place is fixed even
        // mid-trace: mask 5 with 3 samples puts channel 2 at index 3.
        offset += samples_;
    }
    return block;
}
