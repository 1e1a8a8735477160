/*
 * Searches for position loop gains with a lower RMS following error, one pulser run at a time.
 * Next gives the gains to run and Report takes the trace back, scores it and picks what follows,
 * so the two must alternate until Next gives nothing. Two runs of the starting gains set the
 * baseline and show how far equal runs differ. Propose then steps through a pattern of changes
 * around the best gains, and Judge accepts a candidate that improves enough. The search ends when
 * the budget or the finest step is used up; a stop on a fault or a cancel puts the starting gains
 * back in the result.
 */
#include "position_loop/position_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace pl = position_tuner_limits;

namespace {
// The trace times of the position loop window's list, ticks per sample.
constexpr int kTraceTimes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30};
// The ticks between the trace's arming and the pulser's start: the one write between them.
constexpr double kStartLeadTicks = 10;
// The settling a trace covers after the move: at least 50 ms...
constexpr double kMinSettleTicks = 100;
// ...or a quarter of the move, when the dwell allows.
constexpr double kSettleShareOfMove = 0.25;

double Peak(const std::vector<double>& x) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// The range is half open and not checked against the size of `x`, so callers clamp `to` first. An
// empty range gives 0.
double Rms(const std::vector<double>& x, size_t from, size_t to) {
    if (to <= from) return 0;
    double sum = 0;
    for (size_t k = from; k < to; ++k) sum += x[k] * x[k];
    return std::sqrt(sum / double(to - from));
}

// The sign changes of `x` on [from, to) among the samples beyond `threshold`.
int Swings(const std::vector<double>& x, size_t from, size_t to, double threshold) {
    // `side` holds the last side on which a sample passed the threshold, and samples inside the
    // band leave it alone, so noise around zero adds no swings. With a threshold of 2, the samples
    // 5, 1, -4, 0, 6 make 2 swings.
    int swings = 0, side = 0;
    for (size_t k = from; k < to && k < x.size(); ++k) {
        const int now = x[k] > threshold ? 1 : x[k] < -threshold ? -1 : 0;
        if (now != 0 && side != 0 && now != side) ++swings;
        if (now != 0) side = now;
    }
    return swings;
}

// A gain times `factor`; a gain of 0 goes to 1 on the way up. Nothing when it does not change or
// leaves the register's range.
std::optional<int> Scaled(int gain, double factor) {
    // Rounding can swallow a small step: a gain of 1 times 1.2 rounds back to 1, which counts as
    // no change.
    const double next = gain == 0 ? (factor > 1 ? 1.0 : 0.0) : std::round(gain * factor);
    if (next < 0 || next > pl::kMaxGain || int(next) == gain) return std::nullopt;
    return int(next);
}

// The same peak current in every run, whatever the gains, held through much of each move.
bool CurrentLimited(const std::vector<PositionTuneRun>& runs) {
    if (runs.size() < 2) return false;
    double low = runs.front().score.peakAmps;
    double high = low;
    bool otherGains = false;
    for (const PositionTuneRun& run : runs) {
        // One run that did not hold its peak long enough rules the current limit out for the whole
        // tune.
        if (run.score.peakHeld < pl::kLimitHeldShare) return false;
        low = std::min(low, run.score.peakAmps);
        high = std::max(high, run.score.peakAmps);
        otherGains = otherGains || !(run.gains == runs.front().gains);
    }
    // Runs of a single set of gains prove nothing, since equal gains would reach equal peaks
    // anyway.
    return otherGains && low > 0 && high <= low * (1 + pl::kLimitSpread);
}
}  // namespace

double MoveTicks(const PulserMotion& motion) {
    // The motion is in hundredths of a count. A velocity of 2000 and an acceleration of 10 give v
    // = 20 and a = 0.1, so v * v / a is 4000 counts; a distance of 40000 then takes 400 + 36000 /
    // 20 = 2200 ticks.
    const double v = motion.velocity / 100.0, a = motion.acceleration / 100.0;
    const double d = motion.distance;
    if (!(v > 0) || !(a > 0) || !(d > 0)) return 0;
    // Speeding up and braking take v / a ticks each and cover v * v / a counts together.
    if (d > v * v / a) return 2 * v / a + (d - v * v / a) / v;
    // The move brakes from halfway without reaching v: 1000 counts at a = 0.1 take 2 * sqrt(10000)
    // = 200 ticks.
    return 2 * std::sqrt(d / a);
}

