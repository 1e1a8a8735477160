#include "cli/single_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "analysis/trace_metrics.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "cli/trace_output.h"
#include "config/drive_transfer.h"
#include "config/file_commands.h"
#include "config/parameter_file.h"
#include "config/parameter_set.h"
#include "current_loop/current_loop_math.h"
#include "current_loop/drive_tuning.h"
#include "current_loop/step_test.h"
#include "error_trace/error_history.h"
#include "link/exchange.h"
#include "link/link_report.h"
#include "link/port_opening.h"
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
#include "sim/winding.h"

namespace {
const QString kPortSettings = QStringLiteral("38400,n,8,2");
// The largest overshoot target a tune takes, %: the design's robustness check already allows 30.
constexpr double kMaxTuneOvershoot = 20;
constexpr int kMaxReadCount = 1635;   // the longest read whose wait fits the link's 16 bits
constexpr int32_t kScopeTickMs = 50;  // the scope's Timer1: the next capture starts 50 ms later

// What the link and the config code tell the user goes to standard error. A failed attempt that
// a retry may still mend is not a failure on a terminal: the communication error is said once,
// when the command gives up, with what the windows' Show Details gives (the port, what was asked
// and what went wrong).
class CliSeams final : public LinkReporter {
  public:
    CliSeams(CliIo& io, bool verbose) : io_(io), verbose_(verbose) {
        SetLinkReporter(this);
        SetMessageSink([this](const RecordedMessage& m) {
            if (m.icon == MessageIcon::Error || m.icon == MessageIcon::Warning)
                SayError(m.text);
            else
                Say(m.text);
            return m.buttons == MessageButtons::YesNo || m.buttons == MessageButtons::YesNoCancel
                       ? MessageAnswer::Yes
                       : MessageAnswer::Ok;
        });
        ObserveRequests(ProgramLink(), [this](uint8_t function, uint16_t reg, uint16_t value) {
            OnRequest(function, reg, value);
        });
    }
    ~CliSeams() override {
        ObserveRequests(ProgramLink(), nullptr);
        SetLinkReporter(nullptr);
        SetMessageSink({});
    }
    void LinkFailed(QWidget*, bool, const QString& details) override {
        SayLinkFailure(details);
        ProgramLink().LinkIdle = kTrue;
        SetStatusText(kStatusReady);
    }
    // Inside an exchange: a garbled reply, which the next attempt may mend. Outside one: a
    // checked write gave up; the command says which registers were not written once it ends.
    void CommunicationError() override {
        if (LinkInExchange(ProgramLink()))
            garbled_ = true;
        else
            gaveUp_ = Details();
    }
    void TransferDone(const QString& text) override { Say(text); }
    void Say(const QString& text) {
        said_ << text;
        io_.ClearProgress();
        io_.err << text << Qt::endl;
    }
    // Everything said so far.
    const QStringList& Said() const { return said_; }
    // A message that explains why the command failed (also the JSON "error").
    void SayError(const QString& text) {
        errors << text;
        Say(text);
    }
    // The communication error, once per run, with what went wrong.
    void SayLinkFailure(const QString& details = {}) {
        ++linkFailures;
        if (linkFailureSaid_) return;
        linkFailureSaid_ = true;
        QString what = gaveUp_.isEmpty() ? Details() : gaveUp_;
        if (!details.isEmpty()) what = details + "; " + what;
        SayError(QString("%1 (%2)").arg(kCommunicationErrorText, what));
    }
    bool LinkFailureSaid() const { return linkFailureSaid_; }

    int linkFailures = 0;
    QStringList errors;

