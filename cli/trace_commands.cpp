/*
 * Plans and runs two commands that record from the drive: scope captures and the current loop's
 * step test. Planning turns arguments into a Plan or an error text and sends nothing; running
 * relies on the ranges checked there, talks to the drive and fills a Result with JSON and text
 * lines. A scope run puts the encoder resolution and trace time into the shared trace settings
 * before it captures, because the records are built from them. One capture is kept until the end,
 * several are written as they come. A step test leaves its mode before it looks at how the test
 * went.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <optional>

#include "analysis/trace_metrics.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/option_parsing.h"
#include "cli/progress_line.h"
#include "cli/trace_output.h"
#include "current_loop/current_loop_math.h"
#include "current_loop/step_test.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "scope/scope_link.h"
#include "scope/trace_capture.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

namespace {
constexpr int32_t kScopeTickMs = 50;  // the scope's Timer1: the next capture starts 50 ms later

// A value that Start's clamps would change is refused; a fraction is rounded as the window
// rounds it (ties to even) and the run says so.
bool CheckGain(const QString& name, const QString& text, double min, double& value, Plan& plan) {
    // The range is tested before rounding, so a value that would round into it is still refused:
    // with `min` 1, 0.6 is an error although it rounds to 1.
    if (!ParseNumber(text, value) || value < min || value > kMaxCurrentGain) {
        plan.error = QString("%1 is %2 to %3 (the current loop window's range), not %4")
                         .arg(name)
                         .arg(min)
                         .arg(kMaxCurrentGain)
                         .arg(text);
        return false;
    }
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. A whole number comes back
    // equal and adds no note.
    const double rounded = RoundHalfEven(value);
    if (rounded != value)
        plan.notes << QString("%1 %2 is sent as %3, rounded as the current loop window rounds it")
                          .arg(name, text)
                          .arg(rounded);
    value = rounded;
    return true;
}

struct ChannelRange {
    float min = 0, max = 0;
};
ChannelRange RangeOf(const std::vector<float>& v) {
    // An empty channel has no element to dereference, so it reports 0..0.
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return {*lo, *hi};
}
}  // namespace

// Sets `plan.traceTime` and `plan.count` only when their options are given; otherwise the values
// the Plan came with stay.
void PlanScope(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    if (!SplitOptions(args, {"--time", "--count", "--csv"}, {}, options, positional, error) ||
        !positional.isEmpty()) {
        plan.error = error.isEmpty() ? "scope takes no arguments besides its options" : error;
        return;
    }
    if (options.count("--time")) {
        // A copy is normalised, so `500`, `500ms` and `500MS` all compare as `500ms` and the
        // option keeps the text as typed.
        QString t = options["--time"].toLower();
        if (!t.endsWith("ms")) t += "ms";
        const auto item = std::find_if(std::begin(kTraceTimes), std::end(kTraceTimes),
                                       [&](const TraceTimeItem& i) { return t == i.text; });
        if (item == std::end(kTraceTimes)) {
            plan.error =
                "--time is one of the scope's trace times: 100ms..1000ms, 1200ms, 1500ms, "
                "2000ms, 2500ms, 3000ms";
            return;
        }
        plan.traceTime = item->value;
    }
    // The map is indexed only after count() has found the key, because operator[] would add an
    // empty entry.
    if (options.count("--count") &&
        (!ParseUnsigned(options["--count"], 100000, plan.count) || plan.count == 0))
        plan.error = "--count is a number of captures, 1 or more";
}

void PlanStep(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    // `--kp` and `--ki` come as a pair: count() is 0 or 1 for a map key, so the two differ exactly
    // when one of them is missing.
    if (!SplitOptions(args, {"--amps", "--kp", "--ki", "--csv"}, {}, options, positional, error) ||
        !positional.isEmpty() || !options.count("--amps") ||
        options.count("--kp") != options.count("--ki")) {
        plan.error =
            error.isEmpty() ? "step expects --amps A, and --kp N with --ki N or neither" : error;
        return;
    }
    // The step the window's clamps allow: 0 to 5 A, kept as typed (the drive gets counts).
    if (!ParseNumber(options["--amps"], plan.amps) || plan.amps < 0 || plan.amps > kMaxStepAmps) {
        plan.error =
            QString("--amps is 0 to %1 (A), not %2").arg(kMaxStepAmps).arg(options["--amps"]);
        return;
    }
    plan.gainsGiven = options.count("--kp") > 0;
    if (plan.gainsGiven) {
        // Kp is never 0 at Start; Ki may be.
        if (!CheckGain("--kp", options["--kp"], 1, plan.kp, plan)) return;
        if (!CheckGain("--ki", options["--ki"], 0, plan.ki, plan)) return;
    }
}

Result RunScope(CommandRun& run) {
    const Plan& plan = run.plan;
    const bool json = run.invocation.json;
    CliIo& io = run.io;
    std::map<QString, QString> options = plan.options;
    const int traceTime = plan.traceTime;
    const uint32_t count = plan.count;
    // Several captures are written as they arrive, one JSON or result line and the CSV rows of
    // each, so that a run that ends early keeps what it captured; one capture is written whole.
    const bool several = count > 1;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    // With one capture the stream gets an empty target and stays unused, since that capture's CSV
    // is saved whole after the loop.
    TraceCsvStream stream(several ? csvTarget : QString(), "capture", io);
    QTextStream& lines = CsvToStandardOutput(csvTarget) ? io.err : io.out;
    uint32_t n = 0;
    ProgressLine progress(io, "scope",
                          [&] { return QString("capture %1 of %2").arg(n).arg(count); });
    // The scope window's load, then its Start.
    const auto resolution = Exchange(ProgramLink(), kReadRegisters, Reg::EncoderResolution, 1,
                                     kWindowAttempts, kScopeExchange);
    if (!resolution) return LinkFailed();
    // A reference to the program-wide settings, not a copy: what is stored here is seen by later
    // readers of TraceSettings().
    SharedTraceSettings& shared = TraceSettings();
    shared.EncoderResolution = float(resolution->Word());
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceChannelSelect,
                  float(TraceChannelMaskValue), kWindowAttempts, kScopeExchange))
        return LinkFailed();
    shared.TraceTime = float(traceTime);
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceTime, shared.TraceTime, kWindowAttempts,
                  kScopeExchangeThenWait))
        return LinkFailed();

    const TraceUnits units = CurrentTraceUnits();
    // The trace time counts units of 100 ms, and half its number is the sample spacing in ms: 10
    // stands for 1000 ms with 5 ms between samples.
    const double sampleMs = shared.TraceTime * 0.5;
    Result r;
    QJsonArray captures;
    std::optional<TraceRecord> single;
    for (n = 1; n <= count; ++n) {
        // The pause stands between captures and not before the first: 3 captures wait twice, 100
        // ms in all.
        if (n > 1) Pause(kScopeTickMs);
        // Interrupted is handed in as the stop test. A capture it ends comes back as Stopped, kept
        // apart from Failed so that the run returns the signal's exit code and not the link's.
        const CapturedBlock block = CaptureTraceBlock(ProgramLink(), Interrupted);
        if (block.outcome == CaptureOutcome::Stopped)
            return Fail(
                InterruptedExitCode(),
                several ? QString("during capture %1 of %2; captures 1 to %3 written")
                              .arg(n)
                              .arg(count)
                              .arg(n - 1)
                        : QString("during capture %1 of %2; no file written").arg(n).arg(count));
        if (block.outcome == CaptureOutcome::Failed) return LinkFailed();
        // All three channels are dereferenced below without a test, so the default channel
        // selection passed here has to yield each of them.
        const ScopeTrace trace =
            DecodeScopeTrace(block.values, TraceChannels{}, kScopeChannels, kScopeSamples, units);
        const std::vector<float>& error = *trace.followingError;
        const std::vector<float>& velocity = *trace.velocity;
        const std::vector<float>& current = *trace.current;
        QJsonObject capture{{"capture", int(n)}};
        QStringList summary;
        const auto channel = [&](const char* key, const char* label, const char* unit,
                                 const std::vector<float>& values) {
            const ChannelRange range = RangeOf(values);
            QJsonArray samples;
            for (float v : values) samples.append(JsonNumber(v));
            capture[key] = QJsonObject{{"unit", unit},
                                       {"min", JsonNumber(range.min)},
                                       {"max", JsonNumber(range.max)},
                                       {"samples", samples}};
            summary << QString("%1 %2..%3 %4").arg(label).arg(range.min).arg(range.max).arg(unit);
        };
        channel("following_error", "following error", "pulses", error);
        channel("velocity", "velocity", "r/min", velocity);
        channel("current", "current", "mA", current);
        const QString line = QString("capture %1: %2").arg(n).arg(summary.join(", "));
        TraceRecord record = ScopeTraceRecord(error, velocity, current, kScopeSamples,
                                              shared.TraceTime, shared.EncoderResolution);
        // A lone capture goes into the final report, and its record is kept for the CSV written
        // after the loop. `record` is moved from here, so nothing after this branch may use it;
        // `continue` sees to that.
        if (!several) {
            captures.append(capture);
            r.lines << line;
            single = std::move(record);
            continue;
        }
        // The rows go first: a result line appears only for a capture whose rows, if asked for,
        // were written. The stream has already said why it failed, so only the exit code is added.
        if (!stream.Add(record, int(n))) return Fail(kExitUsage);
        io.ClearProgress();
        if (json)
            lines << QJsonDocument(capture).toJson(QJsonDocument::Compact) << "\n";
        else
            lines << line << "\n";
        lines.flush();
    }
    // `single` is set only for a run of one, so a streamed run skips this. The save function is
    // called for a file target alone; `-` goes straight to standard output.
    if (single && !csvTarget.isEmpty() &&
        !WriteTraceCsv(*single, csvTarget, io, [&](const QString& file, const QByteArray& bytes) {
            return SaveAtomically(file, bytes, run.seams);
        }))
        return Fail(kExitUsage);
    MoveLinesOffStandardOutput(csvTarget, r.lines, io);
    r.json["trace_time_ms"] = traceTime * 100;
    r.json["sample_ms"] = sampleMs;
    r.json["encoder_resolution"] = JsonNumber(shared.EncoderResolution);
    // The early ends have returned above, so here all `count` captures are done. Their samples
    // were printed as they came and are not repeated.
    if (several)
        r.json["captures_written"] = int(count);
    else
        r.json["captures"] = captures;
    return r;
}

// Takes the gains from the plan or the drive, clamps them, runs the step, leaves step test mode,
// and only then decides between failure, interruption and a report.
Result RunStep(CommandRun& run) {
    const Plan& plan = run.plan;
    CliIo& io = run.io;
    std::map<QString, QString> options = plan.options;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    const double amps = plan.amps;
    double kp = plan.kp, ki = plan.ki;
    if (!plan.gainsGiven) {
        // The gains the drive holds, as the current loop window reads them when it opens.
        const auto kpReply =
            Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
        if (!kpReply) return LinkFailed();
        const auto kiReply =
            Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
        if (!kiReply) return LinkFailed();
        kp = kpReply->Word();
        ki = kiReply->Word();
    }
    // The window's clamps at Start: Kp never 0, Ki may be 0, the step at most 5 A.
    const float currentKp = ClampGainOnEnter(kp);
    // The clamps apply to gains read from the drive too. The clamped values are the ones tested,
    // reported and put in the CSV, so they can differ from what the drive held.
    const float currentKi = ClampKiOnStart(ki);
    const float stepAmps = ClampStepAmps(amps);
    const auto samples =
        RunStepExchanges(ProgramLink(), {[&] { return currentKp; }, [&] { return currentKi; },
                                         [&] { return StepCountsOf(stepAmps); }, Interrupted});
    // Step test mode ends whatever happened, as closing the window ends it.
    const bool ended = EndStepTestMode(ProgramLink());
    // Comes before the other checks: if the mode could not be ended, the interruption text below,
    // which says register 2 is back to 0, would not hold.
    if (!ended) return LinkFailed();
    // A signal wins over the samples: one that arrives after the last sample still ends the run
    // here, with no CSV and no figures.
    if (Interrupted())
        return Fail(InterruptedExitCode(), "during the step test; register 2 set back to 0");
    if (!samples) return LinkFailed();
    std::vector<float> response;
    for (float counts : *samples) response.push_back(CountsToAmps(counts));
    const StepMetrics m = MeasureStep(response, stepAmps);
    if (!csvTarget.isEmpty() &&
        !WriteTraceCsv(StepTraceRecord(ProgramLink(), response, stepAmps, currentKp, currentKi),
                       csvTarget, io, [&](const QString& file, const QByteArray& bytes) {
                           return SaveAtomically(file, bytes, run.seams);
                       }))
        return Fail(kExitUsage);
    Result r;
    QJsonArray list;
    for (float a : response) list.append(JsonNumber(a));
    r.json["kp"] = JsonNumber(currentKp);
    r.json["ki"] = JsonNumber(currentKi);
    r.json["amps"] = JsonNumber(stepAmps);
    // The same figures as the Metrics window; a null (JSON) or a sentence where there is none.
    // They come from single-precision samples and are given at that precision.
    auto optional = [](const auto& value) {
        // Tests whether a value is held, not whether it differs from 0: an overshoot of 0 is given
        // as 0, and null means there is none to give.
        return value ? QJsonValue(JsonNumber(float(*value))) : QJsonValue();
    };
    r.json["final"] = JsonNumber(float(m.finalValue));
    r.json["peak"] = JsonNumber(float(m.peak));
    r.json["peak_sample"] = m.peakSample;
    r.json["overshoot_percent"] = optional(m.overshootPercent);
    r.json["rise_samples"] = optional(m.riseSamples);
    r.json["settling_5_percent_samples"] = optional(m.settle5Samples);
    r.json["settling_2_percent_samples"] = optional(m.settle2Samples);
    r.json["steady_state_error_A"] = JsonNumber(float(m.steadyStateError));
    r.json["steady_state_error_percent"] = optional(m.steadyStateErrorPercent);
    r.json["samples"] = list;
    auto number = [](const auto& value, int decimals, const QString& unit, const QString& none) {
        // With 1 decimal and the unit ` %`, 12.34 reads `12.3 %`; a missing value gives the `none`
        // text without a unit.
        return value ? QString::number(double(*value), 'f', decimals) + unit : none;
    };
    r.lines << QString("step %1 A with Kp %2, Ki %3").arg(stepAmps).arg(currentKp).arg(currentKi)
            << QString("final %1 A").arg(m.finalValue, 0, 'f', 4)
            << QString("peak %1 A at sample %2").arg(m.peak, 0, 'f', 4).arg(m.peakSample)
            << "overshoot " + number(m.overshootPercent, 1, " %", "-")
            << "rise 10-90 %: " + number(m.riseSamples, 2, " samples", "never reaches 90 %")
            << "settling 5 %: " + number(m.settle5Samples, 0, " samples", "never settles")
            << "settling 2 %: " + number(m.settle2Samples, 0, " samples", "never settles")
            << QString("steady-state error %1 A (%2)")
                   .arg(m.steadyStateError, 0, 'f', 4)
                   .arg(number(m.steadyStateErrorPercent, 1, " %", "-"));
    MoveLinesOffStandardOutput(csvTarget, r.lines, io);
    return r;
}