namespace {
// The ticks of one move spent speeding up and braking: all of it when it never reaches its speed.
double ChangingTicks(const PulserMotion& motion) {
    const double v = motion.velocity / 100.0, a = motion.acceleration / 100.0;
    const double d = motion.distance;
    if (!(v > 0) || !(a > 0) || !(d > 0)) return 0;
    return d > v * v / a ? 2 * v / a : 2 * std::sqrt(d / a);
}
}  // namespace

double MotionTicks(const PulserMotion& motion) {
    // Each repetition counts as two moves, each followed by its dwell.
    return 2.0 * std::max(motion.repeat, 1) * (MoveTicks(motion) + std::max(motion.dwellTicks, 0));
}

int ChooseTraceTime(const PulserMotion& motion) {
    const double move = MoveTicks(motion);
    const double settle = std::min(double(std::max(motion.dwellTicks, 0)),
                                   std::max(kMinSettleTicks, kSettleShareOfMove * move));
    // The trace is taken as 200 samples long. A move of 2200 ticks with a dwell of 1000 settles
    // for 550, so (10 + 2200 + 550) / 200 = 13.8 ticks per sample are needed and 15 is chosen.
    const double needed = (kStartLeadTicks + move + settle) / 200.0;
    for (int t : kTraceTimes)
        if (t >= needed) return t;
    // A motion too long for the list gets the slowest entry, and its trace ends before the
    // settling is covered.
    return std::end(kTraceTimes)[-1];
}

PulserRunScore ScorePulserRun(const PulserRunTrace& trace, const PulserMotion& motion,
                              int traceTime, double peakCurrentLimit) {
    PulserRunScore s;
    const std::vector<double>& e = trace.error;
    const size_t n = e.size();
    if (n == 0) return s;
    s.rmsError = Rms(e, 0, n);
    s.peakAmps = Peak(trace.amps);
    s.overLimit = peakCurrentLimit > 0 && s.peakAmps > peakCurrentLimit;
    const double t = std::max(traceTime, 1);
    // After the move: to the end of the dwell, or of the trace when the dwell is too short to
    // judge (the next move then shows how the loop settles into it).
    const double move = MoveTicks(motion);
    // Ticks become sample indexes here, rounded up so that the tail of the move is not judged as
    // settling. The 2200 tick move at 15 ticks per sample ends at index 148.
    const size_t moveEnd = std::min(n, size_t(std::ceil((move + kStartLeadTicks) / t)));
    // The start lead is left out, so the window closes before the next move can begin.
    size_t settleEnd = std::min(n, size_t((move + std::max(motion.dwellTicks, 0)) / t));
    if (settleEnd < moveEnd + 4) settleEnd = n;
    s.settleRms = Rms(e, moveEnd, settleEnd);
    const double changing = ChangingTicks(motion) / t;
    // The test also guards both divisions: without current or motion, `peakHeld` keeps its
    // default.
    if (s.peakAmps > 0 && changing > 0) {
        const size_t end = std::min(moveEnd, trace.amps.size());
        const auto atPeak =
            std::count_if(trace.amps.begin(), trace.amps.begin() + ptrdiff_t(end),
                          [&](double a) { return std::abs(a) >= pl::kAtPeakShare * s.peakAmps; });
        // Samples at the peak are counted over the whole move but divided by the speeding up and
        // braking alone, so the share can pass 1.
        s.peakHeld = double(atPeak) / changing;
    }
    const double peakError = Peak(e);
    const double peakSpeed = Peak(trace.velocity);
    const int errorSwings =
        Swings(e, moveEnd, settleEnd, std::max(pl::kSwingFloorCounts, pl::kSwingShare * peakError));
    const int speedSwings = Swings(trace.velocity, moveEnd, settleEnd,
                                   std::max(pl::kSwingFloorCounts, pl::kSwingShare * peakSpeed));
    // The first swing of each signal is free, as one overshoot and return is not ringing: 3 error
    // swings and 1 speed swing count as 2.
    s.ringing = std::max(0, errorSwings - 1) + std::max(0, speedSwings - 1);
    // Still swinging hard, as far off at the end of the settling as at its start, or as far off as
    // at the worst of the move: an unstable loop, or one caught in a limit cycle at the peak
    // current, which no waiting ends.
    const size_t middle = (moveEnd + settleEnd) / 2;
    const double lateRms = Rms(e, middle, settleEnd);
    // The late half must first exceed an absolute level, so a few counts of residual error never
    // stop a tune, however the ratios fall.
    s.sustained =
        lateRms > pl::kSustainedCounts &&
        (lateRms > pl::kUnsettledShare * Rms(e, moveEnd, middle) ||
         lateRms > pl::kUnsettledPeakShare * peakError ||
         Swings(e, moveEnd, settleEnd, std::max(pl::kSustainedCounts, 0.25 * peakError)) >=
             pl::kSustainedSwings);
    // This second test compares the whole settling with the move itself and catches an error that
    // grows without changing sign.
    s.sustained = s.sustained || (s.settleRms > pl::kRunawayCounts &&
                                  s.settleRms > pl::kRunawayShare * Rms(e, 0, moveEnd));
    s.cost = s.rmsError * (1 + pl::kRingingPenalty * s.ringing);
    return s;
}

