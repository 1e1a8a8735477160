#pragma once
// The current-loop tuner run on the drive: each step test it asks for goes over the link with
// the windows' exchanges, and the drive is left with the starting gains (or, when asked, the
// proven ones) and out of step test mode, whatever ended the tune.
#include <QString>
#include <functional>

#include "current_loop/current_tuner.h"

struct DriveTuneRequest {
    TunerSettings settings;                     // kp, ki: the gains in force, read by the caller
    std::function<bool()> cancelled;            // asked before and during every step
    std::function<void(int budget)> onBudget;   // once, before the first step
    std::function<void(const TuneRun&)> onRun;  // after each step test, with its samples
};

struct DriveTuneReport {
    TuneResult result;
    bool applied = false;                // the tuned gains were left in the drive
    bool startingGainsRestored = false;  // the starting gains were written back
    QString problem;                     // empty, or what failed and which gains the drive may hold
};

// Runs the tune; with `apply`, a tuned result's gains stay in the drive, otherwise the starting
// gains are written back. Step test mode is ended in every case.
DriveTuneReport TuneCurrentLoopOnDrive(const DriveTuneRequest& request, bool apply);
