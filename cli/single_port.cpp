#include "cli/single_port.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "analysis/trace_metrics.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "cli/trace_output.h"
#include "config/drive_transfer.h"
#include "config/file_commands.h"
#include "config/parameter_file.h"
#include "config/parameter_set.h"
#include "current_loop/current_loop_math.h"
#include "current_loop/step_test.h"
#include "error_trace/error_history.h"
#include "link/exchange.h"
#include "link/link_report.h"
#include "link/presence.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "scope/scope_link.h"
#include "scope/trace_capture.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"
#include "shell/status.h"
#include "sim/simulated_port.h"

namespace {
const QString kPortSettings = QStringLiteral("38400,n,8,2");
constexpr int kMaxReadCount = 1635;   // the longest read whose wait fits the link's 16 bits
constexpr int32_t kScopeTickMs = 50;  // the scope's Timer1: the next capture starts 50 ms later

// What the link and the config code tell the user goes to standard error, and link failures are
// counted so that a command knows why it ended.
class CliSeams final : public LinkReporter {
  public:
    explicit CliSeams(CliIo& io) : io_(io) {
        SetLinkReporter(this);
        SetMessageSink([this](const RecordedMessage& m) {
            Say(m.text);
            return m.buttons == MessageButtons::YesNo || m.buttons == MessageButtons::YesNoCancel
                       ? MessageAnswer::Yes
                       : MessageAnswer::Ok;
        });
    }
    ~CliSeams() override {
        SetLinkReporter(nullptr);
        SetMessageSink({});
    }
    void LinkFailed(QWidget*, bool, const QString& details) override {
        ++linkFailures;
        Say(details.isEmpty() ? QString(kCommunicationErrorText)
                              : QString("%1 (%2)").arg(kCommunicationErrorText, details));
        LinkIdle = kTrue;
        SetStatusText(kStatusReady);
    }
    void CommunicationError() override { Say(kCommunicationErrorText); }
    void Say(const QString& text) {
        io_.ClearProgress();
        io_.err << text << Qt::endl;
    }

    int linkFailures = 0;

