#include "cli/cli_main.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/command_help.h"
#include "cli/invocation.h"
#include "cli/parallel_run.h"
#include "cli/single_port.h"
#include "sim/winding.h"

namespace {
// Bad input: `message` on standard error (unless already said) and, with --json, one object per
// port on standard output, as every run gives.
int Usage(const Invocation& inv, CliIo& io, const QString& message, bool said = false) {
    if (!said) io.err << "servolyn-cli: " << message << "\n" << Qt::flush;
    if (inv.json) {
        const QStringList ports = inv.ports.isEmpty() ? QStringList{"COM1"} : inv.ports;
        for (const QString& port : ports) {
            QJsonObject line{
                {"command", inv.command}, {"port", port}, {"exit", kExitUsage}, {"error", message}};
            if (ports.size() > 1)
                line = {{"port", port},
                        {"exit", kExitUsage},
                        {"error", message},
                        {"result", QJsonObject{}}};
            io.out << QJsonDocument(line).toJson(QJsonDocument::Compact) << "\n";
        }
        io.out.flush();
    }
    return kExitUsage;
}
}  // namespace

int RunCli(const QStringList& arguments, CliIo& io, const QString& program) {
    Invocation inv;
    QString error;
    if (!ParseInvocation(arguments, inv, error)) {
        inv.json = inv.json || arguments.contains("--json");
        return Usage(inv, io, error);
    }
    // The simulated drive's winding is checked with everything else, before any port opens.
    if (!inv.winding.isEmpty()) {
        if (!inv.simulate)
            return Usage(inv, io, "--winding is for the simulated drive: give --simulate");
        Winding winding;
        const std::string problem = ParseWinding(inv.winding.toStdString(), winding);
        if (!problem.empty())
            return Usage(inv, io, "--winding: " + QString::fromStdString(problem));
    }
    if (inv.man) {
        io.out << ManPage() << Qt::flush;
        return kExitOk;
    }
    if (inv.version) {
        io.out << "servolyn-cli " << SERVOLYN_VERSION << "\n" << Qt::flush;
        return kExitOk;
    }
    const CliCommand* command = FindCommand(inv.command);
    if (inv.help) {
        io.out << (command ? CommandHelpText(*command) : ProgramHelp()) << Qt::flush;
        return kExitOk;
    }
    if (!command)
        return Usage(inv, io,
                     (inv.command.isEmpty() ? QString("no command given")
                                            : "unknown command " + inv.command) +
                         " (servolyn-cli --help lists them)");
    // ports lists what every --port N=DEVICE makes of the COM numbers; it opens none of them.
    if (inv.ports.size() > 1 && command->opensPort) {
        if (!command->severalPorts)
            return Usage(inv, io, inv.command + " runs on one port at a time");
        // Two copies on one device would mix their exchanges on the wire: the same device under
        // two names (a symbolic link to it) is the same port given twice.
        QStringList devices;
        for (const QString& port : inv.ports) {
            const QString device = PortDevice(port, inv.simulate);
            const qsizetype first = devices.indexOf(device);
            if (first >= 0) {
                const QString& other = inv.ports[first];
                return Usage(inv, io,
                             other == port ? QString("each --port may be given once")
                                           : QString("each --port may be given once: %1 and %2 "
                                                     "are the same device (%3)")
                                                 .arg(other, port, device));
            }
            devices << device;
        }
        return RunPerPort(inv, io, program);
    }
    return RunOnOnePort(inv, io);
}
