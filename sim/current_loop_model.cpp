#include "sim/current_loop_model.h"

#include <algorithm>
#include <cmath>

#include "sim/drive_state.h"

namespace {
// The winding: a small servo motor, seen as one phase.
constexpr double kResistance = 4.0;    // ohm
constexpr double kInductance = 0.016;  // henry
// The controller.
constexpr double kPeriod = 125e-6;            // s: 8 kHz, one recorded sample a period
constexpr double kVoltageLimit = 310.0;       // V: the DC bus of a 230 V supply
constexpr double kFeedbackFilter = 0.5;       // first-order filter on the measured current
constexpr double kKpVoltsPerAmp = 1.0 / 40;   // Kp 400 is 10 V/A
constexpr double kKiVoltsPerAmp = 1.0 / 256;  // added to the integrator each period
constexpr double kCountsPerAmp = 1024.0;
// Above this the drive trips: the bridge is switched off and the winding's current falls
// against the bus voltage through the freewheeling diodes.
constexpr double kTripAmps = 9.0;

int16_t ToCounts(double amps) {
    const double counts = std::round(amps * kCountsPerAmp);
    return int16_t(std::clamp(counts, -32768.0, 32767.0));
}
}  // namespace

CurrentStepResult SimulateCurrentStep(uint16_t kp, uint16_t ki, int16_t stepCounts, int samples) {
    const double decay = std::exp(-kResistance * kPeriod / kInductance);
    const double gain = (1 - decay) / kResistance;  // amperes per volt over one period
    const double target = stepCounts / kCountsPerAmp;
    const double kpVolts = kp * kKpVoltsPerAmp;
    const double kiVolts = ki * kKiVoltsPerAmp;

    CurrentStepResult result;
    result.samples.reserve(samples);
    double current = 0, filtered = 0, integral = 0, applied = 0;
    for (int k = 0; k < samples; ++k) {
        const int16_t measured = ToCounts(current);
        result.samples.push_back(measured);
        if (!result.overCurrent && std::fabs(current) > kTripAmps) result.overCurrent = true;
        if (result.overCurrent) {
            // Bridge off: the full bus voltage drives the current to zero, where it stays.
            const double fall = kVoltageLimit * kPeriod / kInductance;
            current = std::fabs(current) <= fall ? 0 : current - std::copysign(fall, current);
            continue;
        }
        filtered += (measured / kCountsPerAmp - filtered) * kFeedbackFilter;
        const double error = target - filtered;
        // The integrator stops at the voltage limit, so it cannot wind up behind it.
        integral = std::clamp(integral + kiVolts * error, -kVoltageLimit, kVoltageLimit);
        const double command =
            std::clamp(kpVolts * error + integral, -kVoltageLimit, kVoltageLimit);
        // The voltage computed now is applied from the next period on.
        current = decay * current + gain * applied;
        applied = command;
    }
    return result;
}

void CurrentLoopModel::Command(uint16_t value, DriveState& drive) {
    if (value != 1) return;
    const CurrentStepResult step =
        SimulateCurrentStep(drive.regs[0], drive.regs[1], int16_t(drive.regs[4]));
    for (size_t i = 0; i < samples_.size() && i < step.samples.size(); ++i)
        samples_[i] = uint16_t(step.samples[i]);
    if (step.overCurrent) drive.errors.Record(ErrorBits::OverCurrent);
}

std::vector<uint16_t> CurrentLoopModel::Samples() const { return samples_; }
