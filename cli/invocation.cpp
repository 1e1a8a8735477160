#include "cli/invocation.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <vector>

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

// The options every command takes. They may stand before or after the command, except
// --version and --man, which are the command's own arguments after it.
struct CommonOption {
    QCommandLineOption option;
    bool beforeCommandOnly = false;
    QString missingValue;  // what is said when its value is missing; empty for a switch
};

const std::vector<CommonOption>& CommonOptions() {
    static const std::vector<CommonOption> options = {
        {QCommandLineOption("port", {}, "DEVICE"), false, "--port needs a device or COMn"},
        {QCommandLineOption("winding", {}, "KEY=VALUE,..."), false,
         "--winding needs KEY=VALUE,..."},
        {QCommandLineOption("simulate"), false, {}},
        {QCommandLineOption("fast-link"), false, {}},
        {QCommandLineOption("json"), false, {}},
        {QCommandLineOption(QStringList{"v", "verbose"}), false, {}},
        {QCommandLineOption("no-journal"), false, {}},
        {QCommandLineOption(QStringList{"h", "help"}), false, {}},
        {QCommandLineOption("version"), true, {}},
        {QCommandLineOption("man"), true, {}},
    };
    return options;
}

// The common option `argument` gives, or null. Long names take two dashes and short ones one
// ("-vh" is no option: the command line has no grouped letters); only an option with a value
// takes "=VALUE".
const CommonOption* CommonOptionOf(const QString& argument, bool beforeCommand) {
    for (const CommonOption& o : CommonOptions()) {
        if (o.beforeCommandOnly && !beforeCommand) continue;
        for (const QString& name : o.option.names()) {
            const QString spelled = (name.size() == 1 ? "-" : "--") + name;
            if (argument == spelled ||
                (!o.missingValue.isEmpty() && argument.startsWith(spelled + "=")))
                return &o;
        }
    }
    return nullptr;
}
}  // namespace

bool ParseInvocation(const QStringList& given, Invocation& inv, QString& error) {
    QStringList arguments;
    for (const QString& a : given) arguments << FromTheParent(a);
    // The common options go to the parser; the command and everything after it that is not a
    // common option are the command's, left in their order for the command's own check.
    QStringList common;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const CommonOption* option = CommonOptionOf(a, inv.command.isEmpty());
        if (option) {
            common << a;
            // A value of its own: the next argument, whatever it is (QCommandLineParser's rule).
            if (!option->missingValue.isEmpty() && !a.contains('=') && i + 1 < arguments.size())
                common << arguments[++i];
        } else if (inv.command.isEmpty()) {
            if (a.startsWith('-')) {
                error = "unknown option " + a;
                break;
            }
            inv.command = a;
        } else {
            inv.args << a;
        }
    }
    QCommandLineParser parser;
    for (const CommonOption& o : CommonOptions()) parser.addOption(o.option);
    // Only a value-taking option as the last argument can fail: its value is missing. The
    // options before it still count (the JSON lines of a usage error name the ports given).
    if (!parser.parse(QStringList{"servolyn-cli"} + common)) {
        const CommonOption* last = CommonOptionOf(common.takeLast(), true);
        if (error.isEmpty()) error = last ? last->missingValue : parser.errorText();
        parser.parse(QStringList{"servolyn-cli"} + common);
    }
    inv.ports = parser.values("port");
    inv.winding = parser.value("winding");
    inv.simulate = parser.isSet("simulate");
    inv.fastLink = parser.isSet("fast-link");
    inv.json = parser.isSet("json");
    inv.verbose = parser.isSet("verbose");
    inv.noJournal = parser.isSet("no-journal");
    inv.help = parser.isSet("help");
    inv.version = parser.isSet("version");
    inv.man = parser.isSet("man");
    return error.isEmpty();
}

QStringList ArgumentsForPort(const Invocation& inv, const QString& port, const QStringList& args) {
    QStringList result{"--port", ForACopy(port), "--json"};
    if (inv.simulate) result << "--simulate";
    if (!inv.winding.isEmpty()) result << "--winding" << inv.winding;
    if (inv.fastLink) result << "--fast-link";
    if (inv.verbose) result << "--verbose";
    if (inv.noJournal) result << "--no-journal";
    result << inv.command;
    for (const QString& a : args) result << ForACopy(a);
    return result;
}
