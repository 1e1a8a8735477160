#include "cli/invocation.h"

#include "platform/file_name.h"

namespace {
// How a copy of the program gets an argument whose bytes are not UTF-8: a process's arguments are
// handed over as UTF-8 text, which cannot hold them, so they travel as hexadecimal digits.
const QLatin1String kArgumentBytes("--argument-bytes=");

QString ForACopy(const QString& argument) {
    const QByteArray bytes = FileNameBytes(argument);
    if (QString::fromUtf8(bytes) == argument) return argument;
    return kArgumentBytes + QString::fromLatin1(bytes.toHex());
}

QString FromTheParent(const QString& argument) {
    if (!argument.startsWith(kArgumentBytes)) return argument;
    return FileNameFromBytes(QByteArray::fromHex(argument.mid(kArgumentBytes.size()).toLatin1()));
}
}  // namespace

bool ParseInvocation(const QStringList& given, Invocation& inv, QString& error) {
    QStringList arguments;
    for (const QString& a : given) arguments << FromTheParent(a);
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
        } else if (a == "--winding") {
            if (i + 1 >= arguments.size()) {
                error = "--winding needs KEY=VALUE,...";
                return false;
            }
            inv.winding = arguments[++i];
        } else if (a.startsWith("--winding=")) {
            inv.winding = a.mid(10);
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
    QStringList result{"--port", ForACopy(port), "--json"};
    if (inv.simulate) result << "--simulate";
    if (!inv.winding.isEmpty()) result << "--winding" << inv.winding;
    if (inv.fastLink) result << "--fast-link";
    if (inv.verbose) result << "--verbose";
    result << inv.command;
    for (const QString& a : args) result << ForACopy(a);
    return result;
}
