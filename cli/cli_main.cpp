#include "cli/cli_main.h"

#include "cli/command_help.h"
#include "cli/invocation.h"
#include "cli/parallel_run.h"
#include "cli/single_port.h"

int RunCli(const QStringList& arguments, CliIo& io, const QString& program) {
    Invocation inv;
    QString error;
    if (!ParseInvocation(arguments, inv, error)) {
        io.err << "servolyn-cli: " << error << "\n" << Qt::flush;
        return kExitUsage;
    }
    if (inv.man) {
        io.out << ManPage() << Qt::flush;
        return kExitOk;
    }
    if (inv.version) {
        io.out << "servolyn-cli " << SERVOLYN_VERSION << "\n" << Qt::flush;
        return kExitOk;
    }
    const CommandHelp* command = FindCommand(inv.command);
    if (inv.help) {
        io.out << (command ? CommandHelpText(*command) : ProgramHelp()) << Qt::flush;
        return kExitOk;
    }
    if (!command) {
        io.err << "servolyn-cli: "
               << (inv.command.isEmpty() ? QString("no command given")
                                         : "unknown command " + inv.command)
               << " (servolyn-cli --help lists them)\n"
               << Qt::flush;
        return kExitUsage;
    }
    // ports lists what every --port N=DEVICE makes of the COM numbers; it opens none of them.
    if (inv.ports.size() > 1 && inv.command != "ports") {
        if (!command->severalPorts) {
            io.err << "servolyn-cli: " << inv.command << " runs on one port at a time\n"
                   << Qt::flush;
            return kExitUsage;
        }
        // Two copies on one device would mix their exchanges on the wire.
        if (inv.ports.removeDuplicates() > 0) {
            io.err << "servolyn-cli: each --port may be given once\n" << Qt::flush;
            return kExitUsage;
        }
        return RunPerPort(inv, io, program);
    }
    return RunOnOnePort(inv, io);
}