  private:
    // Each request: a repeat of the one before after it failed is a retry.
    void OnRequest(uint8_t function, uint16_t reg, uint16_t value) {
        const uint64_t failed = LinkCounters(ProgramLink()).failedReplies;
        const bool lastFailed = failed != failedSeen_;
        failedSeen_ = failed;
        const bool repeat = function == function_ && reg == reg_ && value == value_;
        if (lastFailed && repeat) {
            ++attempts_;
            if (verbose_) Say(QString("retrying register %1").arg(reg));
        } else {
            attempts_ = 1;
        }
        function_ = function;
        reg_ = reg;
        value_ = value;
        garbled_ = false;
    }
    // The last exchange as Show Details gives it: "COM1 (/dev/pts/4): reading register 19: no
    // reply after 12 attempts".
    QString Details() const {
        const SerialPort& port = ProgramLink().MSComm1;
        QString fault;
        if (port.DeviceGone())
            fault = "the device is gone (unplugged, or its other end closed)";
        else if (garbled_)
            fault = "the reply was garbled (wrong address or check sum)";
        else if (ProgramLink().LinkErrorCount >= 12)
            fault = "no reply";
        else
            fault = "an incomplete or wrong reply";
        if (function_ == 0) return QString("%1: %2").arg(port.DeviceName(), fault);
        return QString("%1: %2 register %3: %4 after %5 attempt%6")
            .arg(port.DeviceName(), function_ == kWriteRegister ? "writing" : "reading")
            .arg(reg_)
            .arg(fault)
            .arg(attempts_)
            .arg(attempts_ == 1 ? "" : "s");
    }

    CliIo& io_;
    QStringList said_;
    bool verbose_ = false;
    bool linkFailureSaid_ = false;
    bool garbled_ = false;
    QString gaveUp_;
    uint64_t failedSeen_ = LinkCounters(ProgramLink()).failedReplies;
    uint8_t function_ = 0;
    uint16_t reg_ = 0, value_ = 0;
    int attempts_ = 0;
};

struct Result {
    int code = kExitOk;
    QJsonObject json;
    QStringList lines;  // what standard output shows without --json
    QString error;      // why it failed, when the messages said do not tell it
};

Result Fail(int code, const QString& error = {}) { return Result{code, {}, {}, error}; }

// A value at the precision of its source: a single-precision 2 A is 2, not 1.9999998807907104
// (its shortest text read back), and a double or an integer is written as it is.
template <typename T>
double JsonNumber(T value) {
    if constexpr (std::is_same_v<T, float>) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::strtod(std::string(text, end).c_str(), nullptr);
    } else {
        return double(value);
    }
}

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

// ---- checking a command before any port is opened ----

// A command's arguments checked, files read: what the run needs, or the usage error (exit 2).
struct Plan {
    QString error;  // empty when the command may run
    uint32_t reg = 0, count = 1, value = 0;
    QString file;
    ParsedParameterFile parsed;
    bool clearAll = false, clearCurrent = false;
    std::map<QString, QString> options;
    int traceTime = 20;  // "2000ms", the scope's choice at load
    double amps = 0, kp = 0, ki = 0;
    bool gainsGiven = false;
    double overshoot = 2;  // tune: the target, % of the amplitude
    int maxSteps = 4;      // tune: the plan's budget
    bool apply = false, store = false;
    QStringList notes;  // what the run says about rounded values
};

// A value that Start's clamps would change is refused; a fraction is rounded as the window
// rounds it (ties to even) and the run says so.
bool CheckGain(const QString& name, const QString& text, double min, double& value, Plan& plan) {
    if (!ParseNumber(text, value) || value < min || value > kMaxCurrentGain) {
        plan.error = QString("%1 is %2 to %3 (the current loop window's range), not %4")
                         .arg(name)
                         .arg(min)
                         .arg(kMaxCurrentGain)
                         .arg(text);
        return false;
    }
    const double rounded = RoundHalfEven(value);
    if (rounded != value)
        plan.notes << QString("%1 %2 is sent as %3, rounded as the current loop window rounds it")
                          .arg(name, text)
                          .arg(rounded);
    value = rounded;
    return true;
}

