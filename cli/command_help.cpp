#include "cli/command_help.h"

#include <QStringList>

namespace {
const char* const kUsage =
    "servolyn-cli [--port DEVICE|COMn]... [--simulate [--winding KEY=VALUE,...]] [--fast-link] "
    "[--json] [--verbose] COMMAND [ARGS]";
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
const OptionHelp kOptions[] = {
    {"--port DEVICE|COMn",
     "The serial port: a device such as /dev/ttyUSB0, or COM1 to COM12 as the windows number the "
     "ports the system reports, in name order; N=DEVICE makes COMn open DEVICE, as servolyn "
     "--port does. COM1 when not given. A port may not be given twice, also not under two names "
     "of one device; a device that another copy of the tools holds is refused (exit 3). probe, "
     "backup, restore, store, diff and errors take several --port options and run on all of those "
     "drives at once, one copy of "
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
    {"--help", "Prints this help; COMMAND --help prints the help of one command."},
    {"--version", "Prints the version."},
};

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

const std::vector<CommandHelp> kCommands = {
    {"ports", "", "The serial ports the system reports, with their COMn numbers.",
     "Lists COM1 to COM12 as the windows offer them: the device behind each number and the "
     "system's description of it.",
     false},
    {"probe", "", "The presence test of the connect dialog; exit 0 when a drive answers.",
     "Opens the port at 38400 baud and reads register 0 once, accepting a reply that needed up to "
     "ten short waits, as the connect dialog does.",
     true},
    {"read", "REG [COUNT]", "Reads COUNT registers (1 when not given) from REG.",
     "Prints each register's value in decimal (unsigned) and hex. REG is 0 to 65535, COUNT 1 to "
     "1635. Twelve attempts, as in the tuning windows.",
     false},
    {"write", "REG VALUE", "Writes VALUE (0 to 65535) to register REG.",
     "A raw write with the echo check and twelve attempts; the value is not clamped.", false},
    {"backup", "FILE.tpf", "Saves the drive's parameter set to FILE.tpf.",
     "The 14 reads of File > Save. The file is written only after all of them succeeded, and "
     "atomically: a dead link or Ctrl+C leaves no file, and an existing file as it was. With "
     "several ports FILE must contain {port}, which becomes each port's name (COM3, ttyUSB0).",
     true},
    {"restore", "FILE.tpf", "Writes the file's parameter set to the drive and stores it.",
     "The file's 14 writes as File > Open makes them, then the store command of Download to "
     "Drive. The store command is sent only when all 14 writes succeeded; otherwise the command "
     "stops with exit 1 and names the registers that failed, so a mixed set is never made "
     "permanent. Nothing is asked: the command line is the confirmation. A line whose index is a "
     "register number other than the register of its place (lines moved by hand) makes the "
     "file bad: exit 2, nothing sent.",
     true},
    {"reset", "", "What Reset Drvie does: the default file's 14 writes, then the store command.",
     "Reads Default.tpf beside the program (or in the installed data folder), writes its 14 "
     "values and then sends the store command, only when all 14 writes succeeded. Nothing is "
     "asked.",
     false},
    {"store", "", "The store command of Download to Drive: the drive keeps its parameters.",
     "Sends the store command (register 12 = 1) with the waits Download to Drive gives it: the "
     "drive's reply a second later, half a second after it, up to twelve attempts.",
     true},
    {"diff", "FILE.tpf", "Compares the file's parameter set with the drive's.",
     "Reads the drive's 14 parameters as File > Save does and prints each register that differs, "
     "named as the windows label it (\"Kp (current loop), register 0: drive 600, file 1234\"), "
     "then how many differ. Exit 4 when any register differs; with several ports each port's line "
     "names its differing registers.",
     true},
    {"errors", "[--clear | --clear-current]", "The drive's error history.",
     "Reads the ten error records, each decoded to the names the error tracing window shows. "
     "--clear clears the whole history first, --clear-current the current error (then the "
     "history is read twice, as the window does). Five attempts per exchange.",
     true},
    {"scope", "[--time 2000ms] [--count N] [--csv FILE]",
     "N scope captures (1 when not given), decoded to the scope's units.",
     "Reads the encoder resolution, selects the three trace channels, writes the trace time "
     "(100ms to 1000ms in steps of 100, 1200ms, 1500ms, 2000ms, 2500ms or 3000ms) and captures "
     "as the scope does: following error in pulses, measured velocity in r/min, measured current "
     "in mA. --csv writes every sample as the scope's Export Trace does (time in ms, current in "
     "A, velocity, following error, under # lines naming the program, date, port, encoder "
     "resolution, trace time and sample period); - is standard output, and the result lines then "
     "go to standard error. One capture is written whole and atomically once it is in. With "
     "--count above 1 the file is written as the captures arrive, on purpose not atomically: a "
     "leading capture column numbers them, each capture's rows are flushed as soon as it is in, "
     "and with --json each capture is printed as a JSON line of its own, so that a run that fails "
     "or is stopped at capture 9 keeps captures 1 to 8 (and its last JSON object gives the exit "
     "code).",
     false},
    {"step", "--amps A [--kp N --ki N] [--csv FILE]",
     "One current step test of A amperes; prints its step metrics.",
     "Writes Kp and Ki (read from the drive when not given), the step amplitude and the start of "
     "the step as the current loop window does, and reads the 200 samples. A value that Start's "
     "clamps would change is bad input (exit 2): A is 0 to 5, Kp 1 to 65535, Ki 0 to 65535; a "
     "fraction of a gain is rounded as the window rounds it (ties to even), and said. "
     "Prints the final value (mean of the last 20 samples), the peak and where it occurs, the "
     "overshoot, the 10 % to 90 % rise, the settling to 5 % and 2 % in samples and the "
     "steady-state error, as the Metrics window gives them. Register 2 is set back to 0 at the end "
     "in every case, as closing the "
     "window does, also after a failure or Ctrl+C. --csv writes the samples as the current loop "
     "window's Export Trace does (sample, current and step in A, under # lines naming the "
     "program, date, port, gains, step amplitude and trace time); - is standard output, and the "
     "metrics then go to standard error.",
     false},
    {"tune", "current --amps A [--overshoot P] [--max-steps N] [--apply] [--store] [--csv FILE]",
     "Tunes the current loop's Kp and Ki with step tests of A amperes; prints the proposal.",
     "Reads the gains in force (registers 0 and 1), then runs the plan of step tests as the "
     "current loop window runs a step: step 1 at the gains in force, step 2 at the same Kp with "
     "Ki 0, step 3 at the gains designed on the model identified from them (the verification), "
     "and step 4 only when the verification missed, after the model is fitted again to every "
     "step. Gains the drive cannot use (no response, an oscillation, an over-current) start a "
     "ladder of P-only steps from a low Kp with a budget of its own, said before it starts. The "
     "budget is printed before the first step, then one line per step (its role, gains, "
     "overshoot and 2 % settling in samples), then the proposal: the old and new gains, the "
     "model (the winding's time constant in samples, the delay, the measurement lag, the fit's "
     "RMS residual as % of the amplitude), the predicted and measured overshoot and settling, "
     "the steps used and the time taken. A is 0.5 to 5; P, the overshoot target in % of A, is 0 "
     "to 20 (2 when not given); N, the plan's budget, is 3 or 4 (4 when not given). The tune "
     "stops at once on an over-current in the error history (read before and after each step), "
     "a response above twice A, a link failure or Ctrl+C. Step test mode ends (register 2 = 0) "
     "in every case. Without --apply the drive ends with its starting gains; --apply leaves the "
     "verified gains; --store (only with --apply) then sends the store command as store does. When "
     "the gains cannot be written back, the message names the gains the drive may hold. --json "
     "gives one report object: the gains before and after, every step, the model, the fit, the "
     "predicted and measured metrics, the steps used and the time taken. --csv writes every step "
     "of the tune into one file as it comes in, numbered by a leading run column (- is standard "
     "output, and the lines then go to standard error). Exit 0 when tuned, 1 on a link failure, "
     "5 when no gains met the target within the budget (the starting gains back), 130 or 143 on "
     "SIGINT or SIGTERM (the starting gains back, step test mode ended). One port at a time.",
     false},
};

QString Wrap(const QString& text, int indent, int width = 79) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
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
    text.replace('\\', "\\e");
    text.replace('-', "\\-");
    if (text.startsWith('.') || text.startsWith('\'')) text.prepend("\\&");
    return text;
}

QString CommandLine(const CommandHelp& c) {
    return QString("servolyn-cli [options] %1 %2").arg(c.name, c.synopsis).trimmed();
}
}  // namespace

