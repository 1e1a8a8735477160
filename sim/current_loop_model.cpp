#include "sim/current_loop_model.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

#include "sim/drive_state.h"

namespace {
constexpr double kCountsPerAmp = 1024.0;

int16_t ToCounts(double amps) {
    const double counts = std::round(amps * kCountsPerAmp);
    return int16_t(std::clamp(counts, -32768.0, 32767.0));
}
}  // namespace

CurrentStepResult SimulateCurrentStep(uint16_t kp, uint16_t ki, int16_t stepCounts, int samples) {
    return SimulateCurrentStep(Winding{}, kp, ki, stepCounts, samples);
}

CurrentStepResult SimulateCurrentStep(const Winding& w, uint16_t kp, uint16_t ki,
                                      int16_t stepCounts, int samples, uint32_t noiseStream) {
    const double decay = std::exp(-w.resistance * w.period / w.inductance);
    const double gain = (1 - decay) / w.resistance;  // amperes per volt over one period
    const double target = stepCounts / kCountsPerAmp;
    const double kpVolts = kp * w.kpScale;
    const double kiVolts = ki * w.kiScale;
    std::mt19937 random(w.noiseSeed ^ (noiseStream * 0x9E3779B9u));
    std::normal_distribution<double> noise(0.0, w.noise > 0 ? w.noise : 1.0);

    CurrentStepResult result;
    result.samples.reserve(samples);
    double current = 0, filtered = 0, integral = 0;
    // The voltages computed but not yet applied, oldest first.
    std::deque<double> late(size_t(1 + w.extraDelay), 0.0);
    for (int k = 0; k < samples; ++k) {
        const int16_t measured = ToCounts(current + (w.noise > 0 ? noise(random) : 0.0));
        result.samples.push_back(measured);
        if (!result.overCurrent && std::fabs(current) > w.tripAmps) result.overCurrent = true;
        if (result.overCurrent) {
            // Bridge off: the full bus voltage drives the current to zero, where it stays.
            const double fall = w.voltageLimit * w.period / w.inductance;
            current = std::fabs(current) <= fall ? 0 : current - std::copysign(fall, current);
            continue;
        }
        filtered += (measured / kCountsPerAmp - filtered) * w.filter;
        const double error = target - filtered;
        // The integrator stops at the voltage limit, so it cannot wind up behind it.
        integral = std::clamp(integral + kiVolts * error, -w.voltageLimit, w.voltageLimit);
        const double command =
            std::clamp(kpVolts * error + integral, -w.voltageLimit, w.voltageLimit);
        // The voltage computed now is applied from the next period on (or later still).
        current = decay * current + gain * late.front();
        late.pop_front();
        late.push_back(command);
    }
    return result;
}

void CurrentLoopModel::Command(uint16_t value, DriveState& drive) {
    if (value != 1) return;
    const CurrentStepResult step = SimulateCurrentStep(winding_, drive.regs[0], drive.regs[1],
                                                       int16_t(drive.regs[4]), 200, steps_++);
    for (size_t i = 0; i < samples_.size() && i < step.samples.size(); ++i)
        samples_[i] = uint16_t(step.samples[i]);
    if (step.overCurrent) drive.errors.Record(ErrorBits::OverCurrent);
}

std::vector<uint16_t> CurrentLoopModel::Samples() const { return samples_; }
