#pragma once
// The motor and its position loop, driven by the internal pulser's test motion or, while the
// pulser is off, by the drive's external pulse input.
//
// The loop works in encoder counts once per tick (0.5 ms): following error e = target - measured,
// current command (counts, 1024 per ampere) = (Kp e + Ki sum(e) + 16 Kd de) / 4, where de is the
// error's change per tick through a short filter. The command is limited to the drive's peak
// current, the winding follows it within about a tick, and the torque turns a rotor with load
// inertia, viscous and dry friction. The encoder resolution converts counts to rotor angle, so a
// finer encoder makes the same gains stiffer, as on the drive.
#include <cstdint>

class DriveState;

class MotionModel {
  public:
    // The motor and drive constants.
    static constexpr double kTorqueConstant = 0.5;      // N m per ampere
    static constexpr double kInertia = 1.0e-3;          // kg m^2, rotor and load
    static constexpr double kViscousFriction = 1.0e-4;  // N m per rad/s
    static constexpr double kDryFriction = 0.05;        // N m
    static constexpr double kPeakCurrent = 8.0;         // amperes
    static constexpr double kTickSeconds = 0.0005;
    // A gap between requests longer than this is skipped instead of simulated tick by tick.
    static constexpr int64_t kMaxCatchUpTicks = 8000;
    // The external pulse input while the pulser is off: a slow sine of pulses.
    static constexpr double kExternalPeakPulsesPerTick = 6.0;
    static constexpr int64_t kExternalPeriodTicks = 12000;

    // Runs the drive forward to `tick` (0.5 ms each), feeding the trace recorder every tick.
    void Advance(int64_t tick, DriveState& drive);
    // Register 9 written: 2 runs the internal pulser's test motion, 0 stops it.
    void PulserCommand(uint16_t value, int64_t tick, DriveState& drive);

    // The state, for tests and the recorder.
    double Position() const { return position_; }         // counts
    double Target() const { return target_; }             // counts
    double FollowingError() const { return lastError_; }  // counts, as the loop last saw it
    double Speed() const { return speed_; }               // counts per tick
    double Current() const { return current_; }           // amperes
    bool PulserRunning() const { return pulser_.phase != Phase::Off; }
    bool PulserFinished() const { return pulser_.phase == Phase::Done; }

  private:
    enum class Phase { Off, Move, Dwell, Done };
    struct Pulser {
        Phase phase = Phase::Off;
        double velocity = 0;      // counts per tick, the move's top speed
        double acceleration = 0;  // counts per tick per tick
        double distance = 0;      // counts per move
        int64_t dwell = 0;        // ticks between moves
        int64_t movesLeft = 0;    // two per repeat: out and back
        double direction = 1;
        double speed = 0;      // counts per tick now
        double travelled = 0;  // counts of the move so far
        int64_t dwellLeft = 0;
    };

    void Step(DriveState& drive);
    double PulserStep();
    double ExternalStep(const DriveState& drive) const;

    int64_t now_ = -1;
    double position_ = 0;  // counts, the rotor
    double speed_ = 0;     // counts per tick
    double current_ = 0;   // amperes in the winding
    double currentCommand_ = 0;
    double target_ = 0;  // counts, the commanded position
    double errorSum_ = 0;
    double lastError_ = 0;
    double errorRate_ = 0;  // filtered change of the error per tick
    bool overLimit_ = false;
    Pulser pulser_;
};
