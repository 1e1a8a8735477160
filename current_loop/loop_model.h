#pragma once
// A discrete model of the drive's current loop, as the tuner identifies it and designs on it.
//
// Only what the step test can tell apart is in it: the winding as a first-order plant (its pole,
// from the time constant; resistance and inductance cannot be known apart), the drive's PI
// controller with the unknown scaling of its gains folded with 1/R into two lumped gains, the
// period the output waits before it acts (one, plus 0..3 more), and an optional first-order lag
// on the measured current the controller sees. One sample a controller period:
//
//   f[k] = f[k-1] + s (y[k] - f[k-1])       measurement as the controller sees it (s = 1: none)
//   e[k] = r - f[k]
//   I[k] = I[k-1] + gi Ki e[k]              the integrator, in amperes of steady current
//   u[k] = gp Kp e[k] + I[k]
//   y[k+1] = a y[k] + (1 - a) u[k - 1 - d]  the winding, unit gain at rest
//
// with y the recorded current, a = exp(-T / tau), gp and gi the lumped gains (amperes of steady
// current per ampere of error and count of Kp, and per period and count of Ki), d the extra delay.
#include <vector>

struct LoopModel {
    double pole = 0.9;      // a = exp(-T / tau)
    double kpGain = 0.01;   // gp: lumped volts-per-count of Kp over the resistance
    double kiGain = 0.001;  // gi: lumped volts-per-count of Ki per period over the resistance
    int delay = 0;          // periods of delay beyond the one every drive has, 0..3
    bool lag = false;       // a first-order lag on the measurement
    double lagShare = 1;    // s: share of each new sample that enters the filtered value

    // The winding's time constant in samples (controller periods).
    double TimeConstantSamples() const;
    // The same model with the winding's gain scaled by `gain` and its time constant by `tau`.
    LoopModel Perturbed(double gain, double tau) const;
};

// The recorded current, in amperes, of a step of `amplitude` amperes from rest at gains kp, ki.
std::vector<double> SimulateModel(const LoopModel& model, double kp, double ki, double amplitude,
                                  int samples);

// What the tuner judges a step by, all against the commanded amplitude. Named apart from the
// Metrics window's StepMetrics (analysis/trace_metrics.h), which the windows and the command line
// use beside the tuner.
struct LoopStepMetrics {
    double peak = 0;              // highest sample, amperes
    double overshootPercent = 0;  // (peak - amplitude) / amplitude x 100, 0 when never above
    // The first sample after which the trace stays within 2 % of the amplitude; the number of
    // samples when the last one is still outside (not settled in the record).
    int settling = 0;
    bool settled = false;
};
// `bandPercent` other than 2 narrows or widens the settling band (the design keeps a margin).
LoopStepMetrics MeasureStep(const std::vector<double>& amps, double amplitude,
                            double bandPercent = 2);

// Whether the closed loop's free response decays: every root of its characteristic polynomial
// lies inside the unit circle (Schur-Cohn test).
bool ClosedLoopDecays(const LoopModel& model, double kp, double ki);