const std::vector<CommandHelp>& Commands() { return kCommands; }

const CommandHelp* FindCommand(const QString& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

QString ProgramHelp() {
    QString text = QString("Usage: %1\n\n").arg(kUsage) + Wrap(kDescription, 0) + "\nOptions:\n";
    for (const auto& o : kOptions) text += QString("  %1\n").arg(o.name) + Wrap(o.text, 6);
    text += "\nCommands:\n";
    for (const auto& c : kCommands)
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
    m += ".TH SERVOLYN\\-CLI 1 \"\" \"Servolyn\" \"User Commands\"\n";
    m += ".SH NAME\nservolyn\\-cli \\- the HVD731 servo drive from a terminal or a script\n";
    m += ".SH SYNOPSIS\n.B " + Roff(kUsage) + "\n";
    m += ".SH DESCRIPTION\n" + Roff(kDescription) + "\n";
    m += ".SH OPTIONS\n";
    for (const auto& o : kOptions) m += ".TP\n.B " + Roff(o.name) + "\n" + Roff(o.text) + "\n";
    m += ".SH COMMANDS\n";
    for (const auto& c : kCommands) {
        m += ".TP\n.B " + Roff(QString("%1 %2").arg(c.name, c.synopsis).trimmed()) + "\n";
        m += Roff(c.summary) + "\n.br\n" + Roff(c.details) + "\n";
    }
    m += ".SH EXIT STATUS\n";
    for (const char* e : kExitCodes) m += Roff(e) + "\n.br\n";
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
