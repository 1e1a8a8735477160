#include "sim/motion_model.h"

#include "sim/drive_state.h"

void MotionModel::Advance(int64_t tick, DriveState&) {
    if (tick > now_) now_ = tick;
}

void MotionModel::PulserCommand(uint16_t, int64_t tick, DriveState& drive) { Advance(tick, drive); }

void MotionModel::Arm(uint16_t samples, int64_t tick, DriveState& drive) {
    Advance(tick, drive);
    const int64_t perSample = drive.regs[26] > 0 ? drive.regs[26] : 1;
    traceDoneAt_ = now_ + perSample * samples;
}

uint16_t MotionModel::TraceStatus() const {
    return traceDoneAt_ >= 0 && now_ >= traceDoneAt_ ? 1 : 0;
}

std::vector<uint16_t> MotionModel::TraceBlock() const { return block_; }
