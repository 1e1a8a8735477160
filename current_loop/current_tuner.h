#pragma once
// The current-loop tuner: a plan of step tests, the model identified from them, gains designed on
// the model and proven by one more step. It asks for step tests and is told what they gave; the
// caller runs them (in process, or over the link) and writes gains to the drive, so the tuner
// itself never leaves gains anywhere: its result says what to restore.
//
// The plan: step 1 at the gains in force (the baseline), step 2 at the same Kp with Ki = 0,
// identify and design, step 3 at the designed gains (the verification); when that misses, the
// model is fitted again to every step with its structure chosen again, and step 4 verifies the new
// design. When the gains in force give nothing usable (no response, an oscillation, a peak above
// twice the amplitude or an over-current), a ladder of P-only steps from a low Kp, then of Ki at
// that Kp, stands in for steps 1 and 2, within a budget of its own.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "current_loop/gain_design.h"
#include "current_loop/loop_identification.h"

// What one step test gave.
struct StepOutcome {
    std::vector<double> amps;  // the recorded current, amperes
    bool overCurrent = false;  // the drive recorded an over-current during the test
    bool linkOk = true;        // false: the test could not be run or read back
};

struct TunerSettings {
    int kp = 0;  // the gains in force when the tune starts
    int ki = 0;
    double amplitude = 2;         // amperes, every step's
    double overshootPercent = 2;  // the target
    int maxSteps = 4;             // the plan's budget, 3..4 used (the ladder states its own)
    double samplePeriod = 0;      // seconds a sample, when known (time constant in ms)
};

// The limits the tuner holds the drive and the measurement to, and why.
namespace tuner_limits {
// A smaller step rises out of the 1/1024 A quantisation and the noise too little to fit.
inline constexpr double kMinAmplitude = 0.5;
// The goals assume at most this much noise on the measured current, % of the amplitude RMS.
inline constexpr double kMaxNoisePercent = 0.5;
// Largest RMS residual of a fit the design is trusted on, % of the amplitude: noise at the limit
// above accounts for 0.5; a wrong structure that still designs usable gains (a whole-sample delay
// standing in for the measurement lag) leaves about 0.4 more; beyond 1.5 the model misses the
// plant by more than the robustness margins of the design absorb.
inline constexpr double kMaxFitPercent = 1.5;
// Verification: the measured overshoot may exceed the target by this many points...
inline constexpr double kOvershootAllowance = 3;
// ...and the measured settling may be this many times the predicted.
inline constexpr double kSettlingAllowance = 1.5;
// The ladder for unusable gains in force: P-only steps from this Kp, times 4 each...
inline constexpr int kLadderFirstKp = 8;
inline constexpr int kLadderKpFactor = 4;
inline constexpr int kLadderKpSteps = 7;  // 8 .. 32768
// ...then Ki at that Kp from 1, times 16, until the integrator shows...
inline constexpr int kLadderKiSteps = 5;  // 1 .. 65535
// ...then the verification and one more: the ladder's whole budget.
inline constexpr int kLadderBudget = kLadderKpSteps + kLadderKiSteps + 2;
}  // namespace tuner_limits

enum class TuneOutcome {
    Tuned,    // the new gains were proven by a step and met the target
    NotMet,   // no gains met the target within the budget; the starting gains stay
    Stopped,  // stopped for `reason`; the starting gains stay
};

enum class StopReason {
    None,
    AmplitudeTooSmall,  // below tuner_limits::kMinAmplitude: no test was made
    BadSettings,        // gains out of range, or no budget
    OverCurrent,        // a step recorded an over-current
    Oscillation,        // a response grew or oscillated: a peak above twice the amplitude
    LinkFailed,         // a step could not be run or read back
    Cancelled,          // the user stopped the tune
    BadFit,             // the model missed the steps by more than tuner_limits::kMaxFitPercent
    NoUsableResponse,   // the ladder found no Kp with a usable response
    NoDesign,           // no gains on the model met the overshoot target robustly
};

// One step test the tuner made.
struct TuneRun {
    std::string role;  // "baseline", "proportional", "ladder", "verification"
    int kp = 0;
    int ki = 0;
    StepOutcome outcome;
    LoopStepMetrics metrics;
};

struct TuneResult {
    TuneOutcome outcome = TuneOutcome::Stopped;
    StopReason reason = StopReason::None;
    std::string message;  // one sentence for the user

    int oldKp = 0, oldKi = 0;  // the gains in force at the start: what to restore
    int newKp = 0, newKi = 0;  // the proven gains when tuned, else the old ones
    // The drive must end with oldKp, oldKi unless the user takes the tuned gains.
    bool restoreStartingGains = true;

    bool modelKnown = false;
    LoopModel model;
    double timeConstantSamples = 0;
    double timeConstantMs = 0;  // 0 when the sample period is not known
    double fitRmsPercent = 0;   // RMS residual, % of the amplitude
    double noisePercent = 0;    // estimated RMS noise on the measured current, % of the amplitude
    bool noiseAboveLimit = false;

    LoopStepMetrics baseline;   // measured at the gains in force
    LoopStepMetrics predicted;  // on the model at the new gains
    // The last verification step's; with noise above the quantisation's, judged on the record
    // with its noise taken out (current_tuner.cpp, MeasuredMetrics).
    LoopStepMetrics measured;
    bool ladder = false;  // the gains in force were unusable
    int budget = 0;       // step tests allowed, stated before the first
    int stepsUsed = 0;
    std::vector<TuneRun> runs;
};

const char* StopReasonText(StopReason reason);

class CurrentTuner {
  public:
    explicit CurrentTuner(const TunerSettings& settings);

    // The step tests allowed, to show before the first one.
    int Budget() const { return result_.budget; }
    // The gains of the next step test, or nothing once the tune has ended.
    struct Request {
        int kp = 0;
        int ki = 0;
    };
    std::optional<Request> Next() const;
    // What the requested step gave; plans the next one (identifying and designing on the way).
    void Report(const StepOutcome& outcome);
    // The user stops the tune: it ends at once, the starting gains to be restored.
    void Cancel();
    bool Finished() const { return finished_; }
    const TuneResult& Result() const { return result_; }

    // Runs the whole plan through `runStep`, asking `cancelled` (when given) before each step and
    // after the last.
    static TuneResult Run(const TunerSettings& settings,
                          const std::function<StepOutcome(int kp, int ki)>& runStep,
                          const std::function<bool()>& cancelled = {});

  private:
    enum class Phase { Baseline, Proportional, LadderKp, LadderKi, Verify };

    void Stop(StopReason reason, const std::string& message);
    void Finish(TuneOutcome outcome, const std::string& message);
    void IdentifyAndDesign();
    void AfterVerification(const TuneRun& run);
    std::vector<MeasuredStep> Steps() const;

    TunerSettings settings_;
    TuneResult result_;
    Phase phase_ = Phase::Baseline;
    Request next_;
    bool finished_ = false;
    int verifications_ = 0;
    double ladderLevel_ = 0;  // the P-only level of the ladder's chosen Kp, amperes
};
