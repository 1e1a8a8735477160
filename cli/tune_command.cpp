/*
 * Tunes the current loop or the position loop on the drive and reports the gains found. Planning
 * picks the loop from the arguments, checks what it can without the drive, and marks a position
 * tune in the options, which is how RunTune tells the two apart. A run reads the gains in force,
 * fills a request with settings and callbacks, and leaves the step tests or pulser runs to the
 * tuner, which calls back with the budget and the runs. Its report becomes JSON and text; an
 * unsure drive, a signal, a link failure and a missed goal are settled before anything is stored.
 */
#include <QJsonArray>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <iterator>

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
#include "position_loop/pulser_settings.h"
#include "position_loop/pulser_tuning.h"
#include "scope/trace_state.h"

namespace {
// The largest overshoot target a tune takes, %: the design's robustness check already allows 30.
constexpr double kMaxTuneOvershoot = 20;

// `settling` is used only when the response settled; otherwise null is given, so a reader cannot
// take the number for a settling time.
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

// Stopped leaves the switch by `break`, and the return after it also gives a value outside the
// enum a name.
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

namespace {
// The position-loop tune's options: the window's pulser boxes with its start-up values, the trace
// time as the window's list gives it, the budget and the peak current limit.
struct PulserOption {
    // The key in the options map, dashes included.
    const char* name;
    // Kept as text so that it passes through the same ParseNumber as a typed value.
    const char* fallback;  // the window's start-up value
    // Worded to follow "is" in the error messages of PlanTunePosition.
    const char* what;
};
// The order counts: PlanTunePosition and RunTunePosition pick entries by index, 0 speed, 1
// acceleration, 2 distance, 3 interval, 4 repeat. A new option goes at the end, or those indices
// must change too.
constexpr PulserOption kPulserOptions[] = {
    {"--speed", "1000", "the pulser's top speed in r/min, above 0"},
    {"--acceleration", "100", "the pulser's acceleration in r/s^2, above 0"},
    {"--distance", "40000", "the move in pulses, 1 to 2147483646"},
    {"--interval", "50", "the dwell in ms, above 0 up to 16383.5"},
    {"--repeat", "1", "the moves out and back, 1 to 32767"},
};
// In units of 100 ms: 12 is 1200 ms.
constexpr int kPulserTraceTimes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30};
// The largest budget a position tune takes: about five minutes of runs at the start-up motion.
constexpr uint32_t kMaxPositionBudget = 150;

// Gives the typed value or the start-up value. ParseNumber's result is dropped here because
// PlanTunePosition has already refused text that does not parse; call this only after that check.
double Option(const std::map<QString, QString>& options, const PulserOption& o) {
    double value = 0;
    const auto it = options.find(o.name);
    ParseNumber(it == options.end() ? QString(o.fallback) : it->second, value);
    return value;
}

// Checks what can be checked without the drive. The top speed and the acceleration are only tested
// for being above 0, because their limits depend on the encoder resolution, which RunTunePosition
// reads. Two Plan fields shared with the current-loop tune change their meaning here: `maxSteps`
// carries the budget of pulser runs and `amps` the peak current limit.
void PlanTunePosition(const QStringList& args, Plan& plan) {
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    QStringList valued{"--budget", "--peak-current", "--time"};
    for (const PulserOption& o : kPulserOptions) valued << o.name;
    if (!SplitOptions(args, valued, {"--apply", "--store"}, options, positional, error) ||
        positional != QStringList{"position"}) {
        plan.error = error.isEmpty() ? "tune expects current or position" : error;
        return;
    }
    for (const PulserOption& o : kPulserOptions) {
        double value = 0;
        // Written as `!(value > 0)` so that NaN, for which every ordering comparison is false,
        // would be refused as well.
        if (options.count(o.name) && (!ParseNumber(options[o.name], value) || !(value > 0))) {
            plan.error = QString("%1 is %2, not %3").arg(o.name, o.what, options[o.name]);
            return;
        }
    }
    const double distance = Option(options, kPulserOptions[2]);
    // Converted first, because the whole-number test below applies to the drive's units. That is
    // why half milliseconds can pass: the message speaks of steps of 0.5.
    const double interval = ToPulserInterval(float(Option(options, kPulserOptions[3])));
    const double repeat = Option(options, kPulserOptions[4]);
    // Only whole pulses pass: floor(1000.5) is 1000, which differs, so 1000.5 is refused though it
    // lies within the range.
    if (!PulserDistanceAccepted(distance) || distance != std::floor(distance)) {
        plan.error =
            QString("--distance is %1, not %2").arg(kPulserOptions[2].what, options["--distance"]);
        return;
    }
    if (!PulserIntervalAccepted(float(interval)) || interval != std::floor(interval)) {
        plan.error = QString("--interval is %1 in steps of 0.5, not %2")
                         .arg(kPulserOptions[3].what, options["--interval"]);
        return;
    }
    if (!PulserRepeatAccepted(float(repeat)) || repeat != std::floor(repeat)) {
        plan.error =
            QString("--repeat is %1, not %2").arg(kPulserOptions[4].what, options["--repeat"]);
        return;
    }
    if (options.count("--time")) {
        QString t = options["--time"].toLower();
        if (t.endsWith("ms")) t.chop(2);
        uint32_t ms = 0;
        // `1200ms` has lost its suffix by now and gives 12, which is listed. `1250` is no multiple
        // of 100, and `1100` gives 11, which is not in the list.
        const bool listed = ParseUnsigned(t, 3000, ms) && ms % 100 == 0 &&
                            std::count(std::begin(kPulserTraceTimes), std::end(kPulserTraceTimes),
                                       int(ms / 100)) > 0;
        if (!listed) {
            plan.error =
                "--time is one of the position loop window's trace times: 100ms..1000ms, 1200ms, "
                "1500ms, 2000ms, 2500ms, 3000ms";
            return;
        }
        plan.traceTime = int(ms / 100);
    } else {
        plan.traceTime = 0;  // the tuner's choice
    }
    // The upper limit is handed to ParseUnsigned and the lower one is tested here; without the
    // option the default stands.
    uint32_t budget = position_tuner_limits::kDefaultBudget;
    if (options.count("--budget") &&
        (!ParseUnsigned(options["--budget"], kMaxPositionBudget, budget) ||
         budget < uint32_t(position_tuner_limits::kMinBudget))) {
        plan.error = QString("--budget is %1 to %2 pulser runs, not %3")
                         .arg(position_tuner_limits::kMinBudget)
                         .arg(kMaxPositionBudget)
                         .arg(options["--budget"]);
        return;
    }
    plan.maxSteps = int(budget);
    // 0 means that no limit was given. The option itself must be above 0, so it cannot be confused
    // with that, and RunTunePosition reports 0 as null.
    plan.amps = 0;
    if (options.count("--peak-current") &&
        (!ParseNumber(options["--peak-current"], plan.amps) || !(plan.amps > 0))) {
        plan.error = QString("--peak-current is a current in A above 0, not %1")
                         .arg(options["--peak-current"]);
        return;
    }
    plan.apply = options.count("--apply") > 0;
    plan.store = options.count("--store") > 0;
    options["loop"] = "position";  // for RunTune: no option is named without its dashes
    if (plan.store && !plan.apply)
        plan.error = "--store needs --apply: only gains left in the drive can be stored";
}

QJsonObject PositionGainsJson(const PositionGains& g) {
    return {{"kp", g.kp}, {"ki", g.ki}, {"kd", g.kd}};
}

QJsonObject ScoreJson(const PulserRunScore& s) {
    return {{"rms_following_error_pulses", s.rmsError},
            {"settle_rms_pulses", s.settleRms},
            {"ringing", s.ringing},
            {"peak_current_A", s.peakAmps},
            {"over_current_limit", s.overLimit},
            {"cost", s.cost}};
}

QString ScoreText(const PulserRunScore& s) {
    // Ringing is named only when it is not 0; otherwise the last placeholder is filled with
    // nothing.
    return QString("RMS following error %1 pulses, peak current %2 A%3")
        .arg(s.rmsError, 0, 'f', 2)
        .arg(s.peakAmps, 0, 'f', 2)
        .arg(s.ringing ? QString(", ringing %1").arg(s.ringing) : QString());
}

QString GainsText(const PositionGains& g) {
    return QString("Kp %1, Ki %2, Kd %3").arg(g.kp).arg(g.ki).arg(g.kd);
}

const char* PositionOutcomeName(PositionTuneOutcome outcome) {
    switch (outcome) {
        case PositionTuneOutcome::Tuned:
            return "tuned";
        case PositionTuneOutcome::NotMet:
            return "not met";
        case PositionTuneOutcome::Stopped:
            break;
    }
    return "stopped";
}

// The end of a tune that proved its gains: which gains the drive keeps, and with --store (which
// needs --apply, so only applied gains are stored) the store command's own lines and result.
void SayGainsLeftAndStore(Result& r, bool applied, bool store, CliIo& io) {
    r.lines << (applied ? QString("the drive keeps the new gains")
                        : QString("the drive has its starting gains back (--apply leaves the new "
                                  "ones)"));
    // Without the store command, `stored` in the JSON keeps the false that the caller has set.
    if (!store) return;
    // The store command's result is merged, not returned: the tune's own lines and JSON stay, and
    // only a failure replaces the exit code and the error text.
    const Result stored = StoreParameters(io);
    r.json["stored"] = stored.json["stored"];
    r.lines << stored.lines;
    if (stored.code != kExitOk) {
        r.code = stored.code;
        r.error = stored.error;
    }
}

// How a tune on the drive ended when it did not end as planned, the same for both loops: the
// drive left unsure of its gains (which it may hold is the problem's text), a signal, or a link
// failure. False when none of these: the report goes on.
bool EndedBadly(bool driveUnsure, bool linkFailed, const QString& problem, const char* interrupted,
                CliSeams& seams, Result& r) {
    // The order decides which cause is reported when several hold. Unsure gains come first,
    // because the user must hear of them even if a signal or a broken link led there; a signal
    // then comes before a link failure.
    if (driveUnsure) {
        seams.SayError(problem);
        ReportLinkFailure(nullptr, false);
        r.code = kExitLinkFailed;
        r.error = problem;
        return true;
    }
    if (Interrupted()) {
        r.code = InterruptedExitCode();
        r.error = interrupted;
        return true;
    }
    if (linkFailed) {
        ReportLinkFailure(nullptr, false);
        r.code = kExitLinkFailed;
        r.error = problem;
        return true;
    }
    return false;
}

// The position-loop tune: the encoder resolution and the gains in force read as the window reads
// them, the pulser runs (a line each), the proposal, and the drive left with the pulser stopped
// and the starting gains, or the best ones with --apply.
Result RunTunePosition(CommandRun& run) {
    const Plan& plan = run.plan;
    const bool json = run.invocation.json;
    CliIo& io = run.io;
    CliSeams& seams = run.seams;
    // Silent with `--json`, where the runs appear in the report's `runs` array instead.
    const auto say = [&](const QString& line) {
        if (json) return;
        io.ClearProgress();
        io.out << line << "\n";
        io.out.flush();
    };
    const int64_t startMs = NowMs();
    // Filled in the order of `regs`: 0 the resolution, 1 to 3 Kp, Ki and Kd. The code below picks
    // them by these indices.
    int words[4] = {};
    const uint16_t regs[4] = {Reg::EncoderResolution, Reg::PositionKp, Reg::PositionKi,
                              Reg::PositionKd};
    for (int i = 0; i < 4; ++i) {
        const auto reply = Exchange(ProgramLink(), kReadRegisters, regs[i], 1, kWindowAttempts);
        // A failed read can return at once: this function has only read from the drive so far, so
        // it has nothing to put back.
        if (!reply) return LinkFailed();
        words[i] = reply->Word();
    }
    // A drive that answers 0 is taken as 1, so the conversions below never work with a resolution
    // of 0.
    const float resolution = float(std::max(words[0], 1));
    TraceSettings().EncoderResolution = resolution;
    const auto& options = plan.options;
    // Speed and acceleration are turned into the drive's units with this drive's resolution, which
    // is why a speed that PlanTunePosition accepted can still be refused here. The refusal comes
    // before the tuner is started.
    const float velocity = ToPulserVelocity(float(Option(options, kPulserOptions[0])), resolution);
    const float acceleration =
        ToPulserAcceleration(float(Option(options, kPulserOptions[1])), resolution);
    // The drive's own ranges, known only with the encoder resolution read.
    if (!PulserVelocityAccepted(velocity))
        return Fail(kExitUsage, QString("--speed gives %1 (0.01 count a tick) at %2 counts a "
                                        "revolution; the drive takes above 0 up to 65535")
                                    .arg(velocity)
                                    .arg(resolution));
    if (!PulserAccelerationAccepted(acceleration))
        return Fail(kExitUsage, QString("--acceleration gives %1 (0.01 count a tick a tick) at %2 "
                                        "counts a revolution; the drive takes above 1 up to 65535")
                                    .arg(acceleration)
                                    .arg(resolution));

    PulserTuneRequest request;
    PositionTunerSettings& settings = request.settings;
    settings.start = {words[1], words[2], words[3]};
    settings.motion.velocity = std::round(velocity);
    settings.motion.acceleration = std::round(acceleration);
    settings.motion.distance = Option(options, kPulserOptions[2]);
    // The cast drops no fraction: PlanTunePosition let only whole converted intervals through. The
    // same holds for the repeat count below.
    settings.motion.dwellTicks = int(ToPulserInterval(float(Option(options, kPulserOptions[3]))));
    settings.motion.repeat = int(Option(options, kPulserOptions[4]));
    settings.traceTime = plan.traceTime;
    settings.budget = plan.maxSteps;
    settings.peakCurrent = plan.amps;
    request.cancelled = [] { return Interrupted(); };
    // `budget` is filled by `onBudget` and read by `onRun`, so "run 1 of N" shows the right N only
    // if the budget is announced before the first run.
    int budget = 0, traceTime = 0;
    request.onBudget = [&](int b, int t) {
        budget = b;
        traceTime = t;
        say(QString("budget: %1 pulser runs, trace time %2 ms, from %3")
                .arg(b)
                .arg(t * 100)
                .arg(GainsText(settings.start)));
    };
    QJsonArray runs;
    request.onRun = [&](const PositionTuneRun& r) {
        // Runs are numbered from 1 by the entries already in the array, so this must come before
        // the append.
        const int number = runs.size() + 1;
        QJsonObject entry = ScoreJson(r.score);
        entry["run"] = number;
        entry["role"] = QString::fromStdString(r.role);
        entry["gains"] = PositionGainsJson(r.gains);
        entry["error_record"] = r.trace.errorRecord;
        runs.append(entry);
        say(QString("run %1 of %2, %3: %4: %5")
                .arg(number)
                .arg(budget)
                .arg(QString::fromStdString(r.role), GainsText(r.gains), ScoreText(r.score)));
    };
    // The callbacks hold references to locals of this function, so those have to stay alive until
    // the tuner returns.
    const PulserTuneReport report = TunePositionLoopOnDrive(ProgramLink(), request, plan.apply);
    const PositionTuneResult& t = report.result;
    // Counted from before the first register read, so the time includes these reads.
    const double seconds = (NowMs() - startMs) / 1000.0;

    Result r;
    r.json["loop"] = "position";
    r.json["outcome"] = PositionOutcomeName(t.outcome);
    r.json["reason"] = t.reason == PositionStopReason::None
                           ? QJsonValue()
                           : QJsonValue(PositionStopReasonText(t.reason));
    r.json["message"] = QString::fromStdString(t.message);
    r.json["budget"] = t.budget;
    r.json["trace_time_ms"] = t.traceTime * 100;
    r.json["peak_current_limit_A"] = plan.amps > 0 ? QJsonValue(plan.amps) : QJsonValue();
    r.json["motion"] = QJsonObject{{"velocity", settings.motion.velocity},
                                   {"acceleration", settings.motion.acceleration},
                                   {"distance", settings.motion.distance},
                                   {"dwell_ticks", settings.motion.dwellTicks},
                                   {"repeat", settings.motion.repeat}};
    r.json["runs"] = runs;
    r.json["old"] = PositionGainsJson(t.oldGains);
    r.json["new"] = PositionGainsJson(t.newGains);
    // Scores are given only when the tune came to a verdict: at least two runs and no reason for
    // stopping. Otherwise baseline and best are null in the JSON and left out of the text.
    const bool judged = t.runsUsed >= 2 && t.reason == PositionStopReason::None;
    r.json["baseline"] = judged ? QJsonValue(ScoreJson(t.baseline)) : QJsonValue();
    r.json["best"] = judged ? QJsonValue(ScoreJson(t.best)) : QJsonValue();
    r.json["runs_per_candidate"] = t.repeats;
    r.json["scatter_percent"] = t.scatterPercent;
    r.json["runs_used"] = t.runsUsed;
    r.json["current_limited"] = t.currentLimited;
    r.json["time_taken_s"] = seconds;
    r.json["applied"] = report.applied;
    r.json["starting_gains_restored"] = report.startingGainsRestored;
    r.json["pulser_stopped"] = report.pulserStopped;
    // Stands unless SayGainsLeftAndStore runs the store command, so the early returns below report
    // false.
    r.json["stored"] = false;

    r.lines << QString::fromStdString(t.message);
    if (judged) {
        r.lines << "old gains: " + GainsText(t.oldGains) + "; " + ScoreText(t.baseline);
        // A judged tune that missed its goal shows its old gains and their score as text but no
        // new ones; the JSON has both.
        if (t.outcome == PositionTuneOutcome::Tuned)
            r.lines << "new gains: " + GainsText(t.newGains) + "; " + ScoreText(t.best);
    }
    r.lines << QString("runs used: %1 of %2 (%3 per candidate), time taken %4 s")
                   .arg(t.runsUsed)
                   .arg(t.budget)
                   .arg(t.repeats == 1 ? QString("1 run") : QString("%1 runs").arg(t.repeats))
                   .arg(seconds, 0, 'f', 2);

    // Either the new gains were applied or the starting ones were put back; with neither, the
    // drive's gains are unsure. The JSON and the lines are complete by now, so a bad end still
    // carries the whole report in `r`.
    if (EndedBadly(!report.applied && !report.startingGainsRestored,
                   t.reason == PositionStopReason::LinkFailed, report.problem,
                   "during the tune; the pulser stopped (register 9 = 0), the starting gains "
                   "written back",
                   seams, r))
        return r;
    // A problem that did not count as a bad end is still told, and the result stands.
    if (!report.problem.isEmpty()) seams.Say(report.problem);
    // Missed goals and stops for reasons other than the link or a signal end here, before any
    // storing, so `--store` has no effect on them.
    if (t.outcome != PositionTuneOutcome::Tuned) {
        r.lines << "the drive has its starting gains back: " + GainsText(t.oldGains);
        r.code = kExitNotMet;
        r.error = QString::fromStdString(t.message);
        return r;
    }
    SayGainsLeftAndStore(r, report.applied, plan.store, io);
    return r;
}
}  // namespace