bool BetterScore(const PulserRunScore& a, const PulserRunScore& b, double margin) {
    // The current limit comes before the cost: a run within it beats any run over it, whatever the
    // margin. Between two runs over it, the lower peak wins, which leads the search back towards
    // the limit.
    if (a.overLimit != b.overLimit) return !a.overLimit;
    if (a.overLimit) return a.peakAmps < b.peakAmps * (1 - margin);
    // With a margin of 0.05, a cost of 100 is beaten only by one below 95.
    return a.cost < b.cost * (1 - margin);
}

const char* PositionStopReasonText(PositionStopReason reason) {
    switch (reason) {
        case PositionStopReason::None:
            return "none";
        case PositionStopReason::BadSettings:
            return "bad settings";
        case PositionStopReason::Oscillation:
            return "oscillation";
        case PositionStopReason::ErrorRecord:
            return "error record";
        case PositionStopReason::LinkFailed:
            return "link failed";
        case PositionStopReason::Cancelled:
            return "cancelled";
    }
    return "unknown";
}

PositionTuner::PositionTuner(const PositionTunerSettings& settings) : settings_(settings) {
    result_.oldGains = result_.newGains = best_ = current_ = settings.start;
    result_.traceTime =
        settings.traceTime > 0 ? settings.traceTime : ChooseTraceTime(settings.motion);
    result_.budget = settings.budget;
    const PositionGains& g = settings.start;
    const auto inRange = [](int v) { return v >= 0 && v <= pl::kMaxGain; };
    // The negated comparison rejects a motion for which MoveTicks returned 0.
    if (!(MoveTicks(settings.motion) > 0) || settings.budget < pl::kMinBudget || !inRange(g.kp) ||
        !inRange(g.ki) || !inRange(g.kd) || settings.peakCurrent < 0) {
        result_.budget = std::max(settings.budget, 0);
        Stop(PositionStopReason::BadSettings,
             "The pulser settings give no motion, the gains are out of range or the budget is "
             "below 3 runs; no run was made.");
        return;
    }
    // The floor is taken from the starting ratio of Kd to Kp, and only when both are above 0.
    if (g.kp > 0 && g.kd > 0) ratioFloor_ = pl::kDampingFloor * double(g.kd) / double(g.kp);
    // Counting the starting gains as tried keeps the pattern from proposing them again.
    tried_.push_back(g);
}

std::optional<PositionGains> PositionTuner::Next() const {
    if (finished_) return std::nullopt;
    // Asking does not advance the search: the same gains come back until Report has enough runs of
    // them.
    return current_;
}

void PositionTuner::Stop(PositionStopReason reason, const std::string& message) {
    finished_ = true;
    result_.outcome = PositionTuneOutcome::Stopped;
    result_.reason = reason;
    result_.message = message;
    // Improvements found before the stop are dropped as well; the runs stay in the result.
    result_.newGains = result_.oldGains;
}

void PositionTuner::Cancel() {
    if (finished_) return;
    Stop(PositionStopReason::Cancelled, "Stopped by the user; the starting gains stay.");
}

