#include "current_loop/drive_tuning.h"

#include <optional>
#include <vector>

#include "current_loop/current_loop_math.h"
#include "current_loop/step_test.h"
#include "link/error_history_words.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"

namespace {

// The over-current bit of a record's low byte.
constexpr int kOverCurrentBit = 1;

// Whether the records that entered the history between `before` and `after` hold an
// over-current. A new event becomes record 0 and shifts the older ones down, so the new records
// are the first `k` of `after` for the smallest k with the rest a shift of `before`; a history
// that was cleared in between counts every record of `after` as new. A history whose ten records
// are all alike cannot show one more of the same kind: the step's own trace is then the tuner's
// only sign.
bool NewOverCurrent(const std::vector<int>& before, const std::vector<int>& after) {
    const size_t n = after.size();
    size_t fresh = n;
    for (size_t k = 0; k < n; ++k) {
        bool shifted = true;
        for (size_t i = k; i < n && shifted; ++i) shifted = after[i] == before[i - k];
        if (shifted) {
            fresh = k;
            break;
        }
    }
    for (size_t i = 0; i < fresh; ++i)
        if (after[i] & kOverCurrentBit) return true;
    return false;
}

// One gain as the window's Enter writes it: the windows' attempts, the long wait.
bool WriteGain(DriveLink& link, uint16_t reg, int value) {
    return Exchange(link, kWriteRegister, reg, float(value), kWindowAttempts).has_value();
}

QString Gains(int kp, int ki) { return QStringLiteral("Kp %1, Ki %2").arg(kp).arg(ki); }
}  // namespace

DriveTuneReport TuneCurrentLoopOnDrive(DriveLink& link, const DriveTuneRequest& request,
                                       bool apply) {
    const auto cancelled = [&] { return request.cancelled && request.cancelled(); };
    CurrentTuner tuner(request.settings);
    int budgetSaid = 0;
    const auto sayBudget = [&] {
        if (request.onBudget && tuner.Next() && tuner.Budget() != budgetSaid)
            request.onBudget(budgetSaid = tuner.Budget());
    };
    sayBudget();

    const float stepCounts = StepCountsOf(ClampStepAmps(request.settings.amplitude));
    // The gains the last step test sent: with the starting ones, what the drive may hold when
    // the link fails.
    std::optional<std::pair<int, int>> sent;
    bool linkFailed = false;
    while (const auto next = tuner.Next()) {
        if (cancelled()) {
            tuner.Cancel();
            break;
        }
        const auto before = ReadErrorHistoryWords(link);
        if (!before) {
            linkFailed = true;
            tuner.Report({{}, false, false});
            break;
        }
        sent = std::make_pair(next->kp, next->ki);
        const auto samples =
            RunStepExchanges(link, {
                                       .kp = [&] { return ClampGainOnEnter(next->kp); },
                                       .ki = [&] { return ClampKiOnStart(next->ki); },
                                       .stepCounts = [&] { return stepCounts; },
                                       .stop = cancelled,
                                   });
        if (!samples) {
            if (cancelled()) {
                tuner.Cancel();
            } else {
                linkFailed = true;
                tuner.Report({{}, false, false});
            }
            break;
        }
        const auto after = ReadErrorHistoryWords(link);
        StepOutcome outcome;
        for (float counts : *samples) outcome.amps.push_back(CountsToAmps(counts));
        outcome.overCurrent = after && NewOverCurrent(*before, *after);
        outcome.linkOk = after.has_value();
        linkFailed = !after;
        // A step that ran is recorded even when the stop came during it.
        tuner.Report(outcome);
        if (request.onRun && !tuner.Result().runs.empty())
            request.onRun(tuner.Result().runs.back());
        if (linkFailed) break;
        sayBudget();
    }
    if (!tuner.Finished() && cancelled()) tuner.Cancel();

    DriveTuneReport report;
    report.result = tuner.Result();
    const TuneResult& r = report.result;
    const bool ended = EndStepTestMode(link);
    const bool keepTuned = apply && r.outcome == TuneOutcome::Tuned;
    const int kp = keepTuned ? r.newKp : r.oldKp;
    const int ki = keepTuned ? r.newKi : r.oldKi;
    const bool written = WriteGain(link, Reg::CurrentKp, kp) && WriteGain(link, Reg::CurrentKi, ki);
    if (written) {
        report.applied = keepTuned;
        report.startingGainsRestored = !keepTuned;
    }
    if (!written) {
        // Which gains the drive may hold: the starting ones, those of the last step test sent,
        // or a mix of the two when the write back got only as far as Kp.
        QString held = Gains(r.oldKp, r.oldKi);
        if (sent && (sent->first != r.oldKp || sent->second != r.oldKi))
            held = QStringLiteral("%1 (the last step test's) or %2 (the starting gains), or a mix")
                       .arg(Gains(sent->first, sent->second), held);
        report.problem =
            QStringLiteral("The %1 could not be written back (%2); the drive may hold %3.")
                .arg(keepTuned ? QStringLiteral("tuned gains") : QStringLiteral("starting gains"),
                     Gains(kp, ki), held);
    } else if (!ended) {
        report.problem =
            QStringLiteral("Step test mode could not be ended (register 2); the drive holds %1.")
                .arg(Gains(kp, ki));
    } else if (linkFailed) {
        report.problem =
            QStringLiteral(
                "The link failed during the tune; the starting gains (%1) were written back.")
                .arg(Gains(kp, ki));
    }
    return report;
}
