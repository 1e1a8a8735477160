#include "sim/motion_model.h"

#include "sim/drive_state.h"

void MotionModel::Advance(int64_t tick, DriveState& drive) {
    if (now_ < 0) now_ = tick;
    // The motor stands still until the motion model proper arrives.
    while (now_ < tick) {
        ++now_;
        drive.recorder.Sample(now_, MotionSnapshot{});
    }
}

void MotionModel::PulserCommand(uint16_t, int64_t tick, DriveState& drive) { Advance(tick, drive); }