void PositionTuner::Report(const PulserRunTrace& trace) {
    if (finished_) return;
    PositionTuneRun run;
    run.role = baselineDone_ ? "candidate" : "baseline";
    run.gains = current_;
    run.trace = trace;
    run.score = ScorePulserRun(trace, settings_.motion, result_.traceTime, settings_.peakCurrent);
    ++result_.runsUsed;
    // The run is recorded and charged to the budget before it is checked, so a failed run also
    // shows in the result.
    result_.runs.push_back(run);
    if (!trace.linkOk || trace.error.empty()) {
        Stop(PositionStopReason::LinkFailed,
             "A pulser run could not be made or read back; the starting gains stay.");
        return;
    }
    if (trace.errorRecord) {
        Stop(PositionStopReason::ErrorRecord,
             "The drive recorded an error during a pulser run; the starting gains stay.");
        return;
    }
    // An oscillating candidate ends the whole tune instead of being passed over, so no further
    // gains are tried on the drive.
    if (run.score.sustained) {
        Stop(PositionStopReason::Oscillation,
             "A pulser run still oscillated after its move; the starting gains stay.");
        return;
    }
    pending_.push_back(run.score);
    if (!baselineDone_) {
        if (pending_.size() < 2) return;
        const double a = pending_[0].cost, b = pending_[1].cost;
        // Costs of 10 and 8 scatter by 0.2, or 20 percent. When the scatter is above the
        // threshold, each candidate is run several times and judged by its median.
        const double scatter = std::max(a, b) > 0 ? std::fabs(a - b) / std::max(a, b) : 0;
        result_.scatterPercent = 100 * scatter;
        result_.repeats = scatter > pl::kScatterShare ? pl::kRepeats : 1;
        // The worse of the two: a candidate must beat what the gains in force may give.
        result_.baseline = BetterScore(pending_[0], pending_[1]) ? pending_[1] : pending_[0];
        result_.best = result_.baseline;
        baselineDone_ = true;
        pending_.clear();
        move_ = 0;
        Propose();
        return;
    }
    if (int(pending_.size()) < result_.repeats) return;
    Judge();
}

void PositionTuner::Judge() {
    std::sort(pending_.begin(), pending_.end(),
              [](const PulserRunScore& a, const PulserRunScore& b) { return BetterScore(a, b); });
    // The scores are sorted best first. With an even count this takes the worse of the middle two;
    // a single run is its own median.
    const PulserRunScore median = pending_[pending_.size() / 2];
    pending_.clear();
    ++result_.candidates;
    if (BetterScore(median, result_.best, pl::kImprovement)) {
        result_.best = median;
        best_ = current_;
        // At -1 the candidate came from repeating the last improving move, so that move stays on
        // record.
        lastMove_ = move_ < 0 ? lastMove_ : move_;
        move_ = -1;  // the improving move first, then the rest of the pattern
    } else {
        ++move_;
    }
    Propose();
}

std::optional<PositionGains> PositionTuner::Move(int index) const {
    // Each move starts from the best gains, not the last ones tried, and works on a copy, so a
    // half-applied move is simply discarded.
    PositionGains g = best_;
    const double f = factor_;
    const auto set = [](int& gain, double factor) {
        const auto next = Scaled(gain, factor);
        if (next) gain = *next;
        return next.has_value();
    };
    bool changed = false;
    switch (index) {
        case 0:  // the whole loop stiffer, the integrator with it
            changed = set(g.kp, f) && set(g.kd, f);
            // The result is ignored on purpose: the move still counts when the integral gain is
            // too small to change.
            if (changed && g.ki > 0) set(g.ki, f);
            break;
        case 1:
            changed = set(g.kd, f);
            break;
        case 2:
            if (g.ki == 0) {
                // Scaling cannot bring a zero integrator in, so it starts at a share of Kp, and at
                // 1 at least.
                g.ki = std::max(1, int(std::lround(g.kp * pl::kFirstKiShare)));
                changed = true;
            } else {
                changed = set(g.ki, std::sqrt(f));
            }
            break;
        case 3:
            changed = set(g.kp, f);
            break;
        case 4:
            changed = set(g.kp, 1 / f);
            break;
        case 5:
            changed = set(g.ki, 1 / std::sqrt(f));
            break;
        case 6:
            changed = set(g.kd, 1 / f);
            break;
        case 7:  // the whole loop softer, the integrator with it
            changed = set(g.kp, 1 / f) && set(g.kd, 1 / f);
            // An integral gain of 1 is left alone, since scaling it down could only give 1 again
            // or switch it off.
            if (changed && g.ki > 1) set(g.ki, 1 / f);
            break;
        default:
            return std::nullopt;
    }
    if (!changed) return std::nullopt;
    // Measured against the starting gains, not the best, so repeated softening cannot creep below
    // the floor.
    if (g.kp < pl::kLowestKpShare * settings_.start.kp) return std::nullopt;
    // Raising Kp or cutting Kd alone erodes the damping; this bounds the loss over all steps
    // together.
    if (ratioFloor_ > 0 && (g.kp > 0 ? double(g.kd) / double(g.kp) : INFINITY) < ratioFloor_)
        return std::nullopt;
    return g;
}