  private:
    CliIo& io_;
};

struct Result {
    int code = kExitOk;
    QJsonObject json;
    QStringList lines;  // what standard output shows without --json
};

Result Fail(int code) { return Result{code, {}, {}}; }

// "COM3" (any case) gives 3; anything else is a device.
int ComNumber(const QString& port) {
    static const QRegularExpression com("^[Cc][Oo][Mm]([0-9]+)$");
    const auto m = com.match(port);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString Hex4(uint32_t value) {
    return QString("0x%1").arg(value, 4, 16, QChar('0')).toUpper().replace("0X", "0x");
}

bool ParseUnsigned(const QString& text, uint32_t max, uint32_t& value) {
    bool ok = false;
    const uint v = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                              : text.toUInt(&ok, 10);
    if (!ok || v > max) return false;
    value = v;
    return true;
}

bool ParseNumber(const QString& text, double& value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// A command's options of the form --name VALUE; flags are listed in `flags`. False with `error`
// on an unknown option or a missing value.
bool SplitOptions(const QStringList& args, const QStringList& valued, const QStringList& flags,
                  std::map<QString, QString>& options, QStringList& positional, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith("--")) {
            positional << a;
            continue;
        }
        const int eq = a.indexOf('=');
        const QString name = eq < 0 ? a : a.left(eq);
        if (flags.contains(name) && eq < 0) {
            options[name] = "1";
        } else if (valued.contains(name)) {
            if (eq >= 0) {
                options[name] = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                options[name] = args[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

// A parameter file read whole, as Open and Reset read it; false when it cannot be read or does
// not hold a whole set (the file error has been said).
bool ReadSetFile(const QString& fileName, ParsedParameterFile& parsed, CliSeams& seams) {
    const LoadedParameterFile loaded = ReadParameterFileFrom(fileName);
    parsed = loaded.parsed;
    if (!loaded.ok) {
        seams.Say(loaded.problem);
        seams.Say(kFileErrorText);
    }
    return loaded.ok;
}

// False (said) when the files a command writes could not take its output: checked before the
// port is opened, so that a device or a FIFO given as the output costs no exchange.
bool CheckOutputFiles(const Invocation& inv, CliSeams& seams) {
    QStringList names;
    if (inv.command == "backup" && inv.args.size() == 1) names << inv.args[0];
    for (int i = 0; i < inv.args.size(); ++i) {
        // "-" for --csv is standard output, never a file.
        if (inv.args[i] == "--csv" && i + 1 < inv.args.size() && inv.args[i + 1] != "-")
            names << inv.args[i + 1];
        if (inv.args[i].startsWith("--csv=") && inv.args[i] != "--csv=-")
            names << inv.args[i].mid(6);
    }
    for (const QString& name : names) {
        QString reason;
        if (!CheckWritableTarget(name, &reason)) {
            seams.Say(reason);
            seams.Say(kFileErrorText);
            return false;
        }
    }
    return true;
}

QString RegisterList(const std::vector<uint16_t>& registers) {
    QStringList list;
    for (uint16_t r : registers) list << QString::number(r);
    return list.join(", ");
}

// Writes `bytes` to `fileName` atomically; false (said) when it cannot.
bool SaveAtomically(const QString& fileName, const QByteArray& bytes, CliSeams& seams) {
    QString reason;
    if (!WriteFileAtomically(fileName, bytes, &reason)) {
        seams.Say(reason);
        seams.Say(kFileErrorText);
        return false;
    }
    return true;
}

// ---- the commands ----

Result Probe(const QString& port) {
    Result r;
    r.json["answers"] = true;
    r.lines << QString("%1: a drive answers").arg(port);
    return r;
}

Result Read(const QStringList& args, CliSeams& seams) {
    uint32_t reg = 0, count = 1;
    if (args.isEmpty() || args.size() > 2 || !ParseUnsigned(args[0], 65535, reg) ||
        (args.size() == 2 && (!ParseUnsigned(args[1], kMaxReadCount, count) || count == 0))) {
        seams.Say(QString("read expects REG (0..65535) and an optional COUNT (1..%1)")
                      .arg(kMaxReadCount));
        return Fail(kExitUsage);
    }
    const auto reply = Exchange(kReadRegisters, float(reg), float(count), kWindowAttempts);
    if (!reply) {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    }
    Result r;
    QJsonArray registers;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = reply->frame[4 + 2 * i] * 256u + reply->frame[5 + 2 * i];
        registers.append(QJsonObject{{"register", int(reg + i)}, {"value", int(value)}});
        r.lines << QString("%1\t%2\t%3").arg(reg + i).arg(value).arg(Hex4(value));
    }
    r.json["registers"] = registers;
    return r;
}

Result Write(const QStringList& args, CliSeams& seams) {
    uint32_t reg = 0, value = 0;
    if (args.size() != 2 || !ParseUnsigned(args[0], 65535, reg) ||
        !ParseUnsigned(args[1], 65535, value)) {
        seams.Say("write expects REG and VALUE, both 0..65535");
        return Fail(kExitUsage);
    }
    if (!Exchange(kWriteRegister, float(reg), float(value), kWindowAttempts)) {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    }
    Result r;
    r.json["register"] = int(reg);
    r.json["value"] = int(value);
    r.lines << QString("%1 = %2 (%3)").arg(reg).arg(value).arg(Hex4(value));
    return r;
}

QJsonArray SetAsJson(const std::array<float, kParameterCount>& values) {
    QJsonArray list;
    for (int e = 0; e < kParameterCount; ++e)
        list.append(QJsonObject{{"register", kParameterRegisters[e]},
                                {"index", IndexList[e]},
                                {"value", double(values[e])}});
    return list;
}

Result Backup(const QStringList& args, CliIo& io, CliSeams& seams) {
    if (args.size() != 1) {
        seams.Say("backup expects one FILE");
        return Fail(kExitUsage);
    }
    const QString fileName = args[0];
    bool written = false;
    {
        ProgressLine progress(io, "backup");
        // The set is read whole before the file is replaced, atomically (File > Save's writer).
        written = WriteParameterFile(fileName);
    }
    if (!written) return Fail(seams.linkFailures > 0 ? kExitLinkFailed : kExitUsage);
    Result r;
    r.json["file"] = fileName;
    r.json["parameters"] = SetAsJson(WorkingSet);
    r.lines << QString("%1 parameters saved to %2").arg(kParameterCount).arg(fileName);
    return r;
}

// The set of `outcome`'s writes, said and as JSON; the exit code it gives.
int SayWrites(const SetWriteOutcome& outcome, const char* what, CliSeams& seams, Result& r) {
    QJsonArray failed;
    for (uint16_t reg : outcome.failed) failed.append(reg);
    r.json["failed"] = failed;
    if (outcome.stopped) return kExitInterrupted;
    if (!outcome.failed.empty()) {
        seams.Say(QString("The writes to register(s) %1 failed; %2")
                      .arg(RegisterList(outcome.failed), what));
        return kExitLinkFailed;
    }
    return kExitOk;
}

Result Restore(const ParsedParameterFile& parsed, const QString& fileName, CliIo& io,
               CliSeams& seams) {
    // Into the set and the index texts, as File > Open reads a file.
    for (int e = 0; e < kParameterCount; ++e) {
        IndexList[e] = parsed.entries[e].indexText;
        WorkingSet[e] = parsed.entries[e].value;
    }
    Result r;
    r.json["file"] = fileName;
    SetWriteOutcome outcome;
    bool stored = false;
    {
        ProgressLine progress(io, "restore");
        outcome = WriteParameterValues(WorkingSet, WriteGaps::Between, Interrupted);
        r.code = SayWrites(outcome, "the store command was not sent.", seams, r);
        if (r.code == kExitOk) {
            stored = StoreToDrive(nullptr, Interrupted);
            if (!stored) r.code = Interrupted() ? kExitInterrupted : kExitLinkFailed;
        }
    }
    r.json["stored"] = stored;
    if (r.code == kExitOk)
        r.lines << QString("%1 parameters from %2 written and stored")
                       .arg(kParameterCount)
                       .arg(fileName);
    return r;
}

Result Reset(CliIo& io, CliSeams& seams) {
    Result r;
    r.json["file"] = DefaultParameterFilePath();
    SetWriteOutcome outcome;
    {
        ProgressLine progress(io, "reset");
        outcome = WriteFactorySet(StoreWhen::AllWritten, Interrupted);
    }
    const bool storeFailed = std::find(outcome.failed.begin(), outcome.failed.end(),
                                       Reg::StoreCommand) != outcome.failed.end();
    r.code = SayWrites(
        outcome,
        storeFailed ? "the store command did not get through." : "the store command was not sent.",
        seams, r);
    r.json["stored"] = r.code == kExitOk;
    if (r.code == kExitOk)
        r.lines << QString("%1 parameters from %2 written and stored")
                       .arg(kParameterCount)
                       .arg(DefaultParameterFilePath());
    return r;
}

Result Diff(const ParsedParameterFile& parsed, const QString& fileName) {
    if (!ReadParameterSet(nullptr)) return Fail(kExitLinkFailed);
    Result r;
    QJsonArray list;
    int differences = 0;
    r.lines << "register\tfile\tdrive";
    for (int e = 0; e < kParameterCount; ++e) {
        // The file's value as the drive would get it: rounded, ties to even.
        const int fileValue = RoundHalfEven(parsed.entries[e].value);
        const int driveValue = int(WorkingSet[e]);
        const bool same = fileValue == driveValue;
        differences += !same;
        list.append(QJsonObject{{"register", kParameterRegisters[e]},
                                {"file", fileValue},
                                {"drive", driveValue},
                                {"same", same}});
        r.lines << QString("%1\t%2\t%3%4")
                       .arg(kParameterRegisters[e])
                       .arg(fileValue)
                       .arg(driveValue)
                       .arg(same ? "" : "\tdiffers");
    }
    r.json["file"] = fileName;
    r.json["registers"] = list;
    r.json["differences"] = differences;
    r.lines << QString("%1 of %2 registers differ").arg(differences).arg(kParameterCount);
    r.code = differences ? kExitDifferent : kExitOk;
    return r;
}

Result Errors(const QStringList& args, CliSeams& seams) {
    const bool clearAll = args == QStringList{"--clear"};
    const bool clearCurrent = args == QStringList{"--clear-current"};
    if (!args.isEmpty() && !clearAll && !clearCurrent) {
        seams.Say("errors takes --clear or --clear-current, or nothing");
        return Fail(kExitUsage);
    }
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    if ((clearAll && !ClearErrorHistory(ErrorClear::WholeHistory)) ||
        (clearCurrent && !ClearErrorHistory(ErrorClear::CurrentError)))
        return failed();
    // After clearing the current error the window reads the history twice.
    auto records = ReadErrorHistory();
    if (records && clearCurrent) records = ReadErrorHistory();
    if (!records) return failed();
    Result r;
    QJsonArray list;
    for (int c = 0; c < kErrorRecords; ++c) {
        QStringList names;
        QJsonArray jsonNames;
        for (int row = 0; row < kErrorKinds; ++row) {
            if (!ErrorRecorded((*records)[c], row)) continue;
            names << kErrorKindCaptions[row];
            jsonNames.append(kErrorKindCaptions[row]);
        }
        list.append(
            QJsonObject{{"record", c}, {"value", int((*records)[c])}, {"errors", jsonNames}});
        r.lines << QString("%1\t%2").arg(c).arg(names.isEmpty() ? "-" : names.join(", "));
    }
    r.json["records"] = list;
    r.json["cleared"] = clearAll ? "all" : clearCurrent ? "current" : QJsonValue();
    return r;
}

struct ChannelRange {
    float min = 0, max = 0;
};
ChannelRange RangeOf(const std::vector<float>& v) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return {*lo, *hi};
}

Result Scope(const QStringList& args, bool json, CliIo& io, CliSeams& seams) {
    std::map<QString, QString> options;
    QStringList positional;
    QString error;
    if (!SplitOptions(args, {"--time", "--count", "--csv"}, {}, options, positional, error) ||
        !positional.isEmpty()) {
        seams.Say(error.isEmpty() ? "scope takes no arguments besides its options" : error);
        return Fail(kExitUsage);
    }
    int traceTime = 20;  // "2000ms", the scope's choice at load
    if (options.count("--time")) {
        QString t = options["--time"].toLower();
        if (!t.endsWith("ms")) t += "ms";
        const auto item = std::find_if(std::begin(kTraceTimes), std::end(kTraceTimes),
                                       [&](const TraceTimeItem& i) { return t == i.text; });
        if (item == std::end(kTraceTimes)) {
            seams.Say(
                "--time is one of the scope's trace times: 100ms..1000ms, 1200ms, 1500ms, "
                "2000ms, 2500ms, 3000ms");
            return Fail(kExitUsage);
        }
        traceTime = item->value;
    }
    uint32_t count = 1;
    if (options.count("--count") &&
        (!ParseUnsigned(options["--count"], 100000, count) || count == 0)) {
        seams.Say("--count is a number of captures, 1 or more");
        return Fail(kExitUsage);
    }
    // Several captures are written as they arrive, one JSON or result line and the CSV rows of
    // each, so that a run that ends early keeps what it captured; one capture is written whole.
    const bool several = count > 1;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    TraceCsvStream stream(several ? csvTarget : QString(), "capture", io);
    if (!CsvTargetAllowed(csvTarget, json, io) || !stream.Check()) return Fail(kExitUsage);
    QTextStream& lines = CsvToStandardOutput(csvTarget) ? io.err : io.out;
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    uint32_t n = 0;
    ProgressLine progress(io, "scope",
                          [&] { return QString("capture %1 of %2").arg(n).arg(count); });
    // The scope window's load, then its Start.
    const auto resolution =
        Exchange(kReadRegisters, Reg::EncoderResolution, 1, kWindowAttempts, kScopeExchange);
    if (!resolution) return failed();
    EncoderResolution = float(resolution->Word());
    TraceChannelMask = TraceChannelMaskValue;
    if (!Exchange(kWriteRegister, Reg::TraceChannelSelect, float(TraceChannelMask), kWindowAttempts,
                  kScopeExchange))
        return failed();
    TraceTime = float(traceTime);
    if (!Exchange(kWriteRegister, Reg::TraceTime, TraceTime, kWindowAttempts,
                  kScopeExchangeThenWait))
        return failed();

    const TraceUnits units{EncoderResolution, TraceTime};
    const double sampleMs = TraceTime * 0.5;
    Result r;
    QJsonArray captures;
    std::optional<TraceRecord> single;
    for (n = 1; n <= count; ++n) {
        if (n > 1) Pause(kScopeTickMs);
        const CapturedBlock block = CaptureTraceBlock(Interrupted);
        if (block.outcome == CaptureOutcome::Stopped) return Fail(kExitInterrupted);
        if (block.outcome == CaptureOutcome::Failed) return failed();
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
            for (float v : values) samples.append(double(v));
            capture[key] = QJsonObject{{"unit", unit},
                                       {"min", double(range.min)},
                                       {"max", double(range.max)},
                                       {"samples", samples}};
            summary << QString("%1 %2..%3 %4").arg(label).arg(range.min).arg(range.max).arg(unit);
        };
        channel("following_error", "following error", "pulses", error);
        channel("velocity", "velocity", "r/min", velocity);
        channel("current", "current", "mA", current);
        const QString line = QString("capture %1: %2").arg(n).arg(summary.join(", "));
        TraceRecord record =
            ScopeTraceRecord(error, velocity, current, kScopeSamples, TraceTime, EncoderResolution);
        if (!several) {
            captures.append(capture);
            r.lines << line;
            single = std::move(record);
            continue;
        }
        if (!stream.Add(record, int(n))) return Fail(kExitUsage);
        io.ClearProgress();
        if (json)
            lines << QJsonDocument(capture).toJson(QJsonDocument::Compact) << "\n";
        else
            lines << line << "\n";
        lines.flush();
    }
    if (single && !csvTarget.isEmpty() &&
        !WriteTraceCsv(*single, csvTarget, io, [&](const QString& file, const QByteArray& bytes) {
            return SaveAtomically(file, bytes, seams);
        }))
        return Fail(kExitUsage);
    MoveLinesOffStandardOutput(csvTarget, r.lines, io);
    r.json["trace_time_ms"] = traceTime * 100;
    r.json["sample_ms"] = sampleMs;
    r.json["encoder_resolution"] = double(EncoderResolution);
    if (several)
        r.json["captures_written"] = int(count);
    else
        r.json["captures"] = captures;
    return r;
}

Result Step(const QStringList& args, bool json, CliIo& io, CliSeams& seams) {
    std::map<QString, QString> options;
    QStringList positional;
    QString error;
    double amps = 0, kp = 0, ki = 0;
    if (!SplitOptions(args, {"--amps", "--kp", "--ki", "--csv"}, {}, options, positional, error) ||
        !positional.isEmpty() || !options.count("--amps") ||
        !ParseNumber(options["--amps"], amps) || options.count("--kp") != options.count("--ki") ||
        (options.count("--kp") &&
         (!ParseNumber(options["--kp"], kp) || !ParseNumber(options["--ki"], ki)))) {
        seams.Say(error.isEmpty() ? "step expects --amps A, and --kp N with --ki N or neither"
                                  : error);
        return Fail(kExitUsage);
    }
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    if (!CsvTargetAllowed(csvTarget, json, io)) return Fail(kExitUsage);
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    if (!options.count("--kp")) {
        // The gains the drive holds, as the current loop window reads them when it opens.
        const auto kpReply = Exchange(kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
        if (!kpReply) return failed();
        const auto kiReply = Exchange(kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
        if (!kiReply) return failed();
        kp = kpReply->Word();
        ki = kiReply->Word();
    }
    // The window's clamps at Start: Kp never 0, Ki may be 0, the step at most 5 A.
    const float currentKp = ClampGainOnEnter(kp);
    const float currentKi = ClampKiOnStart(ki);
    const float stepAmps = ClampStepAmps(amps);
    const auto samples = RunStepExchanges({[&] { return currentKp; }, [&] { return currentKi; },
                                           [&] { return StepCountsOf(stepAmps); }, Interrupted});
    // Step test mode ends whatever happened, as closing the window ends it.
    const bool ended = EndStepTestMode();
    if (!ended) return failed();
    if (Interrupted()) return Fail(kExitInterrupted);
    if (!samples) return failed();
    std::vector<float> response;
    for (float counts : *samples) response.push_back(CountsToAmps(counts));
    const StepMetrics m = MeasureStep(response, stepAmps);
    if (!csvTarget.isEmpty() &&
        !WriteTraceCsv(StepTraceRecord(response, stepAmps, currentKp, currentKi), csvTarget, io,
                       [&](const QString& file, const QByteArray& bytes) {
                           return SaveAtomically(file, bytes, seams);
                       }))
        return Fail(kExitUsage);
    Result r;
    QJsonArray list;
    for (float a : response) list.append(double(a));
    r.json["kp"] = double(currentKp);
    r.json["ki"] = double(currentKi);
    r.json["amps"] = double(stepAmps);
    // The same figures as the Metrics window; a null (JSON) or a sentence where there is none.
    auto optional = [](const auto& value) {
        return value ? QJsonValue(double(*value)) : QJsonValue();
    };
    r.json["final"] = m.finalValue;
    r.json["peak"] = m.peak;
    r.json["peak_sample"] = m.peakSample;
    r.json["overshoot_percent"] = optional(m.overshootPercent);
    r.json["rise_samples"] = optional(m.riseSamples);
    r.json["settling_5_percent_samples"] = optional(m.settle5Samples);
    r.json["settling_2_percent_samples"] = optional(m.settle2Samples);
    r.json["steady_state_error_A"] = m.steadyStateError;
    r.json["steady_state_error_percent"] = optional(m.steadyStateErrorPercent);
    r.json["samples"] = list;
    auto number = [](const auto& value, int decimals, const QString& unit, const QString& none) {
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

Result ListPorts(const QStringList& ports) {
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    for (const QString& port : ports)
        if (const auto m = assigned.match(port); m.hasMatch())
            Ports().Assign(m.captured(1).toInt(), m.captured(2));
    Ports().FillFromSystem();
    std::map<QString, QString> descriptions;
    for (const auto& info : QSerialPortInfo::availablePorts())
        descriptions[info.systemLocation()] = info.description();
    Result r;
    QJsonArray list;
    for (int n = 1; n <= PortDirectory::kPorts; ++n) {
        const PortEntry& e = Ports().Entry(n);
        if (e.device.isEmpty() && !e.make) continue;
        const QString description = e.make                         ? e.description
                                    : descriptions.count(e.device) ? descriptions[e.device]
                                                                   : "";
        list.append(QJsonObject{
            {"com", QString("COM%1").arg(n)}, {"device", e.device}, {"description", description}});
        r.lines << QString("COM%1\t%2\t%3").arg(n).arg(e.make ? "-" : e.device, description);
    }
    if (list.isEmpty()) r.lines << "no serial ports (pseudo-terminals are given with --port)";
    r.json["ports"] = list;
    return r;
}

// Opens `port` as COMn of the windows; false with the code to exit with.
bool OpenPort(const Invocation& inv, const QString& port, CliSeams& seams, int& code) {
    int number = ComNumber(port);
    if (port.contains(QRegularExpression("^[Cc][Oo][Mm]")) && (number < 1 || number > 12)) {
        seams.Say(QString("%1: the ports are COM1 to COM12").arg(port));
        code = kExitUsage;
        return false;
    }
    // "3=/dev/ttyUSB0", as the windows take it: COM3 opens that device.
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    if (const auto m = assigned.match(port); m.hasMatch()) {
        number = m.captured(1).toInt();
        if (number < 1 || number > PortDirectory::kPorts) {
            seams.Say(QString("%1: the ports are COM1 to COM12").arg(port));
            code = kExitUsage;
            return false;
        }
        Ports().Assign(number, m.captured(2));
    } else if (number == 0) {
        // A device of its own: the first number nothing stands behind, as --port N=DEVICE of
        // the windows would give it one.
        number = PortDirectory::kPorts;
        for (int n = 1; n <= PortDirectory::kPorts; ++n) {
            const PortEntry& e = Ports().Entry(n);
            if (e.device == port || (e.device.isEmpty() && !e.make)) {
                number = n;
                break;
            }
        }
        Ports().Assign(number, port);
    } else if (!(inv.simulate && number == 1)) {
        Ports().FillFromSystem();
    }
    auto& comm = MSComm1();
    comm.CommPort = number;
    comm.Settings = kPortSettings;
    QString reason;
    if (!comm.Open(&reason)) {
        seams.Say(QString("%1 could not be opened: %2").arg(port, reason));
        code = kExitPortFailed;
        return false;
    }
    BaudFactor = int16_t(RoundHalfEven(BaudFromSettings(kPortSettings)) / 1000);
    return true;
}
}  // namespace

QString PortFileName(const QString& port) { return QFileInfo(port).fileName(); }

int RunOnOnePort(const Invocation& inv, CliIo& io) {
    CliSeams seams(io);
    // What the main window's load sets for the windows: the index texts of the parameter file
    // and the trace model's start values.
    ResetParameterSetState();
    ResetTraceState();
    const QString port = inv.ports.isEmpty() ? QStringLiteral("COM1") : inv.ports.first();
    SetFastLink(inv.fastLink);
    if (inv.simulate)
        Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });

    Result result;
    if (inv.command == "ports") {
        result = ListPorts(inv.ports);
    } else {
        // Files first: a bad file costs no exchange with the drive.
        ParsedParameterFile parsed;
        const bool needsFile = inv.command == "restore" || inv.command == "diff";
        if (needsFile && inv.args.size() != 1) {
            seams.Say(QString("%1 expects one FILE").arg(inv.command));
            return kExitUsage;
        }
        if (needsFile && !ReadSetFile(inv.args[0], parsed, seams)) return kExitUsage;
        if (!CheckOutputFiles(inv, seams)) return kExitUsage;
        if (inv.command == "reset") {
            if (!inv.args.isEmpty()) {
                seams.Say("reset takes no arguments");
                return kExitUsage;
            }
            if (!ReadSetFile(DefaultParameterFilePath(), parsed, seams)) return kExitUsage;
            for (int e = 0; e < kParameterCount; ++e) {
                IndexList[e] = parsed.entries[e].indexText;
                FactorySet[e] = parsed.entries[e].value;
            }
        }

        int code = kExitOk;
        if (!OpenPort(inv, port, seams, code)) return code;
        if (!DriveAnswers()) {
            ReportLinkFailure(nullptr, false);
            result = Fail(kExitLinkFailed);
        } else if (inv.command == "probe") {
            result = Probe(port);
        } else if (inv.command == "read") {
            result = Read(inv.args, seams);
        } else if (inv.command == "write") {
            result = Write(inv.args, seams);
        } else if (inv.command == "backup") {
            result = Backup(inv.args, io, seams);
        } else if (inv.command == "restore") {
            result = Restore(parsed, inv.args[0], io, seams);
        } else if (inv.command == "reset") {
            result = Reset(io, seams);
        } else if (inv.command == "diff") {
            result = Diff(parsed, inv.args[0]);
        } else if (inv.command == "errors") {
            result = Errors(inv.args, seams);
        } else if (inv.command == "scope") {
            result = Scope(inv.args, inv.json, io, seams);
        } else if (inv.command == "step") {
            result = Step(inv.args, inv.json, io, seams);
        }
        MSComm1().Close();
    }
    if (inv.json) {
        result.json["command"] = inv.command;
        result.json["port"] = port;
        result.json["exit"] = result.code;
        io.out << QJsonDocument(result.json).toJson(QJsonDocument::Compact) << "\n";
    } else {
        for (const QString& line : result.lines) io.out << line << "\n";
    }
    io.out.flush();
    return result.code;
}
