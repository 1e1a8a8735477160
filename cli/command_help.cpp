/*
 * Builds the program's help, one command's help and the roff manual page from the constant texts
 * below and the command table. Plain help passes its long texts through Wrap, which sets the line
 * breaks itself; the manual page passes them through Roff, which only escapes them and leaves the
 * filling of lines to the formatter. Option texts go through OptionText first in both, so that the
 * list of commands for several ports comes from the table.
 */
#include "cli/command_help.h"

#include <QStringList>

namespace {
const char* const kUsage =
    "servolyn-cli [--port DEVICE|COMn]... [--simulate [--winding KEY=VALUE,...]] [--fast-link] "
    "[--json] [--verbose] [--no-journal] COMMAND [ARGS]";
const char* const kDescription =
    "Talks to an HVD731 servo drive over its serial port, through the same link code as the "
    "Servolyn windows: the same requests, waits, retries and messages. Messages go to standard "
    "error; results go to standard output. A progress line appears on standard error for the "
    "commands that take more than a second, when standard error is a terminal. Every argument and "
    "file is checked before a port is opened: bad input sends nothing. A failed attempt that the "
    "next attempt mends is no error; the communication error is said once, when an exchange fails "
    "for good, with the port and what went wrong.";

struct OptionHelp {
    const char* name;
    const char* text;
};
// These entries feed the help alone: the table is local to this source file, so the parser of the
// arguments cannot read it, and a new option has to be added in both places. {several} in a text
// is filled in by OptionText.
const OptionHelp kOptions[] = {
    {"--port DEVICE|COMn",
     "The serial port: a device such as /dev/ttyUSB0, or COM1 to COM12 as the windows number the "
     "ports the system reports, in name order; N=DEVICE makes COMn open DEVICE, as servolyn "
     "--port does. COM1 when not given. A port may not be given twice, also not under two names "
     "of one device; a device that another copy of the tools holds is refused (exit 3). "
     "{several} take several --port options and run on all of those drives at once, one copy of "
     "the program per port, printing one line per port."},
    {"--simulate", "COM1 is the simulated drive in this process, as in the windows."},
    {"--winding KEY=VALUE,...",
     "With --simulate: the simulated drive's winding and current controller, as hvd731-sim "
     "--winding takes them, the others at their defaults: resistance (ohm, 4), inductance (H, "
     "0.016), period (s, 0.000125), kp-scale and ki-scale (the drive's scaling of the gains), "
     "filter (the share of each sample the measured current takes, 0.5; 1 is none), delay (extra "
     "periods, 0), noise (A RMS on the measured current, 0) and seed. Text it cannot read is bad "
     "input (exit 2)."},
    {"--fast-link",
     "Ends each wait as soon as the reply is complete; off, the drive's documented timing."},
    {"--json",
     "Prints one JSON object on standard output whatever the exit code (one per port and line "
     "with several ports), with \"exit\", \"error\" (the message, or null) and the command's "
     "result; values at the precision the drive or the file gives them."},
    {"--verbose", "Also says each attempt that is made again (\"retrying register N\")."},
    {"--no-journal",
     "Keeps this run out of the change journal. Otherwise every write to the drive's parameters "
     "(registers 0, 1, 6 to 8, 14, 15, 18, 19, 31 to 34 and 255), every store command and every "
     "clear of the error history is appended to $XDG_STATE_HOME/servolyn/journal.jsonl (else "
     "~/.local/state/servolyn/journal.jsonl) with its time, port, register, value before (when "
     "known) and after, and the command line that made it, file names included. A journal that "
     "cannot be written is said once on standard error (\"Journal off:\" and the reason) and the "
     "command goes on. The journal command prints it."},
    {"--help", "Prints this help; COMMAND --help prints the help of one command."},
    {"--version", "Prints the version."},
};

// The numbers are typed by hand and must agree with the kExit constants in cli_io.h. ProgramHelp
// prints each entry as one line without wrapping it.
const char* const kExitCodes[] = {
    "0  success",
    "1  the drive did not answer, or an exchange failed for good",
    "2  bad arguments or a bad file",
    "3  the port could not be opened (the system's reason is printed)",
    "4  diff found a difference",
    "5  tune: no gains met the target within the budget, or the tune stopped for the drive's "
    "sake (over-current, oscillation, a model that does not fit); the starting gains are back",
    "130  interrupted by SIGINT (Ctrl+C), 143 by SIGTERM: each port stopped at its next stop "
    "point (no store command after the signal, no partial file, step test mode ended), one line "
    "per port saying where",
    "With several ports: the largest code of any port; SIGINT and SIGTERM go on to every port.",
};

// The commands that run on several ports, as the table says: "probe, backup and errors".
QString SeveralPortCommands() {
    QStringList names;
    for (const auto& c : Commands())
        if (c.severalPorts) names << c.name;
    // takeLast needs a list that is not empty, so at least one command in the table must have
    // severalPorts. The last name is taken off to stand after "and": probe, backup and errors
    // become "probe, backup and errors", while a single name is returned alone.
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(", ") + " and " + last;
}

QString OptionText(const OptionHelp& option) {
    return QString(option.text).replace("{several}", SeveralPortCommands());
}

QString Wrap(const QString& text, int indent, int width = 79) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With indent 6 and a line of 66 characters, a word of
        // 6 makes 79 and still fits, and one of 7 starts a new line. The test for an empty line
        // keeps a word longer than the width from putting out an empty line first; it stands whole
        // on its own line.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            lines << QString(indent, ' ') + line;
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (!line.isEmpty()) lines << QString(indent, ' ') + line;
    return lines.join('\n') + '\n';
}

