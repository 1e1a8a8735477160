#pragma once
// The position-loop tuner: a search over Kp, Ki and Kd for the smallest RMS following error of
// the pulser's test motion, each candidate judged on fresh pulser runs. It asks for runs and is
// told what they gave; the caller runs them (in process, or over the link) and writes the gains,
// so the tuner itself never leaves gains anywhere: its result says what to restore.
//
// The search is a pattern search in the logarithm of the gains (Hooke and Jeeves' direct search
// with multiplicative steps): from the gains in force, each move multiplies one gain, or Kp and
// Kd together, by the step factor; a move that lowers the cost is taken and tried again, and
// when no move does, the factor shrinks (2, then its square root) until it is too small to
// matter. The cost is the RMS following error over one move and its settling, raised for ringing
// after the move and made worse than any run within the limit by a peak current above the user's.
// Moves that lower Kd against Kp, or Kp far below the gains in force, are not made: the loop loses
// its damping there, and a search that steps past the edge of stability makes the drive
// oscillate, which ends the tune. The search is for stiffer gains than those in force.
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PositionGains {
    int kp = 0;
    int ki = 0;
    int kd = 0;
    bool operator==(const PositionGains&) const = default;
};

// The pulser's test motion in the drive's units, as the registers hold them.
struct PulserMotion {
    double velocity = 0;      // register 22: 0.01 count per tick
    double acceleration = 0;  // register 21: 0.01 count per tick per tick
    double distance = 0;      // registers 23 and 24: counts
    int dwellTicks = 0;       // register 27
    int repeat = 1;           // register 25
};

// The ticks of one move (speeding up, at speed, braking), as the pulser runs it.
double MoveTicks(const PulserMotion& motion);
// The ticks the whole test motion takes: every move out and back and the dwells between them.
double MotionTicks(const PulserMotion& motion);
// The trace time (register 26: ticks per sample) that covers one move and its settling: the
// move, then the dwell (at least a quarter of the move, and at least 50 ms, when the dwell is
// longer), rounded up to a trace time of the window's list. The shortest such trace time keeps
// the samples close enough that ringing after the move is not lost between them.
int ChooseTraceTime(const PulserMotion& motion);

// One pulser run's first trace, in the drive's units.
struct PulserRunTrace {
    std::vector<double> error;     // following error, counts
    std::vector<double> velocity;  // counts per sample
    std::vector<double> amps;      // measured current, amperes
    bool errorRecord = false;      // the drive recorded an error during the run
    bool linkOk = true;            // false: the run could not be made or read back
};

// What a run is judged by.
struct PulserRunScore {
    double rmsError = 0;   // counts, over the whole trace
    double settleRms = 0;  // counts, after the move
    int ringing = 0;       // swings of the error and velocity after the move beyond the first
    double peakAmps = 0;   // largest |current|
    double peakHeld = 0;   // samples at the peak current, as a share of the speeding up and braking
    bool overLimit = false;  // the peak current is above the user's limit
    bool sustained = false;  // still swinging hard when the move has long ended
    double cost = 0;         // the RMS error raised for ringing
};

// The limits the tuner holds the search to, and why.
namespace position_tuner_limits {
// Each swing after the move beyond the first raises the cost by this share: a loop that
// overshoots once settles, one that swings back and forth rings.
inline constexpr double kRingingPenalty = 0.25;
// A swing counts when the error is beyond this share of its peak over the trace (and 2 counts:
// the encoder's resolution makes single counts flicker)...
inline constexpr double kSwingShare = 0.1;
inline constexpr double kSwingFloorCounts = 2;
// An oscillation is sustained when, after the move, the error swings three times or more beyond
// both this many counts and a quarter of its peak: no settling loop does that...
inline constexpr double kSustainedCounts = 20;
inline constexpr int kSustainedSwings = 3;
// ...or when the error in the second half of the settling, beyond those counts, is still this
// share of its RMS in the first half: a settling loop's error decays far below that.
inline constexpr double kUnsettledShare = 0.7;
// ...or this share of the error's peak: a stable loop's worst error comes with the move's changes
// of acceleration, not after them.
inline constexpr double kUnsettledPeakShare = 0.25;
// A loop thrown about at the peak current swings so fast that the samples alias it into noise:
// hundreds of counts after the move, and a good share of the error during it, are a runaway.
inline constexpr double kRunawayCounts = 300;
inline constexpr double kRunawayShare = 0.25;
// Runs scatter when two runs at the gains in force differ in cost by more than this share; each
// candidate is then judged on the median of kRepeats runs. The first run after the pulser was off
// starts from wherever the pulse input left the motor and differs from the next by 5 to 20 % on
// the simulated drive, which single runs judge well enough: the pattern's steps change the cost
// by more than that, and a candidate must beat the best, not the first run.
inline constexpr double kScatterShare = 0.25;
inline constexpr int kRepeats = 3;
// A candidate must beat the best by this share: quantised errors of a few counts differ by a
// percent or so from run to run, and a search that follows such noise wanders.
inline constexpr double kImprovement = 0.02;
// The pattern's step factors, largest first; the search ends when the last finds nothing.
inline constexpr double kFirstFactor = 2.0;
inline constexpr double kLastFactor = 1.41421356;
// Kd / Kp may fall to this share of the ratio in force, no further (see above)...
inline constexpr double kDampingFloor = 1.0;
// ...and Kp below the Kp in force: a soft loop with an integrator hunts around the dry friction
// without settling, and a Kp that was raised may come back down to the one in force.
inline constexpr double kLowestKpShare = 1.0;
// Ki moves by the square root of the step factor: the integrator takes the loop from settling to
// hunting within a factor of two on the simulated drive, and the ringing that warns of it shows
// only a step of the square root before. A Ki of 0 goes first to Kp / 64: an integral time of 64
// ticks, slow beside any usable loop.
inline constexpr double kFirstKiShare = 1.0 / 64;
inline constexpr int kDefaultBudget = 30;
// The current is at its peak within this share of it...
inline constexpr double kAtPeakShare = 0.98;
// ...and the motion meets the drive's current limit when every run reached the same peak (within
// this spread), whatever the gains, and held it for this share of the time the motion speeds up
// and brakes: a loop's own peaks move with its gains and pass, a limit does neither.
inline constexpr double kLimitSpread = 0.01;
inline constexpr double kLimitHeldShare = 0.5;
// Two runs at the gains in force and one candidate: the least a search can do.
inline constexpr int kMinBudget = 3;
inline constexpr int kMaxGain = 65535;
}  // namespace position_tuner_limits