// The current-loop tune: the amplitude the tuner's goals hold for (0.5 A and up) within what the
// window's step allows, an overshoot target the design can aim at, and the plan's 3 or 4 steps.
// The position-loop tune has its own options (PlanTunePosition).
void PlanTune(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    // With both words given, the current-loop branch takes over and refuses them, because its
    // positional list must be exactly `current`.
    if (args.contains("position") && !args.contains("current")) {
        PlanTunePosition(args, plan);
        return;
    }
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    if (!SplitOptions(args, {"--amps", "--overshoot", "--max-steps", "--csv"},
                      {"--apply", "--store"}, options, positional, error) ||
        positional != QStringList{"current"} || !options.count("--amps")) {
        plan.error = error.isEmpty() ? "tune expects current and --amps A, or position" : error;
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
    // Without the option, `plan.overshoot` keeps the value the Plan came with.
    if (options.count("--overshoot") &&
        (!ParseNumber(options["--overshoot"], plan.overshoot) || plan.overshoot < 0 ||
         plan.overshoot > kMaxTuneOvershoot)) {
        plan.error = QString("--overshoot is 0 to %1 (%, of the amplitude), not %2")
                         .arg(kMaxTuneOvershoot)
                         .arg(options["--overshoot"]);
        return;
    }
    uint32_t steps = 4;
    // ParseUnsigned gets the upper limit 4, and the second test holds the lower limit 3: `2` and
    // `5` are both refused.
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
    // Hands the run over before the CSV stream or anything else of the current loop is set up.
    if (run.plan.options.count("loop")) return RunTunePosition(run);
    const Plan& plan = run.plan;
    const bool json = run.invocation.json;
    CliIo& io = run.io;
    CliSeams& seams = run.seams;
    std::map<QString, QString> options = plan.options;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    // Works without `--csv` too: with an empty target Add does nothing and returns true.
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
    // Set by `onRun` when a trace cannot be written and read by `cancelled`: the tune is then
    // called off the way a signal calls it off, through the tuner, and not by a return in the
    // middle of a step test.
    bool csvFailed = false;
    request.cancelled = [&] { return csvFailed || Interrupted(); };
    int budget = 0;
    QJsonArray budgets;
    request.onBudget = [&](int steps) {
        // The budget may be announced more than once. The first call finds 0; a later one means a
        // fallback to P-only steps, replaces the N shown in "step 1 of N" and is added to
        // `budgets`.
        const bool first = budget == 0;
        budget = steps;
        budgets.append(steps);
        say(first ? QString("budget: %1 step tests at %2 A").arg(steps).arg(plan.amps)
                  : QString("the gains in force give no usable response: P-only steps from a low "
                            "Kp, budget now %1 step tests")
                        .arg(steps));
    };
    QJsonArray runs;
    // This parameter hides the outer CommandRun `run`, so the plan and the output are reached
    // through the references taken above.
    request.onRun = [&](const TuneRun& run) {
        const int number = runs.size() + 1;
        std::vector<float> response(run.outcome.amps.begin(), run.outcome.amps.end());
        // Written as each step is reported, under the same number as in the JSON, so rows and
        // `runs` entries can be matched.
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
    // Model figures are given only when known. Otherwise `model` is null and the fit, noise and
    // predicted keys are left out altogether, so a reader must check `model` first.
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
    // The verification run is found by its role text, which has to match the tuner's spelling:
    // with another word, `measured` would be null although the run took place.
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
    // Only a tuned outcome prints new gains, with the predicted and the measured response one
    // above the other for comparison.
    if (t.outcome == TuneOutcome::Tuned) {
        r.lines << QString("new gains: Kp %1, Ki %2").arg(t.newKp).arg(t.newKi)
                << "predicted: " + MetricsText(t.predicted)
                << "measured: " + MetricsText(t.measured);
    }
    // `budget` is the last one announced, so after a fallback to P-only steps the count is set
    // against the new budget.
    r.lines << QString("steps used: %1 of %2, time taken %3 s")
                   .arg(t.stepsUsed)
                   .arg(budget)
                   .arg(seconds, 0, 'f', 2);

    if (csvFailed) return Fail(kExitUsage);
    // The drive could not be left as it should be: which gains it may hold, and the link's code.
    if (EndedBadly(!report.applied && !report.startingGainsRestored,
                   t.reason == StopReason::LinkFailed, report.problem,
                   "during the tune; the starting gains written back, register 2 set back to 0",
                   seams, r))
        return r;
    if (!report.problem.isEmpty()) seams.Say(report.problem);
    if (t.outcome != TuneOutcome::Tuned) {
        r.lines << QString("the drive has its starting gains back: Kp %1, Ki %2")
                       .arg(t.oldKp)
                       .arg(t.oldKi);
        r.code = kExitNotMet;
        r.error = QString::fromStdString(t.message);
        // Needed on this path as well, since it returns before the common end below.
        MoveLinesOffStandardOutput(csvTarget, r.lines, io);
        return r;
    }
    SayGainsLeftAndStore(r, report.applied, plan.store, io);
    // Comes after the store command has added its own lines, so they leave standard output
    // together with the tune's.
    MoveLinesOffStandardOutput(csvTarget, r.lines, io);
    return r;
}
