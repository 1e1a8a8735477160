#include <QJsonArray>
#include <QTextStream>
#include <algorithm>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/option_parsing.h"
#include "cli/trace_output.h"
#include "current_loop/current_loop_math.h"
#include "current_loop/drive_tuning.h"
#include "current_loop/step_test.h"
#include "link/exchange.h"
#include "link/link_report.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"

namespace {
// The largest overshoot target a tune takes, %: the design's robustness check already allows 30.
constexpr double kMaxTuneOvershoot = 20;

QJsonObject MetricsJson(const LoopStepMetrics& m) {
    return {{"overshoot_percent", m.overshootPercent},
            {"settling_samples", m.settled ? QJsonValue(m.settling) : QJsonValue()},
            {"settled", m.settled},
            {"peak_A", m.peak}};
}

QString MetricsText(const LoopStepMetrics& m) {
    return QString("overshoot %1 %, settling %2")
        .arg(m.overshootPercent, 0, 'f', 1)
        .arg(m.settled ? QString("%1 samples").arg(m.settling) : QString("never within 2 %"));
}

QJsonObject GainsJson(int kp, int ki) { return {{"kp", kp}, {"ki", ki}}; }

const char* OutcomeName(TuneOutcome outcome) {
    switch (outcome) {
        case TuneOutcome::Tuned:
            return "tuned";
        case TuneOutcome::NotMet:
            return "not met";
        case TuneOutcome::Stopped:
            break;
    }
    return "stopped";
}

}  // namespace

// The current-loop tune: the amplitude the tuner's goals hold for (0.5 A and up) within what the
// window's step allows, an overshoot target the design can aim at, and the plan's 3 or 4 steps.
void PlanTune(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    if (!SplitOptions(args, {"--amps", "--overshoot", "--max-steps", "--csv"},
                      {"--apply", "--store"}, options, positional, error) ||
        positional != QStringList{"current"} || !options.count("--amps")) {
        plan.error = error.isEmpty() ? "tune expects current and --amps A" : error;
        return;
    }
    if (!ParseNumber(options["--amps"], plan.amps) || plan.amps < tuner_limits::kMinAmplitude ||
        plan.amps > kMaxStepAmps) {
        plan.error = QString("--amps is %1 to %2 (A) for a tune, not %3")
                         .arg(tuner_limits::kMinAmplitude)
                         .arg(kMaxStepAmps)
                         .arg(options["--amps"]);
        return;
    }
    if (options.count("--overshoot") &&
        (!ParseNumber(options["--overshoot"], plan.overshoot) || plan.overshoot < 0 ||
         plan.overshoot > kMaxTuneOvershoot)) {
        plan.error = QString("--overshoot is 0 to %1 (%, of the amplitude), not %2")
                         .arg(kMaxTuneOvershoot)
                         .arg(options["--overshoot"]);
        return;
    }
    uint32_t steps = 4;
    if (options.count("--max-steps") &&
        (!ParseUnsigned(options["--max-steps"], 4, steps) || steps < 3)) {
        plan.error = QString("--max-steps is 3 or 4, not %1").arg(options["--max-steps"]);
        return;
    }
    plan.maxSteps = int(steps);
    plan.apply = options.count("--apply") > 0;
    plan.store = options.count("--store") > 0;
    if (plan.store && !plan.apply)
        plan.error = "--store needs --apply: only gains left in the drive can be stored";
}

