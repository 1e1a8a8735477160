/*
 * Carries out the commands that move the whole parameter set between the drive and a file, compare
 * the two, or make the drive keep what it has. The Plan functions check arguments and read files
 * before a port is opened, and leave a file name, parsed entries or an error in the Plan. The Run
 * functions then talk to the drive through ProgramLink() and share the sets held by Parameters(),
 * so each one replaces what an earlier read or load left there. Their JSON keys are read back by
 * the Summarize functions, so the names have to match on both sides.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <functional>

#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "config/drive_transfer.h"
#include "config/file_commands.h"
#include "config/parameter_set.h"
#include "link/protocol.h"
#include "link/registers.h"

namespace {
QString RegisterList(const std::vector<uint16_t>& registers) {
    QStringList list;
    for (uint16_t r : registers) list << QString::number(r);
    return list.join(", ");
}

// The index texts come from Parameters() whichever set is passed in, so `values` should be the set
// those texts belong to.
QJsonArray SetAsJson(const std::array<float, kParameterCount>& values) {
    QJsonArray list;
    for (int e = 0; e < kParameterCount; ++e)
        list.append(QJsonObject{{"register", kParameterRegisters[e]},
                                {"index", Parameters().IndexList[e]},
                                {"value", JsonNumber(values[e])}});
    return list;
}

// A series of writes that a signal may end before its next entry; counts the entries begun.
struct WriteStop {
    int begun = 0;
    // The returned function holds a pointer to this object, which therefore has to stay in place
    // and outlive the series of writes. An entry is counted only when it may begin: a signal
    // noticed at the fourth call leaves `begun` at 3.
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
    // Tested before the failures, so an interrupted series gives the signal's code even if some
    // registers had failed by then. Those registers are still listed in the JSON.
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

// The register number is what tells apart the entries that share the label "drive parameter (no
// window)".
QString LabelOf(int entry) {
    return QString("%1, register %2").arg(kParameterLabels[entry]).arg(kParameterRegisters[entry]);
}
}  // namespace

// A bare name such as drive.tpf is taken relative to the current directory, which is then the
// folder that has to exist.
void PlanBackup(const Invocation& inv, Plan& plan, CliSeams& seams) {
    const QStringList& args = inv.args;
    if (args.size() != 1 || args[0].isEmpty()) {
        plan.error = "backup expects one FILE";
    } else if (!QFileInfo(args[0]).absoluteDir().exists()) {
        plan.error = QString("%1: no such folder").arg(args[0]);
    } else {
        plan.file = args[0];
        // A single space means "refused, and already said": callers test isEmpty() to stop and
        // trimmed().isEmpty() to avoid printing a second message. An empty string here would let
        // the command run.
        if (!CheckOutputFile(plan.file, seams)) plan.error = " ";
    }
}

// restore and diff: one parameter file, read whole; a bad file costs no exchange with the drive.
void PlanSetFile(const Invocation& inv, Plan& plan, CliSeams& seams) {
    if (inv.args.size() != 1) {
        plan.error = inv.command + " expects one FILE";
        return;
    }
    plan.file = inv.args[0];
    if (!ReadSetFile(plan.file, plan.parsed, seams)) plan.error = " ";
}

// The default file beside the program (or in the installed data folder).
void PlanReset(const Invocation& inv, Plan& plan, CliSeams& seams) {
    PlanNoArguments(inv, plan, seams);
    // A stray argument ends the plan here, so that its message is not replaced by the blank error
    // of a file that cannot be read.
    if (!plan.error.isEmpty()) return;
    plan.file = DefaultParameterFilePath();
    if (!ReadSetFile(plan.file, plan.parsed, seams)) plan.error = " ";
}

Result RunBackup(CommandRun& run) {
    const QString fileName = run.plan.file;
    bool read = false;
    {
        // The inner scope ends the progress line before anything else is said, since its
        // destructor stops the timer and clears the line.
        ProgressLine progress(run.io, "backup");
        read = ReadParameterSet(ProgramLink(), nullptr);
    }
    // No text is given here: RunOnOnePort says the link failure when nothing has said it yet.
    if (!read) return Fail(kExitLinkFailed);
    // A signal during the reads: the set is not written, and an old file stays as it was.
    if (Interrupted()) return Fail(InterruptedExitCode(), "after the reads; no file written");
    // The set is read whole before the file is replaced, atomically (File > Save's format).
    if (!SaveAtomically(fileName,
                        FormatParameterFile(Parameters().IndexList, Parameters().WorkingSet),
                        run.seams))
        return Fail(kExitUsage);
    Result r;
    r.json["file"] = fileName;
    r.json["parameters"] = SetAsJson(Parameters().WorkingSet);
    r.lines << QString("%1 parameters saved to %2").arg(kParameterCount).arg(fileName);
    return r;
}

Result RunRestore(CommandRun& run) {
    const Plan& plan = run.plan;
    // Into the set and the index texts, as File > Open reads a file.
    TakeEntries(plan.parsed, Parameters(), Parameters().WorkingSet);
    Result r;
    r.json["file"] = plan.file;
    SetWriteOutcome outcome;
    WriteStop stop;
    bool stored = false;
    {
        ProgressLine progress(run.io, "restore");
        outcome = WriteParameterValues(ProgramLink(), Parameters().WorkingSet, WriteGaps::Between,
                                       stop.Check());
        // SayWrites gives kExitOk only when the series was neither stopped nor short of a
        // register. The store command below depends on that, so a drive that took part of the set
        // is not told to keep it.
        r.code = SayWrites(outcome, stop, "the store command was not sent.", run.seams, r);
        if (r.code == kExitOk) {
            stored = StoreToDrive(ProgramLink(), nullptr, Interrupted);
            // A false result stands for a failure as well as for a stop, so the signal is asked
            // about first. A failure that coincides with a signal is reported as an interruption.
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

Result RunReset(CommandRun& run) {
    const Plan& plan = run.plan;
    // The entries go into the factory set, not the working set that restore uses. This comes
    // before WriteFactorySet, which is handed no values of its own.
    TakeEntries(plan.parsed, Parameters(), Parameters().FactorySet);
    Result r;
    r.json["file"] = plan.file;
    SetWriteOutcome outcome;
    WriteStop stop;
    {
        ProgressLine progress(run.io, "reset");
        outcome = WriteFactorySet(ProgramLink(), StoreWhen::AllWritten, stop.Check());
    }
    // WriteFactorySet sends the store command too and lists its failure among the registers.
    // Finding it there decides how the message ends, as "was not sent" would be wrong for a
    // command that was tried.
    const bool storeFailed = std::find(outcome.failed.begin(), outcome.failed.end(),
                                       Reg::StoreCommand) != outcome.failed.end();
    r.code = SayWrites(
        outcome, stop,
        storeFailed ? "the store command did not get through." : "the store command was not sent.",
        run.seams, r);
    // One outcome covers both the writes and the store command here, so the exit code alone tells
    // whether the set was stored; restore needs a separate flag.
    r.json["stored"] = r.code == kExitOk;
    if (r.code == kExitOk)
        r.lines << QString("%1 parameters from %2 written and stored")
                       .arg(kParameterCount)
                       .arg(plan.file);
    return r;
}

// The store command with the waits Download to Drive gives it.
Result StoreParameters(CliIo& io) {
    bool stored = false;
    {
        ProgressLine progress(io, "store");
        stored = StoreToDrive(ProgramLink(), nullptr, Interrupted);
    }
    Result r;
    r.json["stored"] = stored;
    // A completed store counts as kept even if a signal arrived meanwhile; RunOnOnePort then
    // changes only the exit code and the error text.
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

Result RunStore(CommandRun& run) { return StoreParameters(run.io); }

Result RunDiff(CommandRun& run) {
    const Plan& plan = run.plan;
    // Fills Parameters().WorkingSet, which the loop below takes as the drive's side of the
    // comparison.
    if (!ReadParameterSet(ProgramLink(), nullptr)) return Fail(kExitLinkFailed);
    Result r;
    QJsonArray list;
    QStringList differing;
    for (int e = 0; e < kParameterCount; ++e) {
        // The file's value as the drive would get it: rounded, ties to even.
        const int fileValue = RoundHalfEven(plan.parsed.entries[e].value);
        const int driveValue = int(Parameters().WorkingSet[e]);
        // Compared as whole numbers: 12.5 in the file rounds to 12 and matches a drive value of
        // 12, while 13.5 rounds to 14 and differs from 13.
        const bool same = fileValue == driveValue;
        list.append(QJsonObject{{"register", kParameterRegisters[e]},
                                {"label", kParameterLabels[e]},
                                {"file", fileValue},
                                {"drive", driveValue},
                                {"same", same}});
        // The JSON list holds all entries, equal ones included; the text lines and `differing`
        // hold only those that differ.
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
    // Takes the count line appended just above, for example "2 of 14 registers differ", so that
    // line has to remain the last one added.
    if (!differing.isEmpty()) r.error = r.lines.back();
    return r;
}

// A missing "file" key would read as an empty string and leave the sentence without its name, with
// no error.
QString SummarizeBackup(const QJsonObject& json) { return "saved to " + json["file"].toString(); }

QString SummarizeRestore(const QJsonObject& json) {
    return "written and stored from " + json["file"].toString();
}

QString SummarizeStore(const QJsonObject&) { return "the drive keeps its parameters"; }

// Labels are joined with semicolons because each contains a comma before its register number. With
// no differences the text ends after the file name, as in "0 registers differ from drive.tpf".
QString SummarizeDiff(const QJsonObject& json) {
    QStringList differing;
    for (const auto& d : json["differing"].toArray()) differing << d.toString();
    return QString("%1 registers differ from %2%3")
        .arg(json["differences"].toInt())
        .arg(json["file"].toString())
        .arg(differing.isEmpty() ? QString() : ": " + differing.join("; "));
}
