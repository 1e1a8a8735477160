#include "current_loop/loop_model.h"

#include <algorithm>
#include <cmath>
#include <complex>

double LoopModel::TimeConstantSamples() const {
    if (pole <= 0) return 0;
    if (pole >= 1) return INFINITY;
    return -1 / std::log(pole);
}

LoopModel LoopModel::Perturbed(double gain, double tau) const {
    LoopModel m = *this;
    m.kpGain *= gain;
    m.kiGain *= gain;
    m.pole = std::exp(-1 / (TimeConstantSamples() * tau));
    return m;
}

std::vector<double> SimulateModel(const LoopModel& m, double kp, double ki, double amplitude,
                                  int samples) {
    std::vector<double> y(size_t(std::max(samples, 0)));
    const double p = m.kpGain * kp, i = m.kiGain * ki, s = m.lag ? m.lagShare : 1.0;
    // The outputs computed but not yet applied, oldest first, in a ring.
    double late[4] = {0, 0, 0, 0};
    const int depth = 1 + std::clamp(m.delay, 0, 3);
    int head = 0;
    double current = 0, filtered = 0, integral = 0;
    for (int k = 0; k < samples; ++k) {
        y[size_t(k)] = current;
        filtered += (current - filtered) * s;
        const double error = amplitude - filtered;
        integral += i * error;
        const double out = p * error + integral;
        current = m.pole * current + (1 - m.pole) * late[head];
        late[head] = out;
        head = (head + 1) % depth;
        if (!std::isfinite(current) || std::fabs(current) > 1e6 * (std::fabs(amplitude) + 1)) {
            // Grown beyond any meaning: hold the last value so the caller sees the growth.
            std::fill(y.begin() + k + 1, y.end(), current);
            break;
        }
    }
    return y;
}

LoopStepMetrics MeasureStep(const std::vector<double>& amps, double amplitude, double bandPercent) {
    LoopStepMetrics m;
    if (amps.empty() || amplitude == 0) return m;
    m.peak = *std::max_element(amps.begin(), amps.end());
    m.overshootPercent = std::max(0.0, (m.peak - amplitude) / amplitude * 100);
    const double band = bandPercent / 100 * std::fabs(amplitude);
    m.settling = 0;
    for (size_t k = 0; k < amps.size(); ++k)
        if (!(std::fabs(amps[k] - amplitude) <= band)) m.settling = int(k) + 1;
    m.settled = m.settling < int(amps.size());
    return m;
}

namespace {
// Schur-Cohn: the polynomial c[0] + c[1] z + ... + c[n] z^n has every root strictly inside the
// unit circle when, at each reduction p <- (c[n] p - c[0] p*) / z, |c[0]| < |c[n]|
// (Astrom and Wittenmark, Computer-Controlled Systems, 3rd ed., section 3.3).
bool SchurStable(std::vector<double> c) {
    while (c.size() > 1 && c.back() == 0) c.pop_back();
    while (c.size() > 1) {
        const size_t n = c.size() - 1;
        if (!(std::fabs(c[0]) < std::fabs(c[n]))) return false;
        std::vector<double> next(n);
        for (size_t k = 1; k <= n; ++k) next[k - 1] = c[n] * c[k] - c[0] * c[n - k];
        c = std::move(next);
    }
    return true;
}

std::vector<double> Multiply(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}
}  // namespace

bool ClosedLoopDecays(const LoopModel& m, double kp, double ki) {
    // In powers of q = 1/z: (1 - q)(1 - a q)(1 - c q) + (1 - a) s q^(2 + d) (P (1 - q) + I) = 0,
    // c = 1 - s. Multiplied by z^n this is the same polynomial with its coefficients reversed,
    // whose roots are the closed-loop poles.
    const double s = m.lag ? m.lagShare : 1.0, a = m.pole, c = 1 - s;
    const double p = m.kpGain * kp, i = m.kiGain * ki;
    // Without integral gain the integrator's pole at 1 cancels against the controller's zero
    // there, and the loop is (1 - a q)(1 - c q) + (1 - a) s P q^(2 + d).
    const int d = 2 + std::clamp(m.delay, 0, 3);
    std::vector<double> q;
    if (i == 0) {
        q = Multiply({1, -a}, {1, -c});
        q.resize(size_t(std::max<int>(int(q.size()), d + 1)), 0.0);
        q[size_t(d)] += (1 - a) * s * p;
    } else {
        q = Multiply(Multiply({1, -1}, {1, -a}), {1, -c});
        q.resize(size_t(std::max<int>(int(q.size()), d + 2)), 0.0);
        q[size_t(d)] += (1 - a) * s * (p + i);
        q[size_t(d + 1)] += -(1 - a) * s * p;
    }
    // q[k] multiplies z^(n - k): reversed, index k is the coefficient of z^k.
    std::reverse(q.begin(), q.end());
    return SchurStable(q);
}