// Roff text: a leading point or quote would be a request, and a backslash an escape.
QString Roff(QString text) {
    // Backslashes go first, because the next step adds some of its own: "a-b" must become "a\-b",
    // and in the other order it would end as "a\e-b".
    text.replace('\\', "\\e");
    text.replace('-', "\\-");
    // Only the start of the whole text is looked at, so in a text of several lines no later line
    // may begin with a point or a quote.
    if (text.startsWith('.') || text.startsWith('\'')) text.prepend("\\&");
    return text;
}

QString CommandLine(const CommandHelp& c) {
    return QString("servolyn-cli [options] %1 %2").arg(c.name, c.synopsis).trimmed();
}
}  // namespace

QString ProgramHelp() {
    QString text = QString("Usage: %1\n\n").arg(kUsage) + Wrap(kDescription, 0) + "\nOptions:\n";
    for (const auto& o : kOptions) text += QString("  %1\n").arg(o.name) + Wrap(OptionText(o), 6);
    text += "\nCommands:\n";
    // trimmed() removes the space that an empty synopsis leaves, but the indent and the line break
    // with it, so both are put back afterwards.
    for (const auto& c : Commands())
        text += QString("  %1 %2\n").arg(c.name, c.synopsis).trimmed().prepend("  ") + "\n" +
                Wrap(c.summary, 6);
    text += "\nExit codes:\n";
    for (const char* e : kExitCodes) text += QString("  %1\n").arg(e);
    return text;
}

QString CommandHelpText(const CommandHelp& c) {
    return QString("Usage: %1\n\n").arg(CommandLine(c)) + Wrap(c.summary, 0) + "\n" +
           Wrap(c.details, 0);
}

QString ManPage() {
    QString m;
    // The request lines are written with their escapes in place, since Roff would escape the
    // leading point and turn them into plain text.
    m += ".TH SERVOLYN\\-CLI 1 \"\" \"Servolyn\" \"User Commands\"\n";
    m += ".SH NAME\nservolyn\\-cli \\- the HVD731 servo drive from a terminal or a script\n";
    m += ".SH SYNOPSIS\n.B " + Roff(kUsage) + "\n";
    m += ".SH DESCRIPTION\n" + Roff(kDescription) + "\n";
    m += ".SH OPTIONS\n";
    // .TP takes the next line as the tag and what follows as its indented text, so an option's
    // name must stay on one line.
    for (const auto& o : kOptions)
        m += ".TP\n.B " + Roff(o.name) + "\n" + Roff(OptionText(o)) + "\n";
    m += ".SH COMMANDS\n";
    for (const auto& c : Commands()) {
        m += ".TP\n.B " + Roff(QString("%1 %2").arg(c.name, c.synopsis).trimmed()) + "\n";
        m += Roff(c.summary) + "\n.br\n" + Roff(c.details) + "\n";
    }
    m += ".SH EXIT STATUS\n";
    for (const char* e : kExitCodes) m += Roff(e) + "\n.br\n";
    // .nf keeps the line breaks of the examples, which the formatter would otherwise run together;
    // .fi turns filling on again for what follows.
    m += ".SH EXAMPLES\n.nf\n" +
         Roff(
             "servolyn-cli --port /dev/ttyUSB0 backup good.tpf\n"
             "servolyn-cli --port COM2 --port COM3 restore good.tpf\n"
             "servolyn-cli --port COM2 --port COM3 errors\n"
             "servolyn-cli --simulate scope --time 1000ms --count 3 --csv trace.csv") +
         "\n.fi\n";
    m += ".SH SEE ALSO\n.BR servolyn (1)\n";
    return m;
}
