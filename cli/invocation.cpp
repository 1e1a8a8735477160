#include "cli/invocation.h"

bool ParseInvocation(const QStringList& arguments, Invocation& inv, QString& error) {
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == "--port") {
            if (i + 1 >= arguments.size()) {
                error = "--port needs a device or COMn";
                return false;
            }
            inv.ports << arguments[++i];
        } else if (a.startsWith("--port=")) {
            inv.ports << a.mid(7);
        } else if (a == "--simulate") {
            inv.simulate = true;
        } else if (a == "--fast-link") {
            inv.fastLink = true;
        } else if (a == "--json") {
            inv.json = true;
        } else if (a == "--verbose" || a == "-v") {
            inv.verbose = true;
        } else if (a == "--help" || a == "-h") {
            inv.help = true;
        } else if (a == "--version" && inv.command.isEmpty()) {
            inv.version = true;
        } else if (a == "--man" && inv.command.isEmpty()) {
            inv.man = true;
        } else if (inv.command.isEmpty()) {
            if (a.startsWith('-')) {
                error = "unknown option " + a;
                return false;
            }
            inv.command = a;
        } else {
            inv.args << a;
        }
    }
    return true;
}

QStringList ArgumentsForPort(const Invocation& inv, const QString& port, const QStringList& args) {
    QStringList result{"--port", port, "--json"};
    if (inv.simulate) result << "--simulate";
    if (inv.fastLink) result << "--fast-link";
    if (inv.verbose) result << "--verbose";
    result << inv.command << args;
    return result;
}