// The run judged: RMS error over the trace; after the move (the samples from the move's end
// to the end of the dwell, or of the trace) the swings of the error and of the velocity.
PulserRunScore ScorePulserRun(const PulserRunTrace& trace, const PulserMotion& motion,
                              int traceTime, double peakCurrentLimit);
// Whether `a` is better than `b`: within the current limit first, then by a lower cost.
bool BetterScore(const PulserRunScore& a, const PulserRunScore& b, double margin = 0);

struct PositionTunerSettings {
    PositionGains start;  // the gains in force when the tune starts
    PulserMotion motion;
    int traceTime = 0;  // register 26; 0: ChooseTraceTime
    int budget = position_tuner_limits::kDefaultBudget;
    double peakCurrent = 0;  // amperes; 0: no limit
};

enum class PositionTuneOutcome {
    Tuned,    // the best gains found, proven by their runs, within every limit
    NotMet,   // no gains within the current limit or free of ringing; the starting gains stay
    Stopped,  // stopped for `reason`; the starting gains stay
};

enum class PositionStopReason {
    None,
    BadSettings,  // no motion, or a budget too small
    Oscillation,  // a run still oscillated hard after its move
    ErrorRecord,  // the drive recorded an error during a run
    LinkFailed,   // a run could not be made or read back
    Cancelled,    // the user stopped the tune
};

const char* PositionStopReasonText(PositionStopReason reason);

// One pulser run the tuner made.
struct PositionTuneRun {
    std::string role;  // "baseline", "candidate"
    PositionGains gains;
    PulserRunTrace trace;
    PulserRunScore score;
};

struct PositionTuneResult {
    PositionTuneOutcome outcome = PositionTuneOutcome::Stopped;
    PositionStopReason reason = PositionStopReason::None;
    std::string message;  // one sentence for the user

    PositionGains oldGains;  // the gains in force at the start: what to restore
    PositionGains newGains;  // the best gains when tuned, else the old ones
    PulserRunScore baseline;
    PulserRunScore best;
    int traceTime = 0;
    int budget = 0;  // runs allowed, stated before the first
    int runsUsed = 0;
    int repeats = 1;  // runs per candidate
    double scatterPercent = 0;
    int candidates = 0;
    // Every run met the same peak current and held it through much of its move: the drive's
    // limit, not the gains, sets the following error of this motion.
    bool currentLimited = false;
    std::vector<PositionTuneRun> runs;
};

class PositionTuner {
  public:
    explicit PositionTuner(const PositionTunerSettings& settings);

    int Budget() const { return result_.budget; }
    int TraceTime() const { return result_.traceTime; }
    // The gains of the next pulser run, or nothing once the tune has ended.
    std::optional<PositionGains> Next() const;
    // What the requested run gave.
    void Report(const PulserRunTrace& trace);
    void Cancel();
    bool Finished() const { return finished_; }
    const PositionTuneResult& Result() const { return result_; }

    // Runs the whole search through `runPulser`, asking `cancelled` (when given) before each run.
    static PositionTuneResult Run(
        const PositionTunerSettings& settings,
        const std::function<PulserRunTrace(const PositionGains&, int traceTime)>& runPulser,
        const std::function<bool()>& cancelled = {});

  private:
    void Stop(PositionStopReason reason, const std::string& message);
    void Finish();
    void Judge();
    void Propose();
    std::optional<PositionGains> Move(int index) const;

    PositionTunerSettings settings_;
    PositionTuneResult result_;
    bool finished_ = false;
    bool baselineDone_ = false;
    PositionGains current_;  // the gains being run
    std::vector<PulserRunScore> pending_;
    PositionGains best_;
    double factor_ = position_tuner_limits::kFirstFactor;
    int move_ = 0;       // the next move of the pattern to try
    int lastMove_ = -1;  // the move that last improved, tried first again
    double ratioFloor_ = 0;
    std::vector<PositionGains> tried_;
};
