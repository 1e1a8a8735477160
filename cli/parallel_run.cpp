#include "cli/parallel_run.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/interrupt.h"
#include "cli/single_port.h"

namespace {
struct Copy {
    QString port;
    std::unique_ptr<QProcess> process;
    QByteArray pendingErr;
};

// The one-line summary of a copy's JSON result.
QString Summary(const QJsonObject& json, const QString& command) {
    if (command == "probe") return "a drive answers";
    if (command == "backup") return "saved to " + json["file"].toString();
    if (command == "restore") return "written and stored from " + json["file"].toString();
    if (command == "diff")
        return QString("%1 registers differ from %2")
            .arg(json["differences"].toInt())
            .arg(json["file"].toString());
    if (command == "errors") {
        QStringList records;
        for (const auto& r : json["records"].toArray()) {
            const auto errors = r.toObject()["errors"].toArray();
            if (errors.isEmpty()) continue;
            QStringList names;
            for (const auto& e : errors) names << e.toString();
            records << QString("%1: %2").arg(r.toObject()["record"].toInt()).arg(names.join(", "));
        }
        return records.isEmpty() ? "no errors recorded" : records.join("; ");
    }
    return {};
}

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
            return "interrupted";
        default:
            return QString("failed (%1)").arg(code);
    }
}
}  // namespace

int RunPerPort(const Invocation& inv, CliIo& io, const QString& program) {
    const bool pattern = inv.command == "backup";
    if (pattern && (inv.args.size() != 1 || !inv.args[0].contains("{port}"))) {
        io.err << "backup on several ports needs a FILE pattern with {port}, for example "
                  "drive-{port}.tpf"
               << Qt::endl;
        return kExitUsage;
    }
    std::vector<Copy> copies;
    QEventLoop loop;
    int running = 0;
    for (const QString& port : inv.ports) {
        QStringList args = inv.args;
        if (pattern) args[0].replace("{port}", PortFileName(port));
        Copy copy{port, std::make_unique<QProcess>(), {}};
        QProcess* p = copy.process.get();
        // Messages come through as they arrive, a line at a time, prefixed with the port.
        QObject::connect(p, &QProcess::readyReadStandardError, [&io, p, port, &copies] {
            auto it = std::find_if(copies.begin(), copies.end(),
                                   [p](const Copy& c) { return c.process.get() == p; });
            it->pendingErr += p->readAllStandardError();
            int nl;
            while ((nl = it->pendingErr.indexOf('\n')) >= 0) {
                io.err << port << ": " << QString::fromUtf8(it->pendingErr.left(nl)) << Qt::endl;
                it->pendingErr.remove(0, nl + 1);
            }
        });
        QObject::connect(p, &QProcess::finished, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
        QObject::connect(p, &QProcess::errorOccurred, [&running, &loop](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart && --running == 0) loop.quit();
        });
        copies.push_back(std::move(copy));
        ++running;
        p->start(program, ArgumentsForPort(inv, port, args));
    }
    if (running > 0) loop.exec();

    int worst = kExitOk;
    for (Copy& c : copies) {
        c.process->waitForFinished(-1);
        const QByteArray rest = c.process->readAllStandardError();
        c.pendingErr += rest;
        if (!c.pendingErr.trimmed().isEmpty())
            io.err << c.port << ": " << QString::fromUtf8(c.pendingErr.trimmed()) << Qt::endl;
        const bool started = c.process->error() != QProcess::FailedToStart;
        // A copy ended by a signal has no exit code of its own: interrupted when Ctrl+C reached
        // this program too, failed otherwise.
        const bool crashed = c.process->exitStatus() == QProcess::CrashExit;
        int code = c.process->exitCode();
        if (!started || crashed) code = Interrupted() ? kExitInterrupted : kExitLinkFailed;
        worst = std::max(worst, code);
        const QJsonObject result =
            QJsonDocument::fromJson(c.process->readAllStandardOutput()).object();
        if (inv.json) {
            QJsonObject line{{"port", c.port}, {"exit", code}, {"result", result}};
            io.out << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        } else {
            const QString summary = code == kExitOk || code == kExitDifferent
                                        ? Summary(result, inv.command)
                                        : QString();
            io.out << c.port << "\t" << Outcome(code) << (summary.isEmpty() ? "" : "\t") << summary
                   << "\n";
        }
    }
    io.out.flush();
    return worst;
}
