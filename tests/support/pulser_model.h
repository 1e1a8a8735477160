#pragma once
// The pulser's run on the in-process motion model, as the drive makes it for the tuner, and the
// grid search over the three gains that the position-loop tuner's goal is measured against.
#include <algorithm>
#include <cmath>
#include <vector>

#include "link/registers.h"
#include "position_loop/position_tuner.h"
#include "sim/drive_state.h"

// The motion model run as the drive runs a pulser run: gains and pulser registers set, the trace
// armed, the pulser started a few ticks later, the first trace read, the motion waited out.
class InProcessPulser {
  public:
    PulserRunTrace Run(const PositionGains& g, int traceTime, const PulserMotion& m) {
        auto& regs = drive_.regs;
        regs[Reg::PositionKp] = uint16_t(g.kp);
        regs[Reg::PositionKi] = uint16_t(g.ki);
        regs[Reg::PositionKd] = uint16_t(g.kd);
        regs[Reg::PulserVelocity] = uint16_t(m.velocity);
        regs[Reg::PulserAcceleration] = uint16_t(m.acceleration);
        regs[Reg::PulserDistanceHigh] = uint16_t(int(m.distance) / 65536);
        regs[Reg::PulserDistanceLow] = uint16_t(int(m.distance) % 65536);
        regs[Reg::PulserDwell] = uint16_t(m.dwellTicks);
        regs[Reg::PulserRepeat] = uint16_t(m.repeat);
        const auto before = drive_.errors.Records();
        drive_.motion.Advance(tick_, drive_);
        drive_.recorder.Arm(200, tick_, uint16_t(traceTime));
        tick_ += 5;
        drive_.motion.PulserCommand(2, tick_, drive_);
        tick_ += 200 * traceTime + 5;
        drive_.motion.Advance(tick_, drive_);
        const auto block = drive_.recorder.Block(145, 600);
        PulserRunTrace trace;
        for (int k = 0; k < 200; ++k) {
            trace.error.push_back(int16_t(block[size_t(k)]));
            trace.velocity.push_back(int16_t(block[size_t(200 + k)]));
            trace.amps.push_back(int16_t(block[size_t(400 + k)]) / 1024.0);
        }
        tick_ += int64_t(MotionTicks(m)) + 200;
        drive_.motion.Advance(tick_, drive_);
        trace.errorRecord = drive_.errors.Records() != before;
        return trace;
    }

  private:
    DriveState drive_;
    int64_t tick_ = 1000;
};

// The least RMS following error a grid search finds on the model, over runs that do not
// oscillate: Kp and Kd on a grid of octaves, Ki on octaves from 1 and 0.
inline double GridBest(const PulserMotion& motion, int traceTime) {
    InProcessPulser pulser;
    double best = INFINITY;
    std::vector<int> kps, kis{0}, kds{0};
    for (int g = 25; g <= 12800; g *= 2) kps.push_back(g), kds.push_back(g);
    for (int g = 1; g <= 1024; g *= 2) kis.push_back(g);
    for (int kp : kps)
        for (int ki : kis)
            for (int kd : kds) {
                const PulserRunTrace trace = pulser.Run({kp, ki, kd}, traceTime, motion);
                const PulserRunScore s = ScorePulserRun(trace, motion, traceTime, 0);
                if (!s.sustained && !trace.errorRecord) best = std::min(best, s.rmsError);
            }
    return best;
}
