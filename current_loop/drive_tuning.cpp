#include "current_loop/drive_tuning.h"

#include "current_loop/current_loop_math.h"
#include "current_loop/step_test.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"

namespace {
bool WriteGains(int kp, int ki) {
    return Exchange(kWriteRegister, Reg::CurrentKp, kp, kWindowAttempts) &&
           Exchange(kWriteRegister, Reg::CurrentKi, ki, kWindowAttempts);
}
}  // namespace

DriveTuneReport TuneCurrentLoopOnDrive(const DriveTuneRequest& request, bool apply) {
    DriveTuneReport report;
    const auto cancelled = [&] { return request.cancelled && request.cancelled(); };
    CurrentTuner tuner(request.settings);
    if (request.onBudget) request.onBudget(tuner.Budget());
    bool linkFailed = false;
    bool stepModeUsed = false;
    while (const auto next = tuner.Next()) {
        if (cancelled()) {
            tuner.Cancel();
            break;
        }
        stepModeUsed = true;
        const float amps = ClampStepAmps(request.settings.amplitude);
        const auto block = RunStepExchanges({.kp = [&] { return float(next->kp); },
                                             .ki = [&] { return float(next->ki); },
                                             .stepCounts = [&] { return StepCountsOf(amps); },
                                             .stop = cancelled});
        StepOutcome outcome;
        if (!block) {
            if (cancelled()) {
                tuner.Cancel();
                break;
            }
            outcome.linkOk = false;
            linkFailed = true;
        } else {
            for (float counts : *block) outcome.amps.push_back(CountsToAmps(counts));
        }
        const size_t before = tuner.Result().runs.size();
        tuner.Report(outcome);
        if (request.onRun && outcome.linkOk && tuner.Result().runs.size() > before)
            request.onRun(tuner.Result().runs.back());
        if (linkFailed) break;
    }
    if (cancelled()) tuner.Cancel();
    report.result = tuner.Result();
    const TuneResult& result = report.result;
    const bool keepTuned = apply && result.outcome == TuneOutcome::Tuned;
    const int kp = keepTuned ? result.newKp : result.oldKp;
    const int ki = keepTuned ? result.newKi : result.oldKi;
    const bool written = !stepModeUsed || WriteGains(kp, ki);
    const bool ended = !stepModeUsed || EndStepTestMode();
    report.applied = keepTuned && written;
    report.startingGainsRestored = !keepTuned && written;
    if (!written)
        report.problem = QString(
                             "The gains could not be written back: the drive may hold Kp %1, "
                             "Ki %2 of the last step test instead of Kp %3, Ki %4.")
                             .arg(result.runs.empty() ? kp : result.runs.back().kp)
                             .arg(result.runs.empty() ? ki : result.runs.back().ki)
                             .arg(kp)
                             .arg(ki);
    else if (!ended)
        report.problem = "Step test mode could not be ended.";
    else if (linkFailed)
        report.problem = "A step test could not be run or read back.";
    return report;
}
