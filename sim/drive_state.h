#pragma once
// Everything behind the drive's registers.
#include <array>
#include <cstdint>

#include "sim/current_loop_model.h"
#include "sim/error_history.h"
#include "sim/motion_model.h"
#include "sim/trace_recorder.h"

class DriveState {
  public:
    DriveState();
    // The values a drive leaves the factory with (and returns to on power-up).
    void LoadFactoryValues();
    // Register 12 = 1: the parameter registers become the stored set.
    void Store();

    std::array<uint16_t, 65536> regs{};
    std::array<uint16_t, 65536> stored{};
    ErrorHistory errors;
    CurrentLoopModel currentLoop;
    MotionModel motion;
    TraceRecorder recorder;
};
