#include "current_loop/gain_design.h"

// Method: a direct search over the model. The settling time to a 2 % band is a step function of
// the gains and the overshoot limit cuts the plane irregularly once delay and the measurement
// lag are in the loop, so the closed forms (pole-zero cancellation of the winding by the PI zero,
// with the crossover set by the delay's phase; Astrom and Hagglund, Advanced PID Control, 2006,
// section 6.3; Astrom and Wittenmark, Computer-Controlled Systems, 3rd ed., chapter 8) only hold
// near their assumptions. The search is cheap instead: one 200-sample simulation per pair.
//
//   1. A grid logarithmic in Kp (1..65535) and Ki (0 and 1..65535), 56 x 57 pairs, each judged
//      by (settling, integral of absolute error) at an overshoot within the goal.
//   2. From the best few, a pattern search over whole counts: moves in Kp, Ki and both by a
//      factor that starts at the grid's spacing and shrinks until it moves less than one count,
//      keeping a move only when it improves and keeps every constraint.
//   3. Robustness (Skogestad and Postlethwaite, Multivariable Feedback Control, 2nd ed.,
//      section 7.2 on parametric uncertainty, checked at the vertices): the loop must decay
//      (Schur-Cohn on the closed loop's characteristic polynomial) with an overshoot under 30 %
//      with the plant's gain and time constant each 30 % off, at the four corners and nominal.
//
// The integral of absolute error breaks ties between pairs of equal settling, which makes the
// pattern search move across the plateaus of the integer-valued settling time.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
constexpr int kMaxGain = 65535;

struct Score {
    int settling = std::numeric_limits<int>::max();
    double iae = std::numeric_limits<double>::infinity();
    bool operator<(const Score& o) const {
        return settling != o.settling ? settling < o.settling : iae < o.iae;
    }
};

struct Candidate {
    int kp = 0, ki = 0;
    Score score;
    LoopStepMetrics metrics;
};

bool Nominal(const LoopModel& m, int kp, int ki, const DesignGoal& goal, Candidate& c) {
    c.kp = kp;
    c.ki = ki;
    const std::vector<double> y = SimulateModel(m, kp, ki, goal.amplitude, goal.samples);
    c.metrics = MeasureStep(y, goal.amplitude);
    const LoopStepMetrics inside = MeasureStep(y, goal.amplitude, goal.designBandPercent);
    if (c.metrics.overshootPercent > goal.overshootPercent || !inside.settled) return false;
    double iae = 0;
    for (double v : y) iae += std::fabs(v - goal.amplitude);
    c.score = {inside.settling, iae / goal.amplitude};
    return ClosedLoopDecays(m, kp, ki);
}

int Clamp(double v, int lo) { return int(std::clamp(std::lround(v), long(lo), long(kMaxGain))); }
}  // namespace

bool RobustOn(const LoopModel& model, double kp, double ki, const DesignGoal& goal) {
    for (double g : {1 - goal.robustGain, 1 + goal.robustGain})
        for (double t : {1 - goal.robustTau, 1 + goal.robustTau}) {
            const LoopModel m = model.Perturbed(g, t);
            if (!ClosedLoopDecays(m, kp, ki)) return false;
            const LoopStepMetrics s =
                MeasureStep(SimulateModel(m, kp, ki, goal.amplitude, goal.samples), goal.amplitude);
            if (s.overshootPercent >= goal.robustOvershoot) return false;
        }
    return true;
}

GainDesign DesignGains(const LoopModel& model, const DesignGoal& goal) {
    GainDesign design;
    if (goal.amplitude <= 0 || goal.samples < 2) return design;
    std::vector<int> kps, kis = {0};
    for (int i = 0; i < 56; ++i) kps.push_back(Clamp(std::pow(kMaxGain, i / 55.0), 1));
    for (int i = 0; i < 56; ++i) kis.push_back(Clamp(std::pow(kMaxGain, i / 55.0), 1));
    const double spacing = std::pow(kMaxGain, 1 / 55.0);
    std::vector<Candidate> feasible;
    for (int kp : kps)
        for (int ki : kis) {
            Candidate c;
            if (Nominal(model, kp, ki, goal, c)) feasible.push_back(c);
        }
    std::sort(feasible.begin(), feasible.end(),
              [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    auto acceptable = [&](int kp, int ki, Candidate& c) {
        return Nominal(model, kp, ki, goal, c) && RobustOn(model, kp, ki, goal);
    };

    Candidate best;
    int seeds = 0;
    for (const Candidate& start : feasible) {
        if (seeds >= 4) break;
        if (!RobustOn(model, start.kp, start.ki, goal)) continue;
        ++seeds;
        Candidate at = start;
        for (double factor = spacing;; factor = 1 + (factor - 1) / 2) {
            bool moved = true;
            while (moved) {
                moved = false;
                const double dk = std::max(1.0, at.kp * (factor - 1));
                const double di = std::max(1.0, at.ki * (factor - 1));
                const int moves[8][2] = {{1, 0}, {-1, 0},  {0, 1},  {0, -1},
                                         {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
                for (const auto& mv : moves) {
                    const int kp = Clamp(at.kp + mv[0] * dk, 1);
                    const int ki = at.ki == 0 && mv[1] != 0 ? (mv[1] > 0 ? 1 : 0)
                                                            : Clamp(at.ki + mv[1] * di, 0);
                    if (kp == at.kp && ki == at.ki) continue;
                    Candidate c;
                    if (acceptable(kp, ki, c) && c.score < at.score) {
                        at = c;
                        moved = true;
                    }
                }
            }
            if (at.kp * (factor - 1) < 1 && at.ki * (factor - 1) < 1) break;
        }
        if (at.score < best.score) best = at;
    }
    if (best.kp == 0) return design;
    design.found = true;
    design.kp = best.kp;
    design.ki = best.ki;
    design.predicted = best.metrics;
    return design;
}
