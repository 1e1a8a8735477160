#include "sim/trace_recorder.h"

void TraceRecorder::Arm(uint16_t samples, int64_t tick, uint16_t ticksPerSample) {
    armedAt_ = tick;
    samples_ = samples;
    ticksPerSample_ = ticksPerSample > 0 ? ticksPerSample : 1;
    taken_.clear();
}

void TraceRecorder::Sample(int64_t tick, const MotionSnapshot& snapshot) {
    if (armedAt_ < 0 || taken_.size() >= samples_) return;
    if ((tick - armedAt_) % ticksPerSample_ == 0) taken_.push_back(snapshot);
}

uint16_t TraceRecorder::Status() const {
    return armedAt_ >= 0 && taken_.size() >= samples_ ? 1 : 0;
}

std::vector<uint16_t> TraceRecorder::Block(uint16_t, uint16_t length) const {
    return std::vector<uint16_t>(length, 0);
}
