#pragma once
// The choice of current-loop gains on an identified model (current_loop/loop_model.h).
#include "current_loop/loop_model.h"

struct DesignGoal {
    double amplitude = 2;         // amperes, the step the gains are judged on
    double overshootPercent = 2;  // at most, of the commanded amplitude
    // The band the design settles into, % of the amplitude: a little inside the 2 % that the
    // settling is judged by, so that a response designed to touch the band's edge does not leave
    // it on the drive for a count of quantisation or a little model error.
    double designBandPercent = 1.8;
    int samples = 200;            // the step test's record
    double robustGain = 0.3;      // the plant's gain may be this much off either way...
    double robustTau = 0.3;       // ...and its time constant this much
    double robustOvershoot = 30;  // percent, below which a detuned corner must stay
};

struct GainDesign {
    bool found = false;
    int kp = 0;
    int ki = 0;
    LoopStepMetrics predicted;  // on the nominal model, settling to the 2 % band
};

// Whether gains keep the loop decaying, with an overshoot under the goal's robust limit, at the
// four corners of the plant's gain and time constant off by the goal's share.
bool RobustOn(const LoopModel& model, double kp, double ki, const DesignGoal& goal);

// Kp in 1..65535 and Ki in 0..65535 with the shortest 2 % settling on `model` and an overshoot of
// at most the goal's, robust as RobustOn says.
GainDesign DesignGains(const LoopModel& model, const DesignGoal& goal);
