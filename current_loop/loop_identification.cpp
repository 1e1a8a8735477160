#include "current_loop/loop_identification.h"

// Method. For each structure (extra delay d = 0..3, measurement lag absent or present) the
// continuous parameters are fitted by nonlinear least squares of the simulated against the
// recorded current, over every step at once, each step's residual divided by its amplitude:
//
//   minimise  sum_j sum_k ((yhat_j[k](theta) - y_j[k]) / A_j)^2,
//   theta = (ln tau, ln gp, ln gi, logit s)     (logarithms keep gains and tau positive)
//
// with the Levenberg-Marquardt method (Marquardt's diagonal scaling, forward-difference Jacobian;
// Nocedal and Wright, Numerical Optimization, 2nd ed., section 10.3; Ljung, System
// Identification, 2nd ed., chapter 10 for output-error models). The output-error fit is not
// convex, so it starts from the best few points of a coarse grid: tau over 1..1000 samples,
// gi / gp over four decades, s over (0, 1), and gp from the proportional step's level when there
// is one (a P-only loop settles at A L / (1 + L) with L = gp Kp, so gp = y / ((A - y) Kp)).
//
// A step at the same Kp with Ki = 0 is what makes the gains separable: with the integrator only,
// a PI zero near the plant's pole lets tau and gi trade against each other; the proportional
// step fixes gp and tau alone, and the PI step then fixes gi.
//
// Structure. The structure with the smallest Bayesian information criterion
//   BIC = N ln(RSS / N) + p ln N
// is chosen (Schwarz, 1978; Ljung, section 16.4), p counting tau, gp, gi (when a step has Ki > 0),
// the lag's share, and each whole sample of extra delay as one more parameter, so that a longer
// delay or a lag is taken only when it lowers the residual by more than the noise would.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr int kMaxParams = 4;
using Params = std::array<double, kMaxParams>;

struct Problem {
    const std::vector<MeasuredStep>* steps = nullptr;
    int delay = 0;
    bool lag = false;
    bool withKi = false;
    size_t residuals = 0;

    int Count() const { return 2 + (withKi ? 1 : 0) + (lag ? 1 : 0); }

    LoopModel ModelOf(const Params& t) const {
        LoopModel m;
        m.pole = std::exp(-1 / std::exp(std::clamp(t[0], -3.0, 12.0)));
        m.kpGain = std::exp(std::clamp(t[1], -40.0, 20.0));
        int i = 2;
        m.kiGain = withKi ? std::exp(std::clamp(t[size_t(i++)], -40.0, 20.0)) : 0;
        m.delay = delay;
        m.lag = lag;
        m.lagShare = lag ? 1 / (1 + std::exp(-std::clamp(t[size_t(i)], -30.0, 30.0))) : 1;
        return m;
    }

    // Residuals (model - measured) / amplitude, appended step after step; false when the model
    // grows without bound.
    bool Residuals(const Params& t, std::vector<double>& r) const {
        const LoopModel m = ModelOf(t);
        r.clear();
        for (const MeasuredStep& s : *steps) {
            const std::vector<double> y =
                SimulateModel(m, s.kp, s.ki, s.amplitude, int(s.amps.size()));
            for (size_t k = 0; k < y.size(); ++k) {
                const double e = (y[k] - s.amps[k]) / s.amplitude;
                if (!std::isfinite(e)) return false;
                r.push_back(std::clamp(e, -1e3, 1e3));
            }
        }
        return true;
    }

    double Cost(const Params& t, std::vector<double>& r) const {
        if (!Residuals(t, r)) return std::numeric_limits<double>::infinity();
        double sum = 0;
        for (double e : r) sum += e * e;
        return sum;
    }
};

// Solves the n x n system a x = b by Gaussian elimination with partial pivoting.
bool Solve(std::array<std::array<double, kMaxParams>, kMaxParams> a, Params b, int n, Params& x) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[size_t(r)][size_t(c)]) > std::fabs(a[size_t(pivot)][size_t(c)]))
                pivot = r;
        if (std::fabs(a[size_t(pivot)][size_t(c)]) < 1e-300) return false;
        std::swap(a[size_t(c)], a[size_t(pivot)]);
        std::swap(b[size_t(c)], b[size_t(pivot)]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[size_t(r)][size_t(c)] / a[size_t(c)][size_t(c)];
            for (int k = c; k < n; ++k) a[size_t(r)][size_t(k)] -= f * a[size_t(c)][size_t(k)];
            b[size_t(r)] -= f * b[size_t(c)];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double s = b[size_t(r)];
        for (int k = r + 1; k < n; ++k) s -= a[size_t(r)][size_t(k)] * x[size_t(k)];
        x[size_t(r)] = s / a[size_t(r)][size_t(r)];
    }
    return true;
}

