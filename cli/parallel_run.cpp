/*
 * Runs one command on several ports at once by starting a child process per port and gathering
 * what each one wrote and returned. RunPerPort checks the arguments of all ports first, starts the
 * children, then sits in a local event loop that relays their standard error and hands on a
 * signal. Once the loop ends, each child's standard output is read as a JSON object and turned
 * into a report line. Report lines follow the order of the ports given, not the order in which the
 * children ended.
 */
#include "cli/parallel_run.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include "cli/command_table.h"
#include "cli/interrupt.h"
#include "cli/single_port.h"

namespace {
struct Copy {
    QString port;
    std::unique_ptr<QProcess> process;
    QByteArray pendingErr;  // the part of a line not passed on yet
    // The whole of the copy's standard error, kept because the relayed lines are cut from
    // pendingErr; it becomes the error text when the copy's result has none.
    QByteArray allErr;
};

QString Outcome(int code) {
    switch (code) {
        case kExitOk:
            return "ok";
        case kExitLinkFailed:
            return "failed: the drive did not answer";
        case kExitUsage:
            return "failed: bad arguments or file";
        case kExitPortFailed:
            return "failed: the port could not be opened";
        case kExitDifferent:
            return "differs";
        case kExitInterrupted:
        case kExitTerminated:
            return "interrupted";
        default:
            return QString("failed (%1)").arg(code);
    }
}
}  // namespace

