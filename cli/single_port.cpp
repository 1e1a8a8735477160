#include "cli/single_port.h"

#include <QJsonDocument>

#include "cli/cli_files.h"
#include "cli/command_table.h"
#include "cli/interrupt.h"
#include "cli/trace_output.h"
#include "config/parameter_set.h"
#include "link/link_report.h"
#include "link/presence.h"
#include "link/protocol.h"
#include "link/write_journal.h"
#include "link/write_source.h"
#include "platform/journal.h"
#include "platform/serial_port.h"
#include "scope/trace_state.h"
#include "sim/simulated_port.h"
#include "sim/winding.h"

namespace {
// Checks `inv`'s command and reads the files it takes; nothing is sent.
Plan PlanCommand(const CliCommand& command, const Invocation& inv, CliSeams& seams) {
    Plan plan;
    if (command.plan) command.plan(inv, plan, seams);
    // The files a CSV goes to: regular files in folders that exist, checked before any port.
    if (plan.error.isEmpty())
        for (const QString& name : CsvFileArguments(inv.args))
            if (!CheckOutputFile(name, seams)) {
                plan.error = " ";
                break;
            }
    if (plan.error.isEmpty() && plan.options.count("--csv"))
        plan.error = CsvTargetProblem(plan.options.at("--csv"), inv.json);
    return plan;
}

// Runs the checked command on the open port, once a drive answers.
Result RunCommand(const CliCommand& command, CommandRun& run) {
    if (!DriveAnswers(ProgramLink())) return LinkFailed();
    return command.run(run);
}
}  // namespace

Result LinkFailed() {
    ReportLinkFailure(nullptr, false);
    return Fail(kExitLinkFailed);
}

QString CheckCommand(const Invocation& inv, CliIo& io) {
    CliSeams seams(io, false);
    const CliCommand* command = FindCommand(inv.command);
    if (!command) {
        const QString error = "unknown command " + inv.command;
        seams.SayError(error);
        return error;
    }
    for (const QString& port : inv.ports) {
        QString error;
        if (!CheckPortName(port, error)) {
            seams.SayError(error);
            return error;
        }
    }
    const Plan plan = PlanCommand(*command, inv, seams);
    if (plan.error.isEmpty()) return {};
    if (!plan.error.trimmed().isEmpty()) seams.SayError(plan.error);
    return seams.Said().join("\n");
}

int RunOnOnePort(const Invocation& inv, CliIo& io) {
    CliSeams seams(io, inv.verbose);
    // What the main window's load sets for the windows: the index texts of the parameter file
    // and the trace model's start values.
    Parameters().Reset();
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

    // Every write this run makes goes into the change journal under the command line that made
    // it; a journal that cannot be written is said once and the command goes on.
    JournalWriter journal;
    if (inv.noJournal) journal.SwitchOff("switched off by --no-journal");
    SetWriteJournal(&journal, [&io](const QString& reason) {
        io.ClearProgress();
        io.err << "Journal off: " << reason << "\n" << Qt::flush;
    });
    struct Uninstall {
        ~Uninstall() { SetWriteJournal(nullptr); }
    } uninstall;
    const WriteSource source(QStringList{"servolyn-cli", inv.command}.join(' ') +
                             (inv.args.isEmpty() ? QString() : " " + inv.args.join(' ')));

    Result result;
    QString error;
    const CliCommand* command = FindCommand(inv.command);
    if (!command) {
        seams.SayError("unknown command " + inv.command);
        result = Fail(kExitUsage);
    } else if (!command->opensPort) {
        const Plan none;
        CommandRun run{inv, none, port, io, seams};
        result = command->run(run);
    } else if (!CheckPortName(port, error)) {
        seams.SayError(error);
        result = Fail(kExitUsage);
    } else {
        // Every argument and file first: bad input costs no exchange and opens no port.
        const Plan plan = PlanCommand(*command, inv, seams);
        if (!plan.error.isEmpty()) {
            if (!plan.error.trimmed().isEmpty()) seams.SayError(plan.error);
            result = Fail(kExitUsage);
        } else {
            for (const QString& note : plan.notes) seams.Say(note);
            int code = kExitOk;
            if (!OpenPort(inv, port, seams, code)) {
                result = Fail(code);
            } else {
                CommandRun run{inv, plan, port, io, seams};
                result = RunCommand(*command, run);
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