void PlanScope(const QStringList& args, Plan& plan) {
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
    if (!SplitOptions(args, {"--time", "--count", "--csv"}, {}, options, positional, error) ||
        !positional.isEmpty()) {
        plan.error = error.isEmpty() ? "scope takes no arguments besides its options" : error;
        return;
    }
    if (options.count("--time")) {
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
    if (options.count("--count") &&
        (!ParseUnsigned(options["--count"], 100000, plan.count) || plan.count == 0))
        plan.error = "--count is a number of captures, 1 or more";
}

void PlanStep(const QStringList& args, Plan& plan) {
    std::map<QString, QString>& options = plan.options;
    QStringList positional;
    QString error;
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

// The current-loop tune: the amplitude the tuner's goals hold for (0.5 A and up) within what the
// window's step allows, an overshoot target the design can aim at, and the plan's 3 or 4 steps.
void PlanTune(const QStringList& args, Plan& plan) {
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

// Checks `inv`'s command and reads the files it takes; nothing is sent.
Plan PlanCommand(const Invocation& inv, CliSeams& seams) {
    Plan plan;
    const QString& c = inv.command;
    const QStringList& args = inv.args;
    if (c == "probe" || c == "reset" || c == "store") {
        if (!args.isEmpty()) plan.error = c + " takes no arguments";
    } else if (c == "read") {
        if (args.isEmpty() || args.size() > 2 || !ParseUnsigned(args[0], 65535, plan.reg) ||
            (args.size() == 2 &&
             (!ParseUnsigned(args[1], kMaxReadCount, plan.count) || plan.count == 0)))
            plan.error = QString("read expects REG (0..65535) and an optional COUNT (1..%1)")
                             .arg(kMaxReadCount);
    } else if (c == "write") {
        if (args.size() != 2 || !ParseUnsigned(args[0], 65535, plan.reg) ||
            !ParseUnsigned(args[1], 65535, plan.value))
            plan.error = "write expects REG and VALUE, both 0..65535";
    } else if (c == "backup") {
        if (args.size() != 1 || args[0].isEmpty()) {
            plan.error = "backup expects one FILE";
        } else if (!QFileInfo(args[0]).absoluteDir().exists()) {
            plan.error = QString("%1: no such folder").arg(args[0]);
        } else {
            plan.file = args[0];
        }
    } else if (c == "restore" || c == "diff") {
        if (args.size() != 1) {
            plan.error = c + " expects one FILE";
        } else {
            plan.file = args[0];
            // A bad file costs no exchange with the drive; ReadSetFile has said why.
            if (!ReadSetFile(plan.file, plan.parsed, seams)) plan.error = " ";
        }
    } else if (c == "errors") {
        plan.clearAll = args == QStringList{"--clear"};
        plan.clearCurrent = args == QStringList{"--clear-current"};
        if (!args.isEmpty() && !plan.clearAll && !plan.clearCurrent)
            plan.error = "errors takes --clear or --clear-current, or nothing";
    } else if (c == "scope") {
        PlanScope(args, plan);
    } else if (c == "step") {
        PlanStep(args, plan);
    } else if (c == "tune") {
        PlanTune(args, plan);
    }
    if (plan.error.isEmpty() && !CheckOutputFiles(inv, seams)) plan.error = " ";
    // The output files themselves were checked above (regular files in folders that exist).
    if (plan.error.isEmpty() && plan.options.count("--csv"))
        plan.error = CsvTargetProblem(plan.options.at("--csv"), inv.json);
    if (c == "reset" && plan.error.isEmpty()) {
        plan.file = DefaultParameterFilePath();
        if (!ReadSetFile(plan.file, plan.parsed, seams)) plan.error = " ";
    }
    return plan;
}

// ---- the commands ----

Result Probe(const QString& port) {
    Result r;
    r.json["answers"] = true;
    r.lines << QString("%1: a drive answers").arg(port);
    return r;
}

Result Read(const Plan& plan) {
    const uint32_t reg = plan.reg, count = plan.count;
    const auto reply =
        Exchange(ProgramLink(), kReadRegisters, float(reg), float(count), kWindowAttempts);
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

Result Write(const Plan& plan) {
    const uint32_t reg = plan.reg, value = plan.value;
    if (!Exchange(ProgramLink(), kWriteRegister, float(reg), float(value), kWindowAttempts)) {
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
                                {"value", JsonNumber(values[e])}});
    return list;
}

Result Backup(const Plan& plan, CliIo& io, CliSeams& seams) {
    const QString fileName = plan.file;
    bool read = false;
    {
        ProgressLine progress(io, "backup");
        read = ReadParameterSet(ProgramLink(), nullptr);
    }
    if (!read) return Fail(kExitLinkFailed);
    // A signal during the reads: the set is not written, and an old file stays as it was.
    if (Interrupted()) return Fail(InterruptedExitCode(), "after the reads; no file written");
    // The set is read whole before the file is replaced, atomically (File > Save's format).
    if (!SaveAtomically(fileName, FormatParameterFile(IndexList, WorkingSet), seams))
        return Fail(kExitUsage);
    Result r;
    r.json["file"] = fileName;
    r.json["parameters"] = SetAsJson(WorkingSet);
    r.lines << QString("%1 parameters saved to %2").arg(kParameterCount).arg(fileName);
    return r;
}

// A series of writes that a signal may end before its next entry; counts the entries begun.
struct WriteStop {
    int begun = 0;
    std::function<bool()> Check() {
        return [this] {
            if (Interrupted()) return true;
            ++begun;
            return false;
        };
    }
};

// The set of `outcome`'s writes, said and as JSON; the exit code it gives.
int SayWrites(const SetWriteOutcome& outcome, const WriteStop& stop, const char* what,
              CliSeams& seams, Result& r) {
    QJsonArray failed;
    for (uint16_t reg : outcome.failed) failed.append(reg);
    r.json["failed"] = failed;
    if (outcome.stopped) {
        r.error = QString("after %1 of %2 writes; the store command was not sent")
                      .arg(stop.begun)
                      .arg(kParameterCount);
        return InterruptedExitCode();
    }
    if (!outcome.failed.empty()) {
        // One communication error for the whole series, however many registers it cost.
        seams.SayLinkFailure();
        seams.SayError(QString("The writes to register(s) %1 failed; %2")
                           .arg(RegisterList(outcome.failed), what));
        return kExitLinkFailed;
    }
    return kExitOk;
}

Result Restore(const Plan& plan, CliIo& io, CliSeams& seams) {
    // Into the set and the index texts, as File > Open reads a file.
    for (int e = 0; e < kParameterCount; ++e) {
        IndexList[e] = plan.parsed.entries[e].indexText;
        WorkingSet[e] = plan.parsed.entries[e].value;
    }
    Result r;
    r.json["file"] = plan.file;
    SetWriteOutcome outcome;
    WriteStop stop;
    bool stored = false;
    {
        ProgressLine progress(io, "restore");
        outcome = WriteParameterValues(ProgramLink(), WorkingSet, WriteGaps::Between, stop.Check());
        r.code = SayWrites(outcome, stop, "the store command was not sent.", seams, r);
        if (r.code == kExitOk) {
            stored = StoreToDrive(ProgramLink(), nullptr, Interrupted);
            if (!stored && Interrupted()) {
                r.code = InterruptedExitCode();
                r.error =
                    "during the store command, after all 14 writes; it may not have been "
                    "kept";
            } else if (!stored) {
                r.code = kExitLinkFailed;
            }
        }
    }
    r.json["stored"] = stored;
    if (r.code == kExitOk)
        r.lines << QString("%1 parameters from %2 written and stored")
                       .arg(kParameterCount)
                       .arg(plan.file);
    return r;
}

Result Reset(const Plan& plan, CliIo& io, CliSeams& seams) {
    for (int e = 0; e < kParameterCount; ++e) {
        IndexList[e] = plan.parsed.entries[e].indexText;
        FactorySet[e] = plan.parsed.entries[e].value;
    }
    Result r;
    r.json["file"] = plan.file;
    SetWriteOutcome outcome;
    WriteStop stop;
    {
        ProgressLine progress(io, "reset");
        outcome = WriteFactorySet(ProgramLink(), StoreWhen::AllWritten, stop.Check());
    }
    const bool storeFailed = std::find(outcome.failed.begin(), outcome.failed.end(),
                                       Reg::StoreCommand) != outcome.failed.end();
    r.code = SayWrites(
        outcome, stop,
        storeFailed ? "the store command did not get through." : "the store command was not sent.",
        seams, r);
    r.json["stored"] = r.code == kExitOk;
    if (r.code == kExitOk)
        r.lines << QString("%1 parameters from %2 written and stored")
                       .arg(kParameterCount)
                       .arg(plan.file);
    return r;
}

// The store command with the waits Download to Drive gives it.
Result Store(CliIo& io) {
    bool stored = false;
    {
        ProgressLine progress(io, "store");
        stored = StoreToDrive(ProgramLink(), nullptr, Interrupted);
    }
    Result r;
    r.json["stored"] = stored;
    if (stored) {
        r.lines << "the drive keeps its parameters";
    } else if (Interrupted()) {
        r.code = InterruptedExitCode();
        r.error = "during the store command; it may not have been kept";
    } else {
        r.code = kExitLinkFailed;
    }
    return r;
}

// Each entry as the windows label it.
const char* const kParameterLabels[kParameterCount] = {
    "Kp (current loop)",
    "Ki (current loop)",
    "Kp (position loop)",
    "Ki (position loop)",
    "Kd (position loop)",
    "drive parameter (no window)",
    "drive parameter (no window)",
    "drive parameter (no window)",
    "Motor Pole Pairs",
    "CAM Numerator",
    "CAM Denominator",
    "Following Error Limit",
    "Encoder Resolution (CPR)",
    "command input options",
};

QString LabelOf(int entry) {
    return QString("%1, register %2").arg(kParameterLabels[entry]).arg(kParameterRegisters[entry]);
}

Result Diff(const Plan& plan) {
    if (!ReadParameterSet(ProgramLink(), nullptr)) return Fail(kExitLinkFailed);
    Result r;
    QJsonArray list;
    QStringList differing;
    for (int e = 0; e < kParameterCount; ++e) {
        // The file's value as the drive would get it: rounded, ties to even.
        const int fileValue = RoundHalfEven(plan.parsed.entries[e].value);
        const int driveValue = int(WorkingSet[e]);
        const bool same = fileValue == driveValue;
        list.append(QJsonObject{{"register", kParameterRegisters[e]},
                                {"label", kParameterLabels[e]},
                                {"file", fileValue},
                                {"drive", driveValue},
                                {"same", same}});
        if (same) continue;
        differing << LabelOf(e);
        r.lines << QString("%1: drive %2, file %3").arg(LabelOf(e)).arg(driveValue).arg(fileValue);
    }
    r.json["file"] = plan.file;
    r.json["registers"] = list;
    r.json["differences"] = int(differing.size());
    r.json["differing"] = QJsonArray::fromStringList(differing);
    r.lines << QString("%1 of %2 registers differ").arg(differing.size()).arg(kParameterCount);
    r.code = differing.isEmpty() ? kExitOk : kExitDifferent;
    if (!differing.isEmpty()) r.error = r.lines.back();
    return r;
}

Result Errors(const Plan& plan) {
    const bool clearAll = plan.clearAll;
    const bool clearCurrent = plan.clearCurrent;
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

Result Scope(const Plan& plan, bool json, CliIo& io, CliSeams& seams) {
    std::map<QString, QString> options = plan.options;
    const int traceTime = plan.traceTime;
    const uint32_t count = plan.count;
    // Several captures are written as they arrive, one JSON or result line and the CSV rows of
    // each, so that a run that ends early keeps what it captured; one capture is written whole.
    const bool several = count > 1;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    TraceCsvStream stream(several ? csvTarget : QString(), "capture", io);
    QTextStream& lines = CsvToStandardOutput(csvTarget) ? io.err : io.out;
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    uint32_t n = 0;
    ProgressLine progress(io, "scope",
                          [&] { return QString("capture %1 of %2").arg(n).arg(count); });
    // The scope window's load, then its Start.
    const auto resolution = Exchange(ProgramLink(), kReadRegisters, Reg::EncoderResolution, 1,
                                     kWindowAttempts, kScopeExchange);
    if (!resolution) return failed();
    EncoderResolution = float(resolution->Word());
    TraceChannelMask = TraceChannelMaskValue;
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceChannelSelect, float(TraceChannelMask),
                  kWindowAttempts, kScopeExchange))
        return failed();
    TraceTime = float(traceTime);
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceTime, TraceTime, kWindowAttempts,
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
        if (block.outcome == CaptureOutcome::Stopped)
            return Fail(
                InterruptedExitCode(),
                several ? QString("during capture %1 of %2; captures 1 to %3 written")
                              .arg(n)
                              .arg(count)
                              .arg(n - 1)
                        : QString("during capture %1 of %2; no file written").arg(n).arg(count));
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
    r.json["encoder_resolution"] = JsonNumber(EncoderResolution);
    if (several)
        r.json["captures_written"] = int(count);
    else
        r.json["captures"] = captures;
    return r;
}

Result Step(const Plan& plan, CliIo& io, CliSeams& seams) {
    std::map<QString, QString> options = plan.options;
    const QString csvTarget = options.count("--csv") ? options["--csv"] : QString();
    const double amps = plan.amps;
    double kp = plan.kp, ki = plan.ki;
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    if (!plan.gainsGiven) {
        // The gains the drive holds, as the current loop window reads them when it opens.
        const auto kpReply =
            Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
        if (!kpReply) return failed();
        const auto kiReply =
            Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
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
    if (Interrupted())
        return Fail(InterruptedExitCode(), "during the step test; register 2 set back to 0");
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
    for (float a : response) list.append(JsonNumber(a));
    r.json["kp"] = JsonNumber(currentKp);
    r.json["ki"] = JsonNumber(currentKi);
    r.json["amps"] = JsonNumber(stepAmps);
    // The same figures as the Metrics window; a null (JSON) or a sentence where there is none.
    // They come from single-precision samples and are given at that precision.
    auto optional = [](const auto& value) {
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

// The current-loop tune: the gains in force read as the window reads them, the step tests of
// the plan (each a run, in the CSV numbered by a run column), the proposal, and the drive left
// with the starting gains, or the proven ones with --apply.
Result Tune(const Plan& plan, bool json, CliIo& io, CliSeams& seams) {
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
    const auto failed = [] {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    };
    const int64_t startMs = NowMs();
    // The gains in force, as the current loop window reads them when it opens.
    const auto kpReply =
        Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
    if (!kpReply) return failed();
    const auto kiReply =
        Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
    if (!kiReply) return failed();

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
        if (!stream.Add(StepTraceRecord(response, float(plan.amps), float(run.kp), float(run.ki)),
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
    const DriveTuneReport report = TuneCurrentLoopOnDrive(request, plan.apply);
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
        const Result stored = Store(io);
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

// The COM number `port` names, or 0 for a device of its own; false (said) when it names none.
bool CheckPortName(const QString& port, QString& error) {
    static const QRegularExpression com("^[Cc][Oo][Mm]");
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    const int number = ComNumber(port);
    const auto m = assigned.match(port);
    if ((port.contains(com) && (number < 1 || number > PortDirectory::kPorts)) ||
        (m.hasMatch() &&
         (m.captured(1).toInt() < 1 || m.captured(1).toInt() > PortDirectory::kPorts))) {
        error = QString("%1: the ports are COM1 to COM12").arg(port);
        return false;
    }
    if (port.isEmpty()) {
        error = "--port needs a device or COMn";
        return false;
    }
    return true;
}

// Opens `port` as COMn of the windows; false with the code to exit with.
bool OpenPort(const Invocation& inv, const QString& port, CliSeams& seams, int& code) {
    // "3=/dev/ttyUSB0" as the windows take it, a device of its own, or a COM number, whose
    // device the system's list gives.
    const int number = PortNumberForName(port);
    if (ComNumber(port) > 0 && !(inv.simulate && number == 1)) Ports().FillFromSystem();
    QString reason;
    if (!OpenLinkPort(ProgramLink(), number, kPortSettings, &reason)) {
        seams.SayError(QString("%1 could not be opened: %2").arg(port, reason));
        code = kExitPortFailed;
        return false;
    }
    return true;
}

// Runs the checked command on the open port.
Result RunCommand(const Invocation& inv, const Plan& plan, const QString& port, CliIo& io,
                  CliSeams& seams) {
    if (!DriveAnswers(ProgramLink())) {
        ReportLinkFailure(nullptr, false);
        return Fail(kExitLinkFailed);
    }
    const QString& c = inv.command;
    if (c == "probe") return Probe(port);
    if (c == "read") return Read(plan);
    if (c == "write") return Write(plan);
    if (c == "backup") return Backup(plan, io, seams);
    if (c == "restore") return Restore(plan, io, seams);
    if (c == "reset") return Reset(plan, io, seams);
    if (c == "store") return Store(io);
    if (c == "diff") return Diff(plan);
    if (c == "errors") return Errors(plan);
    if (c == "scope") return Scope(plan, inv.json, io, seams);
    if (c == "step") return Step(plan, io, seams);
    if (c == "tune") return Tune(plan, inv.json, io, seams);
    return Fail(kExitUsage, "unknown command " + c);
}
}  // namespace

QString PortFileName(const QString& port) { return QFileInfo(port).fileName(); }

QString CheckCommand(const Invocation& inv, CliIo& io) {
    CliSeams seams(io, false);
    for (const QString& port : inv.ports) {
        QString error;
        if (!CheckPortName(port, error)) {
            seams.SayError(error);
            return error;
        }
    }
    const Plan plan = PlanCommand(inv, seams);
    if (plan.error.isEmpty()) return {};
    if (!plan.error.trimmed().isEmpty()) seams.SayError(plan.error);
    return seams.Said().join("\n");
}

QString PortDevice(const QString& port, bool simulate) {
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    QString device = port;
    if (const auto m = assigned.match(port); m.hasMatch()) {
        device = m.captured(2);
    } else if (const int number = ComNumber(port); number > 0) {
        if (simulate && number == 1) return QStringLiteral("simulated COM1");
        Ports().FillFromSystem();
        device = Ports().Entry(number).device;
        if (device.isEmpty()) return QString("COM%1").arg(number);
    }
    // The same device under two names (a symbolic link, a relative path) is one device.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    return resolved.isEmpty() ? device : resolved;
}

int RunOnOnePort(const Invocation& inv, CliIo& io) {
    CliSeams seams(io, inv.verbose);
    // What the main window's load sets for the windows: the index texts of the parameter file
    // and the trace model's start values.
    ResetParameterSetState();
    ResetTraceState();
    const QString port = inv.ports.isEmpty() ? QStringLiteral("COM1") : inv.ports.first();
    SetFastLink(ProgramLink(), inv.fastLink);
    if (inv.simulate) {
        Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
        // Checked before the run (RunCli): the text parses.
        Winding winding;
        if (!inv.winding.isEmpty() && ParseWinding(inv.winding.toStdString(), winding).empty())
            SimulatedDrive().State().currentLoop.SetWinding(winding);
    }

    Result result;
    QString error;
    if (inv.command == "ports") {
        result = ListPorts(inv.ports);
    } else if (!CheckPortName(port, error)) {
        seams.SayError(error);
        result = Fail(kExitUsage);
    } else {
        // Every argument and file first: bad input costs no exchange and opens no port.
        const Plan plan = PlanCommand(inv, seams);
        if (!plan.error.isEmpty()) {
            if (!plan.error.trimmed().isEmpty()) seams.SayError(plan.error);
            result = Fail(kExitUsage);
        } else {
            for (const QString& note : plan.notes) seams.Say(note);
            int code = kExitOk;
            if (!OpenPort(inv, port, seams, code)) {
                result = Fail(code);
            } else {
                result = RunCommand(inv, plan, port, io, seams);
                ProgramLink().MSComm1.Close();
            }
        }
    }
    // A failure with no message yet: the link's, said once.
    if (result.code == kExitLinkFailed && !seams.LinkFailureSaid()) seams.SayLinkFailure();
    // Where a signal ended the run, in one line. A command that was done before it noticed the
    // signal still ends with the signal's code, as a run the signal ended.
    bool interrupted = result.code == kExitInterrupted || result.code == kExitTerminated;
    if (!interrupted && Interrupted() &&
        (result.code == kExitOk || result.code == kExitDifferent)) {
        interrupted = true;
        result.code = InterruptedExitCode();
        result.error = "after " + inv.command + " was done";
    }
    if (interrupted) {
        result.error = QString("stopped by %1%2")
                           .arg(InterruptSignalName())
                           .arg(result.error.isEmpty() ? QString() : " " + result.error);
        seams.Say(result.error);
    }
    if (inv.json) {
        result.json["command"] = inv.command;
        result.json["port"] = port;
        result.json["exit"] = result.code;
        QString text = result.error;
        if (text.isEmpty() && result.code != kExitOk)
            text = (seams.errors.isEmpty() ? seams.Said() : seams.errors).join("\n");
        result.json["error"] = text.isEmpty() ? QJsonValue() : QJsonValue(text);
        io.out << QJsonDocument(result.json).toJson(QJsonDocument::Compact) << "\n";
    } else {
        for (const QString& line : result.lines) io.out << line << "\n";
    }
    io.out.flush();
    return result.code;
}