// Levenberg-Marquardt from `t`; returns the cost reached and leaves the parameters in `t`.
double LevenbergMarquardt(const Problem& p, Params& t) {
    const int n = p.Count();
    std::vector<double> r, rt;
    double cost = p.Cost(t, r);
    if (!std::isfinite(cost)) return cost;
    double lambda = 1e-3;
    std::vector<std::vector<double>> jac{size_t(n)};
    for (int iter = 0; iter < 60; ++iter) {
        for (int j = 0; j < n; ++j) {
            Params tj = t;
            const double h = 1e-6 * std::max(1.0, std::fabs(t[size_t(j)]));
            tj[size_t(j)] += h;
            if (!p.Residuals(tj, rt)) return cost;
            jac[size_t(j)].resize(r.size());
            for (size_t k = 0; k < r.size(); ++k) jac[size_t(j)][k] = (rt[k] - r[k]) / h;
        }
        std::array<std::array<double, kMaxParams>, kMaxParams> jtj{};
        Params jtr{};
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b <= a; ++b) {
                double s = 0;
                for (size_t k = 0; k < r.size(); ++k) s += jac[size_t(a)][k] * jac[size_t(b)][k];
                jtj[size_t(a)][size_t(b)] = jtj[size_t(b)][size_t(a)] = s;
            }
            double s = 0;
            for (size_t k = 0; k < r.size(); ++k) s += jac[size_t(a)][k] * r[k];
            jtr[size_t(a)] = -s;
        }
        bool improved = false;
        for (int tries = 0; tries < 12 && !improved; ++tries) {
            auto damped = jtj;
            for (int a = 0; a < n; ++a)
                damped[size_t(a)][size_t(a)] += lambda * std::max(jtj[size_t(a)][size_t(a)], 1e-12);
            Params step{};
            if (!Solve(damped, jtr, n, step)) {
                lambda *= 10;
                continue;
            }
            Params next = t;
            for (int a = 0; a < n; ++a) next[size_t(a)] += step[size_t(a)];
            const double c = p.Cost(next, rt);
            if (c < cost) {
                const double gain = cost - c;
                t = next;
                r.swap(rt);
                cost = c;
                lambda = std::max(lambda / 10, 1e-9);
                improved = true;
                if (gain < 1e-10 * cost + 1e-18) return cost;
            } else {
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return cost;
}

// The steady level of a step: the mean of its last quarter.
double Level(const MeasuredStep& s) {
    const size_t n = s.amps.size(), from = n - n / 4;
    double sum = 0;
    for (size_t k = from; k < n; ++k) sum += s.amps[k];
    return sum / double(n - from);
}

StructureFit FitStructure(const Problem& p, double kpGainSeed) {
    // Starting points: a coarse grid, the best few refined.
    std::vector<double> taus, ratios, shares = {0.25, 0.5, 0.8};
    for (double tau = 1; tau <= 1000; tau *= 2) taus.push_back(tau);
    for (double ratio = 1e-3; ratio <= 3; ratio *= 3.2) ratios.push_back(ratio);
    std::vector<double> gains;
    if (kpGainSeed > 0) {
        gains = {kpGainSeed};
    } else {
        for (double g = 1e-5; g <= 1; g *= 4) gains.push_back(g);
    }
    if (!p.withKi) ratios = {1};
    if (!p.lag) shares = {1};
    struct Start {
        double cost;
        Params t;
    };
    std::vector<Start> starts;
    std::vector<double> r;
    for (double tau : taus)
        for (double g : gains)
            for (double ratio : ratios)
                for (double s : shares) {
                    Params t{};
                    t[0] = std::log(tau);
                    t[1] = std::log(g);
                    int i = 2;
                    if (p.withKi) t[size_t(i++)] = std::log(g * ratio);
                    if (p.lag) t[size_t(i)] = std::log(s / (1 - s));
                    starts.push_back({p.Cost(t, r), t});
                }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.cost < b.cost; });
    StructureFit best;
    double bestCost = std::numeric_limits<double>::infinity();
    Params bestT{};
    for (size_t i = 0; i < starts.size() && i < 4; ++i) {
        Params t = starts[i].t;
        const double c = LevenbergMarquardt(p, t);
        if (c < bestCost) {
            bestCost = c;
            bestT = t;
        }
    }
    best.model = p.ModelOf(bestT);
    best.parameters = p.Count() + p.delay;
    const double n = double(p.residuals);
    best.rmsPercent = std::isfinite(bestCost) ? std::sqrt(bestCost / n) * 100 : INFINITY;
    best.criterion = std::isfinite(bestCost) ? n * std::log(std::max(bestCost / n, 1e-300)) +
                                                   best.parameters * std::log(n)
                                             : INFINITY;
    return best;
}
}  // namespace

Identification Identify(const std::vector<MeasuredStep>& steps) {
    Identification id;
    if (steps.empty()) {
        id.error = "no step to identify the loop from";
        return id;
    }
    size_t residuals = 0;
    double kpGainSeed = 0;
    for (const MeasuredStep& s : steps) {
        if (s.amplitude <= 0 || s.amps.size() < 20 || s.kp <= 0) {
            id.error = "a step without amplitude, samples or Kp cannot be fitted";
            return id;
        }
        residuals += s.amps.size();
        if (s.ki > 0) id.kiGainKnown = true;
        if (s.ki == 0 && kpGainSeed == 0) {
            const double y = Level(s);
            if (y > 0.02 * s.amplitude && y < 0.98 * s.amplitude)
                kpGainSeed = y / ((s.amplitude - y) * s.kp);
        }
    }
    Problem p;
    p.steps = &steps;
    p.withKi = id.kiGainKnown;
    p.residuals = residuals;
    for (int lag = 0; lag <= 1; ++lag)
        for (int d = 0; d <= 3; ++d) {
            p.delay = d;
            p.lag = lag != 0;
            id.structures.push_back(FitStructure(p, kpGainSeed));
        }
    const auto best = std::min_element(
        id.structures.begin(), id.structures.end(),
        [](const StructureFit& a, const StructureFit& b) { return a.criterion < b.criterion; });
    if (!std::isfinite(best->criterion)) {
        id.error = "no model structure fits the steps";
        return id;
    }
    id.ok = true;
    id.model = best->model;
    id.rmsPercent = best->rmsPercent;
    return id;
}
