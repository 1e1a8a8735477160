#pragma once
// The current-loop tuner run against the drive on the link it is given: each step test the tuner
// asks for goes over the wire with the window's exchanges, an over-current is told by the drive's
// error history, and the drive is left with the starting gains (or the proven ones when the user
// takes them) and out of step test mode, whatever happened. Nothing is shown here: the window's
// dialog and the command line present the report.
#include <QString>
#include <functional>

#include "current_loop/current_tuner.h"

class DriveLink;

struct DriveTuneRequest {
    TunerSettings settings;           // kp, ki: the gains in force, read by the caller
    std::function<bool()> cancelled;  // asked before and during every step
    // Before the first step; once more when the gains in force prove unusable and the ladder of
    // P-only steps takes over with its own budget, before the ladder's first step.
    std::function<void(int budget)> onBudget;
    std::function<void(const TuneRun&)> onRun;  // after each step test, with its samples
};

struct DriveTuneReport {
    TuneResult result;
    bool applied = false;                // the tuned gains were left in the drive
    bool startingGainsRestored = false;  // the starting gains were written back
    QString problem;                     // empty, or what failed and which gains the drive may hold
};

// Runs the tune: each step through RunStepExchanges with the windows' attempts, an over-current
// told by comparing the error history before and after the step, step test mode ended at the end
// whatever happened, then the starting gains written back (the write the window's Enter makes),
// or the tuned gains when `apply` and the outcome is Tuned. Gains reach the drive only for a test
// or once accepted.
DriveTuneReport TuneCurrentLoopOnDrive(DriveLink& link, const DriveTuneRequest& request,
                                       bool apply);
