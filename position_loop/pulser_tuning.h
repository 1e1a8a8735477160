#pragma once
// The position-loop tuner run against the drive on the link it is given: each candidate's gains
// written, the pulser started afresh and its first trace captured as the window's Start captures
// it, the motion waited out before the next run, an error record told by the drive's error
// history, and the drive left with the pulser stopped and the starting gains (or the best ones
// when the user takes them), whatever happened. Nothing is shown here: the window's dialog and
// the command line present the report.
#include <QString>
#include <functional>

#include "analysis/trace_record.h"
#include "position_loop/position_tuner.h"

class DriveLink;

struct PulserTuneRequest {
    // start: the gains in force, read by the caller; motion: the pulser settings in the drive's
    // units; traceTime 0: the tuner chooses.
    PositionTunerSettings settings;
    std::function<bool()> cancelled;  // asked before every exchange of a run and during its waits
    std::function<void(int budget, int traceTime)> onBudget;  // before the first run
    std::function<void(const PositionTuneRun&)> onRun;        // after each run, with its trace
};

struct PulserTuneReport {
    PositionTuneResult result;
    bool applied = false;                // the tuned gains were left in the drive
    bool startingGainsRestored = false;  // the starting gains were written back
    bool pulserStopped = false;          // register 9 = 0 was answered
    QString problem;                     // empty, or what failed and which gains the drive may hold
};

// Runs the tune. The pulser settings are written once before the first run; each run writes the
// candidate's three gains, the trace time, the channels and the trace's arming, starts the pulser
// (register 9 = 2), captures the first trace and waits until the motion has ended. At the end the
// pulser is stopped (register 9 = 0) and the starting gains written back, or the best ones when
// `apply` and the outcome is Tuned. Every write is the journal's "tuner".
PulserTuneReport TunePositionLoopOnDrive(DriveLink& link, const PulserTuneRequest& request,
                                         bool apply);

// One tuner run's trace as both programs keep it: following error in pulses, velocity in r/min,
// current in mA, with the gains and the trace time it ran with, the link's port and the time now.
TraceRecord PulserRunRecord(const DriveLink& link, const PositionTuneRun& run, int traceTime,
                            float encoderResolution);