int RunPerPort(const Invocation& inv, CliIo& io, const QString& program) {
    // With --json a refusal still gives one line per port, all with the same error, even when only
    // one port's arguments were at fault. The message for standard error has been written by then,
    // so only the code is returned otherwise.
    const auto usage = [&](const QString& error) {
        if (inv.json) {
            for (const QString& p : inv.ports)
                io.out << QJsonDocument(QJsonObject{{"port", p},
                                                    {"exit", kExitUsage},
                                                    {"error", error},
                                                    {"result", QJsonObject{}}})
                              .toJson(QJsonDocument::Compact)
                       << "\n";
            io.out.flush();
        }
        return kExitUsage;
    };
    // Null for an unknown command. `pattern` is then false, and CheckCommand below refuses the
    // command at the first port.
    const CliCommand* command = FindCommand(inv.command);
    const bool pattern = command && command->filePerPort;
    if (pattern && (inv.args.size() != 1 || !inv.args[0].contains("{port}"))) {
        const QString error = inv.command +
                              " on several ports needs a FILE pattern with {port}, for example "
                              "drive-{port}.tpf";
        io.err << error << Qt::endl;
        return usage(error);
    }
    // Every copy's arguments and files are checked here first: bad input starts no copy.
    std::vector<QStringList> argsPerPort;
    for (const QString& port : inv.ports) {
        QStringList args = inv.args;
        // With the pattern drive-{port}.tpf, the port /dev/ttyUSB0 gives drive-ttyUSB0.tpf and
        // COM3 gives drive-COM3.tpf.
        if (pattern) args[0].replace("{port}", PortFileName(port));
        argsPerPort.push_back(args);
        Invocation one = inv;
        one.ports = QStringList{port};
        one.args = args;
        const QString error = CheckCommand(one, io);
        if (!error.isEmpty()) return usage(error);
    }

    std::vector<Copy> copies;
    QEventLoop loop;
    int running = 0;
    for (size_t i = 0; i < size_t(inv.ports.size()); ++i) {
        const QString& port = inv.ports[qsizetype(i)];
        const QStringList& args = argsPerPort[i];
        Copy copy{port, std::make_unique<QProcess>(), {}};
        QProcess* p = copy.process.get();
        // Messages come through as they arrive, a line at a time, prefixed with the port.
        QObject::connect(p, &QProcess::readyReadStandardError, [&io, p, port, &copies] {
            // Looked up by process pointer, since push_back may move the Copy objects while the
            // QProcess each one owns stays at its address. A reference to a Copy kept from the
            // starting loop could dangle.
            auto it = std::find_if(copies.begin(), copies.end(),
                                   [p](const Copy& c) { return c.process.get() == p; });
            const QByteArray chunk = p->readAllStandardError();
            it->allErr += chunk;
            it->pendingErr += chunk;
            int nl;
            // A chunk can end in the middle of a line: "ab\ncd" passes on "ab" and keeps "cd"
            // until its newline arrives or the copy has ended.
            while ((nl = it->pendingErr.indexOf('\n')) >= 0) {
                io.err << port << ": " << QString::fromUtf8(it->pendingErr.left(nl)) << Qt::endl;
                it->pendingErr.remove(0, nl + 1);
            }
        });
        QObject::connect(p, &QProcess::finished, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
        // A process that fails to start emits no finished signal, so it is counted down here.
        // Other errors must not count: a crash also emits finished and would be counted twice.
        QObject::connect(p, &QProcess::errorOccurred, [&running, &loop](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart && --running == 0) loop.quit();
        });
        copies.push_back(std::move(copy));
        // Stored and counted before start(), so that a failure reported from within start() finds
        // the count already raised.
        ++running;
        p->start(program, ArgumentsForPort(inv, port, args));
    }
    // SIGINT or SIGTERM to this program goes on to every copy, which ends at its next stop
    // point as a single-port run does.
    QTimer forward;
    bool forwarded = false;
    QObject::connect(&forward, &QTimer::timeout, [&] {
        if (forwarded || !Interrupted()) return;
        forwarded = true;
        // Only copies with a live process ID get the signal; kill() with 0 would reach this
        // program's whole process group.
        for (Copy& c : copies)
            if (c.process->state() != QProcess::NotRunning && c.process->processId() > 0)
                ::kill(pid_t(c.process->processId()), InterruptSignal());
    });
    forward.start(20);
    // When no copy is left running the loop must not be entered: a quit() made before exec() has
    // no effect, and nothing would end the loop later.
    if (running > 0) loop.exec();
    forward.stop();

    int worst = kExitOk;
    for (Copy& c : copies) {
        c.process->waitForFinished(-1);
        const QByteArray rest = c.process->readAllStandardError();
        c.pendingErr += rest;
        c.allErr += rest;
        if (!c.pendingErr.trimmed().isEmpty())
            io.err << c.port << ": " << QString::fromUtf8(c.pendingErr.trimmed()) << Qt::endl;
        const bool started = c.process->error() != QProcess::FailedToStart;
        // A copy ended by a signal has no exit code of its own: interrupted when Ctrl+C reached
        // this program too, failed otherwise.
        const bool crashed = c.process->exitStatus() == QProcess::CrashExit;
        // The exit code means nothing for a copy that never started or crashed; left alone it
        // could read as success, so the next line replaces it.
        int code = c.process->exitCode();
        if (!started || crashed) code = Interrupted() ? InterruptedExitCode() : kExitLinkFailed;
        worst = std::max(worst, code);
        // Output that is not a JSON object gives an empty one. take("error") then yields an
        // undefined value, which leads to the fallback below.
        QJsonObject result = QJsonDocument::fromJson(c.process->readAllStandardOutput()).object();
        // The copy's own word on why it failed; its messages when it gave none.
        QJsonValue error = result.take("error");
        if (code != kExitOk && !error.isString()) {
            const QString said = QString::fromUtf8(c.allErr.trimmed());
            error = said.isEmpty() ? QJsonValue(Outcome(code)) : QJsonValue(said);
        }
        if (code == kExitOk) error = QJsonValue();
        // The line built here states the port and exit code itself, and that code may differ from
        // the copy's own. What stays in `result` is the command's data.
        for (const char* key : {"exit", "port", "command"}) result.remove(key);
        if (inv.json) {
            QJsonObject line{
                {"port", c.port}, {"exit", code}, {"error", error}, {"result", result}};
            io.out << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        } else {
            const bool interrupted = code == kExitInterrupted || code == kExitTerminated;
            // Only a finished command is summed up from its data, and an interrupted one shows
            // where it stopped. Other failures show the outcome alone, as the copy's messages have
            // already been relayed to standard error.
            const QString summary =
                code == kExitOk || code == kExitDifferent
                    ? (command && command->oneLine ? command->oneLine(result) : QString())
                : interrupted ? error.toString()
                              : QString();
            io.out << c.port << "\t" << Outcome(code) << (summary.isEmpty() ? "" : "\t") << summary
                   << "\n";
        }
    }
    io.out.flush();
    // A signal to this program is its exit code, also when every copy was done before it.
    if (Interrupted()) worst = std::max(worst, InterruptedExitCode());
    return worst;
}
