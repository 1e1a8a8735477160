#include "sim/motion_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "link/registers.h"
#include "sim/drive_state.h"

namespace {
constexpr double kCurrentCountsPerAmp = 1024.0;
// The winding follows the current command with this share of the gap per tick (about 0.7 ms).
constexpr double kCurrentFollow = 0.5;
// The error rate is filtered over about two ticks, as the drive's derivative term is.
constexpr double kRateFilter = 0.33;

int32_t ClampToWord(double value) {
    return int32_t(std::clamp(std::lround(value), -32768L, 32767L));
}
}  // namespace

void MotionModel::Advance(int64_t tick, DriveState& drive) {
    if (now_ < 0) now_ = tick;
    // A long idle gap is skipped: the motor keeps its state, only the recent past is simulated.
    if (tick - now_ > kMaxCatchUpTicks) now_ = tick - kMaxCatchUpTicks;
    while (now_ < tick) {
        ++now_;
        Step(drive);
    }
}

void MotionModel::PulserCommand(uint16_t value, int64_t tick, DriveState& drive) {
    Advance(tick, drive);
    if (value == 0) {
        pulser_.phase = Phase::Off;
        return;
    }
    if (value != 2) return;
    const auto& regs = drive.regs;
    pulser_ = Pulser{};
    pulser_.velocity = regs[Reg::PulserVelocity] / 100.0;
    pulser_.acceleration = regs[Reg::PulserAcceleration] / 100.0;
    pulser_.distance = regs[Reg::PulserDistanceHigh] * 65536.0 + regs[Reg::PulserDistanceLow];
    pulser_.dwell = regs[Reg::PulserDwell];
    pulser_.movesLeft = 2 * int64_t(regs[Reg::PulserRepeat]);
    const bool moves = pulser_.velocity > 0 && pulser_.acceleration > 0 && pulser_.distance > 0 &&
                       pulser_.movesLeft > 0;
    pulser_.phase = moves ? Phase::Move : Phase::Done;
}

double MotionModel::PulserStep() {
    Pulser& p = pulser_;
    if (p.phase == Phase::Dwell) {
        if (--p.dwellLeft > 0) return 0;
        p.phase = p.movesLeft > 0 ? Phase::Move : Phase::Done;
        return 0;
    }
    if (p.phase != Phase::Move) return 0;
    // Trapezoid: speed up to the top speed, brake when the rest of the move is just enough.
    const double remaining = p.distance - p.travelled;
    const double braking = p.speed * p.speed / (2 * p.acceleration);
    if (remaining - p.speed <= braking)
        p.speed = std::max(p.speed - p.acceleration, std::min(p.acceleration, remaining));
    else
        p.speed = std::min(p.speed + p.acceleration, p.velocity);
    const double step = std::min(p.speed, remaining);
    p.travelled += step;
    const double delta = p.direction * step;
    if (p.travelled >= p.distance) {
        p.travelled = 0;
        p.speed = 0;
        p.direction = -p.direction;
        --p.movesLeft;
        p.dwellLeft = p.dwell;
        p.phase = p.dwell > 0 ? Phase::Dwell : (p.movesLeft > 0 ? Phase::Move : Phase::Done);
    }
    return delta;
}

double MotionModel::ExternalStep(const DriveState& drive) const {
    const double numerator = std::max<uint16_t>(drive.regs[Reg::GearNumerator], 1);
    const double denominator = std::max<uint16_t>(drive.regs[Reg::GearDenominator], 1);
    // Direction logic "Positive" (bit 2) counts the pulses up, "Negative" down.
    const double sense = (drive.regs[Reg::SignalSettings] & 4) ? 1.0 : -1.0;
    const double phase =
        2 * std::numbers::pi * double(now_ % kExternalPeriodTicks) / double(kExternalPeriodTicks);
    return sense * kExternalPeakPulsesPerTick * std::sin(phase) * numerator / denominator;
}

void MotionModel::Step(DriveState& drive) {
    const auto& regs = drive.regs;
    target_ += pulser_.phase == Phase::Off ? ExternalStep(drive) : PulserStep();

    // The loop samples the encoder and the winding at the start of the tick; the trace and the
    // following error check see what the loop sees.
    const double error = target_ - position_;
    const uint16_t errorLimit = regs[Reg::FollowingErrorLimit];
    const bool over = errorLimit > 0 && std::abs(error) > errorLimit;
    if (over && !overLimit_) drive.errors.Record(ErrorBits::FollowingError);
    overLimit_ = over;  // one record per excursion; a limit of 0 checks nothing

    MotionSnapshot snapshot;
    snapshot.position = std::llround(position_);
    snapshot.targetPosition = std::llround(target_);
    snapshot.followingError = ClampToWord(double(snapshot.targetPosition - snapshot.position));
    snapshot.current = ClampToWord(current_ * kCurrentCountsPerAmp);
    snapshot.currentReference = ClampToWord(currentCommand_ * kCurrentCountsPerAmp);
    drive.recorder.Sample(now_, snapshot);

    // Position loop.
    const double kp = regs[Reg::PositionKp];
    const double ki = regs[Reg::PositionKi];
    const double kd = regs[Reg::PositionKd];
    const double limit = kPeakCurrent * kCurrentCountsPerAmp;
    errorRate_ += kRateFilter * ((error - lastError_) - errorRate_);
    lastError_ = error;
    if (ki > 0) {
        // The integral stops growing once it alone would ask for the peak current.
        const double bound = 4 * limit / ki;
        errorSum_ = std::clamp(errorSum_ + error, -bound, bound);
    } else {
        errorSum_ = 0;
    }
    const double command = (kp * error + ki * errorSum_ + 16 * kd * errorRate_) / 4;
    currentCommand_ = std::clamp(command, -limit, limit) / kCurrentCountsPerAmp;
    current_ += kCurrentFollow * (currentCommand_ - current_);

    // Motor: counts to radians through the encoder resolution.
    const double resolution = std::max<uint16_t>(regs[Reg::EncoderResolution], 4);
    const double radiansPerCount = 2 * std::numbers::pi / resolution;
    const double omega = speed_ * radiansPerCount / kTickSeconds;
    const double motorTorque = kTorqueConstant * current_;
    double torque = 0;
    if (omega != 0)
        torque = motorTorque - kViscousFriction * omega - std::copysign(kDryFriction, omega);
    else if (std::abs(motorTorque) > kDryFriction)
        torque = motorTorque - std::copysign(kDryFriction, motorTorque);
    double nextOmega = omega + torque / kInertia * kTickSeconds;
    // Dry friction stops a slowing rotor; it never turns it backwards.
    if (omega != 0 && (nextOmega > 0) != (omega > 0)) nextOmega = 0;
    speed_ = nextOmega * kTickSeconds / radiansPerCount;
    position_ += speed_;
}
