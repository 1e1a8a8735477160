#pragma once
// Identification of the current loop's model (current_loop/loop_model.h) from measured steps.
#include <string>
#include <vector>

#include "current_loop/loop_model.h"

// One step test as the drive recorded it.
struct MeasuredStep {
    double kp = 0;
    double ki = 0;
    double amplitude = 0;      // commanded, amperes
    std::vector<double> amps;  // recorded current, amperes, one sample a period from the step
};

// One model structure tried: its extra delay, whether it has the measurement lag, the best fit
// found for it and the criterion the structure is chosen by.
struct StructureFit {
    LoopModel model;
    int parameters = 0;
    double rmsPercent = 0;  // RMS residual over every step, % of each step's amplitude
    double criterion = 0;   // BIC, smaller is better
};

struct Identification {
    bool ok = false;
    std::string error;         // why there is no model, when !ok
    LoopModel model;           // the chosen structure's fit
    double rmsPercent = 0;     // its RMS residual, % of the amplitude
    bool kiGainKnown = false;  // some step had Ki > 0, so gi was fitted
    std::vector<StructureFit>
        structures;  // every structure tried, delay 0..3 without then with lag
};

// Fits every structure (delay 0..3, lag without and with) by least squares over all `steps` and
// chooses the one with the smallest Bayesian information criterion.
Identification Identify(const std::vector<MeasuredStep>& steps);