void PositionTuner::Propose() {
    constexpr int kMoves = 8;
    for (;;) {
        // move_ == -1: the move that last improved; then the pattern in order.
        for (; move_ < kMoves; ++move_) {
            const int index = move_ < 0 ? lastMove_ : move_;
            if (index < 0) continue;
            const auto g = Move(index);
            // Gains already tried cost no run. This also skips the repeated move when the pattern
            // reaches it again from the same best gains.
            if (!g || std::find(tried_.begin(), tried_.end(), *g) != tried_.end()) continue;
            // A candidate is started only if all its repeats fit the budget, as Judge needs the
            // full set.
            if (result_.runsUsed + result_.repeats > result_.budget) {
                Finish();
                return;
            }
            tried_.push_back(*g);
            current_ = *g;
            // `move_` stays on this move, because Judge reads it to record or step past it.
            return;
        }
        // The tolerance absorbs the rounding of repeated square roots, which could otherwise allow
        // one more round.
        if (factor_ <= pl::kLastFactor * 1.001) {
            Finish();
            return;
        }
        // No move helped at this step size, so a finer one follows: a factor of 2 would become
        // 1.41, then 1.19.
        factor_ = std::sqrt(factor_);
        move_ = 0;
    }
}

void PositionTuner::Finish() {
    finished_ = true;
    result_.reason = PositionStopReason::None;
    const PulserRunScore& best = result_.best;
    // The best is over the limit only when no candidate's median stayed within it, since such a
    // candidate would have replaced it.
    if (best.overLimit) {
        result_.outcome = PositionTuneOutcome::NotMet;
        result_.newGains = result_.oldGains;
        result_.message =
            "No gains tried kept the peak current within the limit; the starting "
            "gains stay.";
        return;
    }
    // Keeping the starting gains because nothing beat them also counts as tuned; only the message
    // differs.
    result_.outcome = PositionTuneOutcome::Tuned;
    result_.newGains = best_;
    result_.message = best_ == result_.oldGains
                          ? "No gains tried beat the gains in force; they stay."
                          : "Tuned: the new gains lower the RMS following error.";
    result_.currentLimited = CurrentLimited(result_.runs);
    if (result_.currentLimited) {
        char said[320];
        std::snprintf(said, sizeof said,
                      " Every run met the same peak current of %.1f A and held it while the "
                      "motion sped up and braked: the drive's current limit, not the gains, sets "
                      "this motion's following error; less acceleration or speed lowers it.",
                      best.peakAmps);
        result_.message += said;
    }
}

PositionTuneResult PositionTuner::Run(
    const PositionTunerSettings& settings,
    const std::function<PulserRunTrace(const PositionGains&, int traceTime)>& runPulser,
    const std::function<bool()>& cancelled) {
    PositionTuner tuner(settings);
    while (const auto next = tuner.Next()) {
        // A cancel is seen only between runs, so `runPulser` has to cut short a run in progress
        // itself. An empty `cancelled` means the tune cannot be cancelled here.
        if (cancelled && cancelled()) {
            tuner.Cancel();
            break;
        }
        tuner.Report(runPulser(*next, tuner.TraceTime()));
    }
    return tuner.Result();
}