// The current-loop tune: the gains in force read as the window reads them, the step tests of
// the plan (each a run, in the CSV numbered by a run column), the proposal, and the drive left
// with the starting gains, or the proven ones with --apply.
Result RunTune(CommandRun& run) {
    const Plan& plan = run.plan;
    const bool json = run.invocation.json;
    CliIo& io = run.io;
    CliSeams& seams = run.seams;
    std::map<QString, QString> options = plan.options;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    TraceCsvStream stream(csvTarget, "run", io);
    // Said as it happens, out of the way of a CSV on standard output; with --json the report
    // object alone is on standard output.
    QTextStream& lines = CsvToStandardOutput(csvTarget) ? io.err : io.out;
    const auto say = [&](const QString& line) {
        if (json) return;
        io.ClearProgress();
        lines << line << "\n";
        lines.flush();
    };
    const int64_t startMs = NowMs();
    // The gains in force, as the current loop window reads them when it opens.
    const auto kpReply =
        Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
    if (!kpReply) return LinkFailed();
    const auto kiReply =
        Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
    if (!kiReply) return LinkFailed();

    DriveTuneRequest request;
    request.settings.kp = kpReply->Word();
    request.settings.ki = kiReply->Word();
    request.settings.amplitude = plan.amps;
    request.settings.overshootPercent = plan.overshoot;
    request.settings.maxSteps = plan.maxSteps;
    bool csvFailed = false;
    request.cancelled = [&] { return csvFailed || Interrupted(); };
    int budget = 0;
    QJsonArray budgets;
    request.onBudget = [&](int steps) {
        const bool first = budget == 0;
        budget = steps;
        budgets.append(steps);
        say(first ? QString("budget: %1 step tests at %2 A").arg(steps).arg(plan.amps)
                  : QString("the gains in force give no usable response: P-only steps from a low "
                            "Kp, budget now %1 step tests")
                        .arg(steps));
    };
    QJsonArray runs;
    request.onRun = [&](const TuneRun& run) {
        const int number = runs.size() + 1;
        std::vector<float> response(run.outcome.amps.begin(), run.outcome.amps.end());
        if (!stream.Add(StepTraceRecord(ProgramLink(), response, float(plan.amps), float(run.kp),
                                        float(run.ki)),
                        number))
            csvFailed = true;
        QJsonObject entry = MetricsJson(run.metrics);
        entry["run"] = number;
        entry["role"] = QString::fromStdString(run.role);
        entry["kp"] = run.kp;
        entry["ki"] = run.ki;
        entry["over_current"] = run.outcome.overCurrent;
        runs.append(entry);
        say(QString("step %1 of %2, %3: Kp %4, Ki %5, %6%7")
                .arg(number)
                .arg(budget)
                .arg(QString::fromStdString(run.role))
                .arg(run.kp)
                .arg(run.ki)
                .arg(MetricsText(run.metrics))
                .arg(run.outcome.overCurrent ? ", over-current recorded" : ""));
    };
    const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), request, plan.apply);
    const TuneResult& t = report.result;
    const double seconds = (NowMs() - startMs) / 1000.0;

    Result r;
    r.json["outcome"] = OutcomeName(t.outcome);
    r.json["reason"] =
        t.reason == StopReason::None ? QJsonValue() : QJsonValue(StopReasonText(t.reason));
    r.json["message"] = QString::fromStdString(t.message);
    r.json["amps"] = plan.amps;
    r.json["overshoot_target_percent"] = plan.overshoot;
    r.json["budget"] = budget;
    r.json["budgets"] = budgets;
    r.json["runs"] = runs;
    r.json["old"] = GainsJson(t.oldKp, t.oldKi);
    r.json["new"] = GainsJson(t.newKp, t.newKi);
    r.json["baseline"] = MetricsJson(t.baseline);
    if (t.modelKnown) {
        r.json["model"] = QJsonObject{
            {"time_constant_samples", t.timeConstantSamples},
            {"time_constant_ms",
             t.timeConstantMs > 0 ? QJsonValue(t.timeConstantMs) : QJsonValue()},
            {"pole", t.model.pole},
            {"kp_gain_A_per_A_per_count", t.model.kpGain},
            {"ki_gain_A_per_A_per_sample_per_count", t.model.kiGain},
            {"delay_samples", t.model.delay},
            {"lag", t.model.lag},
            {"lag_share", t.model.lag ? QJsonValue(t.model.lagShare) : QJsonValue()},
        };
        r.json["fit_rms_percent"] = t.fitRmsPercent;
        r.json["noise_percent"] = t.noisePercent;
        r.json["noise_above_limit"] = t.noiseAboveLimit;
        r.json["predicted"] = MetricsJson(t.predicted);
    } else {
        r.json["model"] = QJsonValue();
    }
    const bool verified = std::any_of(t.runs.begin(), t.runs.end(), [](const TuneRun& run) {
        return run.role == "verification";
    });
    r.json["measured"] = verified ? QJsonValue(MetricsJson(t.measured)) : QJsonValue();
    r.json["steps_used"] = t.stepsUsed;
    r.json["time_taken_s"] = seconds;
    r.json["applied"] = report.applied;
    r.json["starting_gains_restored"] = report.startingGainsRestored;
    r.json["stored"] = false;

    r.lines << QString::fromStdString(t.message);
    r.lines << QString("old gains: Kp %1, Ki %2; %3")
                   .arg(t.oldKp)
                   .arg(t.oldKi)
                   .arg(MetricsText(t.baseline));
    if (t.modelKnown) {
        r.lines
            << QString(
                   "model: time constant %1 samples, delay %2 samples, %3, fit %4 % of the "
                   "amplitude (RMS), noise %5 %")
                   .arg(t.timeConstantSamples, 0, 'f', 1)
                   .arg(t.model.delay)
                   .arg(t.model.lag
                            ? QString("measurement lag share %1").arg(t.model.lagShare, 0, 'f', 3)
                            : QString("no measurement lag"))
                   .arg(t.fitRmsPercent, 0, 'f', 2)
                   .arg(t.noisePercent, 0, 'f', 2);
        if (t.noiseAboveLimit)
            r.lines << QString("the noise is above the %1 % of the amplitude the goals assume")
                           .arg(tuner_limits::kMaxNoisePercent);
    }
    if (t.outcome == TuneOutcome::Tuned) {
        r.lines << QString("new gains: Kp %1, Ki %2").arg(t.newKp).arg(t.newKi)
                << "predicted: " + MetricsText(t.predicted)
                << "measured: " + MetricsText(t.measured);
    }
    r.lines << QString("steps used: %1 of %2, time taken %3 s")
                   .arg(t.stepsUsed)
                   .arg(budget)
                   .arg(seconds, 0, 'f', 2);

    if (csvFailed) return Fail(kExitUsage);
    // The drive could not be left as it should be: which gains it may hold, and the link's code.
    if (!report.applied && !report.startingGainsRestored) {
        seams.SayError(report.problem);
        ReportLinkFailure(nullptr, false);
        r.code = kExitLinkFailed;
        r.error = report.problem;
        return r;
    }
    if (Interrupted()) {
        r.code = InterruptedExitCode();
        r.error = "during the tune; the starting gains written back, register 2 set back to 0";
        return r;
    }
    if (t.reason == StopReason::LinkFailed) {
        ReportLinkFailure(nullptr, false);
        r.code = kExitLinkFailed;
        r.error = report.problem;
        return r;
    }
    if (!report.problem.isEmpty()) seams.Say(report.problem);
    if (t.outcome != TuneOutcome::Tuned) {
        r.lines << QString("the drive has its starting gains back: Kp %1, Ki %2")
                       .arg(t.oldKp)
                       .arg(t.oldKi);
        r.code = kExitNotMet;
        r.error = QString::fromStdString(t.message);
        MoveLinesOffStandardOutput(csvTarget, r.lines, io);
        return r;
    }
    r.lines << (report.applied
                    ? QString("the drive keeps the new gains")
                    : QString(
                          "the drive has its starting gains back (--apply leaves the new ones)"));
    if (plan.store) {
        // Only the applied gains are stored, on the user's word.
        const Result stored = StoreParameters(io);
        r.json["stored"] = stored.json["stored"];
        r.lines << stored.lines;
        if (stored.code != kExitOk) {
            r.code = stored.code;
            r.error = stored.error;
        }
    }
    MoveLinesOffStandardOutput(csvTarget, r.lines, io);
    return r;
}
