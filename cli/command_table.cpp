/*
 * Keeps all commands in one constant table, where an entry joins the help texts to the functions
 * that check the arguments (plan), run the command (run) and shorten its JSON result to a line
 * (oneLine). The help and the manual page walk the whole table, while RunCli finds one entry by
 * name and goes by its opensPort and severalPorts to run it in this process, start a copy per port
 * or refuse. Entries name the fields they set, and a field left out keeps the default CliCommand
 * gives it. In this table the entries with severalPorts are exactly those that have a oneLine.
 */
#include "cli/command_table.h"

#include "cli/commands.h"

namespace {
// Every command: its help (--help, COMMAND --help and the manual page are made from these texts),
// how its arguments are checked, how it runs, and what else running it needs.
const std::vector<CliCommand> kCommands = {
    {
        .name = "ports",
        .synopsis = "",
        .summary = "The serial ports the system reports, with their COMn numbers.",
        .details =
            "Lists COM1 to COM12 as the windows offer them: the device behind each number and the "
            "system's description of it.",
        .severalPorts = false,
        .opensPort = false,
        .run = RunPorts,
    },
    {
        .name = "probe",
        .synopsis = "",
        .summary = "The presence test of the connect dialog; exit 0 when a drive answers.",
        .details = "Opens the port at 38400 baud and reads register 0 once, accepting a reply that "
                   "needed up to "
                   "ten short waits, as the connect dialog does.",
        .severalPorts = true,
        .plan = PlanNoArguments,
        .run = RunProbe,
        .oneLine = SummarizeProbe,
    },
    {
        .name = "read",
        .synopsis = "REG [COUNT]",
        .summary = "Reads COUNT registers (1 when not given) from REG.",
        .details = "Prints each register's value in decimal (unsigned) and hex. REG is 0 to 65535, "
                   "COUNT 1 to "
                   "1635. Twelve attempts, as in the tuning windows.",
        .severalPorts = false,
        .plan = PlanRead,
        .run = RunRead,
    },
    {
        .name = "write",
        .synopsis = "REG VALUE",
        .summary = "Writes VALUE (0 to 65535) to register REG.",
        .details = "A raw write with the echo check and twelve attempts; the value is not clamped.",
        .severalPorts = false,
        .plan = PlanWrite,
        .run = RunWrite,
    },
    {
        .name = "backup",
        .synopsis = "FILE.tpf",
        .summary = "Saves the drive's parameter set to FILE.tpf.",
        .details = "The 14 reads of File > Save. The file is written only after all of them "
                   "succeeded, and "
                   "atomically: a dead link or Ctrl+C leaves no file, and an existing file as it "
                   "was. With "
                   "several ports FILE must contain {port}, which becomes each port's name (COM3, "
                   "ttyUSB0).",
        .severalPorts = true,
        .filePerPort = true,
        .plan = PlanBackup,
        .run = RunBackup,
        .oneLine = SummarizeBackup,
    },
    {
        .name = "restore",
        .synopsis = "FILE.tpf",
        .summary = "Writes the file's parameter set to the drive and stores it.",
        .details =
            "The file's 14 writes as File > Open makes them, then the store command of Download to "
            "Drive. The store command is sent only when all 14 writes succeeded; otherwise the "
            "command "
            "stops with exit 1 and names the registers that failed, so a mixed set is never made "
            "permanent. Nothing is asked: the command line is the confirmation. A line whose index "
            "is a "
            "register number other than the register of its place (lines moved by hand) makes the "
            "file bad: exit 2, nothing sent.",
        .severalPorts = true,
        .plan = PlanSetFile,
        .run = RunRestore,
        .oneLine = SummarizeRestore,
    },
    {
        .name = "reset",
        .synopsis = "",
        .summary = "What Reset Drvie does: the default file's 14 writes, then the store command.",
        .details =
            "Reads Default.tpf beside the program (or in the installed data folder), writes its 14 "
            "values and then sends the store command, only when all 14 writes succeeded. Nothing "
            "is "
            "asked.",
        .severalPorts = false,
        .plan = PlanReset,
        .run = RunReset,
    },
    {
        .name = "store",
        .synopsis = "",
        .summary = "The store command of Download to Drive: the drive keeps its parameters.",
        .details = "Sends the store command (register 12 = 1) with the waits Download to Drive "
                   "gives it: the "
                   "drive's reply a second later, half a second after it, up to twelve attempts.",
        .severalPorts = true,
        .plan = PlanNoArguments,
        .run = RunStore,
        .oneLine = SummarizeStore,
    },
    {
        .name = "diff",
        .synopsis = "FILE.tpf",
        .summary = "Compares the file's parameter set with the drive's.",
        .details = "Reads the drive's 14 parameters as File > Save does and prints each register "
                   "that differs, "
                   "named as the windows label it (\"Kp (current loop), register 0: drive 600, "
                   "file 1234\"), "
                   "then how many differ. Exit 4 when any register differs; with several ports "
                   "each port's line "
                   "names its differing registers.",
        .severalPorts = true,
        .plan = PlanSetFile,
        .run = RunDiff,
        .oneLine = SummarizeDiff,
    },
    {
        .name = "errors",
        .synopsis = "[--clear | --clear-current]",
        .summary = "The drive's error history.",
        .details =
            "Reads the ten error records, each decoded to the names the error tracing window "
            "shows. "
            "--clear clears the whole history first, --clear-current the current error (then the "
            "history is read twice, as the window does). Five attempts per exchange.",
        .severalPorts = true,
        .plan = PlanErrors,
        .run = RunErrors,
        .oneLine = SummarizeErrors,
    },
    {
        .name = "scope",
        .synopsis = "[--time 2000ms] [--count N] [--csv FILE]",
        .summary = "N scope captures (1 when not given), decoded to the scope's units.",
        .details =
            "Reads the encoder resolution, selects the three trace channels, writes the trace time "
            "(100ms to 1000ms in steps of 100, 1200ms, 1500ms, 2000ms, 2500ms or 3000ms) and "
            "captures "
            "as the scope does: following error in pulses, measured velocity in r/min, measured "
            "current "
            "in mA. --csv writes every sample as the scope's Export Trace does (time in ms, "
            "current in "
            "A, velocity, following error, under # lines naming the program, date, port, encoder "
            "resolution, trace time and sample period); - is standard output, and the result lines "
            "then "
            "go to standard error. One capture is written whole and atomically once it is in. With "
            "--count above 1 the file is written as the captures arrive, on purpose not "
            "atomically: a "
            "leading capture column numbers them, each capture's rows are flushed as soon as it is "
            "in, "
            "and with --json each capture is printed as a JSON line of its own, so that a run that "
            "fails "
            "or is stopped at capture 9 keeps captures 1 to 8 (and its last JSON object gives the "
            "exit "
            "code).",
        .severalPorts = false,
        .plan = PlanScope,
        .run = RunScope,
    },
    {
        .name = "step",
        .synopsis = "--amps A [--kp N --ki N] [--csv FILE]",
        .summary = "One current step test of A amperes; prints its step metrics.",
        .details =
            "Writes Kp and Ki (read from the drive when not given), the step amplitude and the "
            "start of "
            "the step as the current loop window does, and reads the 200 samples. A value that "
            "Start's "
            "clamps would change is bad input (exit 2): A is 0 to 5, Kp 1 to 65535, Ki 0 to 65535; "
            "a "
            "fraction of a gain is rounded as the window rounds it (ties to even), and said. "
            "Prints the final value (mean of the last 20 samples), the peak and where it occurs, "
            "the "
            "overshoot, the 10 % to 90 % rise, the settling to 5 % and 2 % in samples and the "
            "steady-state error, as the Metrics window gives them. Register 2 is set back to 0 at "
            "the end "
            "in every case, as closing the "
            "window does, also after a failure or Ctrl+C. --csv writes the samples as the current "
            "loop "
            "window's Export Trace does (sample, current and step in A, under # lines naming the "
            "program, date, port, gains, step amplitude and trace time); - is standard output, and "
            "the "
            "metrics then go to standard error.",
        .severalPorts = false,
        .plan = PlanStep,
        .run = RunStep,
    },
    {
        .name = "tune",
        .synopsis =
            "current --amps A [--overshoot P] [--max-steps N] [--apply] [--store] [--csv FILE] | "
            "position [--budget N] [--speed R] [--acceleration S] [--distance D] [--interval MS] "
            "[--repeat N] [--time MS] [--peak-current A] [--apply] [--store]",
        .summary =
            "Tunes the current loop's Kp and Ki with step tests of A amperes, or the position "
            "loop's Kp, Ki and Kd with pulser runs; prints the proposal.",
        .details =
            "Reads the gains in force (registers 0 and 1), then runs the plan of step tests as the "
            "current loop window runs a step: step 1 at the gains in force, step 2 at the same Kp "
            "with "
            "Ki 0, step 3 at the gains designed on the model identified from them (the "
            "verification), "
            "and step 4 only when the verification missed, after the model is fitted again to "
            "every "
            "step. Gains the drive cannot use (no response, an oscillation, an over-current) start "
            "a "
            "ladder of P-only steps from a low Kp with a budget of its own, said before it starts. "
            "The "
            "budget is printed before the first step, then one line per step (its role, gains, "
            "overshoot and 2 % settling in samples), then the proposal: the old and new gains, the "
            "model (the winding's time constant in samples, the delay, the measurement lag, the "
            "fit's "
            "RMS residual as % of the amplitude), the predicted and measured overshoot and "
            "settling, "
            "the steps used and the time taken. A is 0.5 to 5; P, the overshoot target in % of A, "
            "is 0 "
            "to 20 (2 when not given); N, the plan's budget, is 3 or 4 (4 when not given). The "
            "tune "
            "stops at once on an over-current in the error history (read before and after each "
            "step), "
            "a response above twice A, a link failure or Ctrl+C. Step test mode ends (register 2 = "
            "0) "
            "in every case. Without --apply the drive ends with its starting gains; --apply leaves "
            "the "
            "verified gains; --store (only with --apply) then sends the store command as store "
            "does. When "
            "the gains cannot be written back, the message names the gains the drive may hold. "
            "--json "
            "gives one report object: the gains before and after, every step, the model, the fit, "
            "the "
            "predicted and measured metrics, the steps used and the time taken. --csv writes every "
            "step "
            "of the tune into one file as it comes in, numbered by a leading run column (- is "
            "standard "
            "output, and the lines then go to standard error). Exit 0 when tuned, 1 on a link "
            "failure, "
            "5 when no gains met the target within the budget (the starting gains back), 130 or "
            "143 on "
            "SIGINT or SIGTERM (the starting gains back, step test mode ended). "
            "tune position reads the encoder resolution and the gains in force (registers 19 and 6 "
            "to 8), then searches Kp, Ki and Kd for the smallest RMS following error of the "
            "pulser's test motion: R r/min, S r/s^2, D pulses, a dwell of MS ms, N times out and "
            "back (1000, 100, 40000, 50 and 1 when not given, the position loop window's start-up "
            "boxes). Each candidate is judged on a fresh pulser run (the pulser started afresh, "
            "its first trace captured as the window's Start captures it, the motion waited out "
            "before the next), on the median of three runs when two runs at the gains in force "
            "differ by more than 25 %. The trace time covers one move and its settling (--time "
            "takes one of the window's trace times instead). Ringing after the move raises a "
            "run's cost; a peak current above --peak-current A makes a run worse than any within "
            "it. The budget N (30 when not given, 3 to 150) is printed before the first run with "
            "the trace time, then one line per run; the search ends early when no candidate "
            "improves. The tune stops at once on an error record in the drive's error history, a "
            "run still oscillating after its move, a link failure or Ctrl+C; the pulser is then "
            "stopped (register 9 = 0) and the starting gains written back, as at the end of every "
            "tune without --apply. Exit 5 when no gains kept the peak current within the limit. "
            "One port at a time.",
        .severalPorts = false,
        .plan = PlanTune,
        .run = RunTune,
    },
    {
        .name = "journal",
        .synopsis = "[--since TIME] [--port P] [--json]",
        .summary =
            "Prints the change journal: every write to the drive's parameters, oldest first.",
        .details =
            "Reads $XDG_STATE_HOME/servolyn/journal.jsonl (else ~/.local/state/servolyn/), the "
            "previous journal.1.jsonl first, which both programs append to: one line per record "
            "with its time (UTC), port, what it did (write, store, clear or undo), the register "
            "and its label, the value before (? when the program did not know it) and after, where "
            "it came from (a window, a menu item with its file, a command line) and whether it "
            "failed. --since keeps the records at or after TIME (2026-12-18, 2026-12-18T14:30 or "
            "with seconds, local time unless it ends in Z or an offset); --port keeps those of one "
            "port, named as COMn, as its device or as the record names it (may repeat). --json "
            "prints them as one object with a \"records\" array. Damaged lines are skipped and "
            "counted on standard error. No port opens; exit 1 when the journal exists but cannot "
            "be read.",
        .severalPorts = false,
        .opensPort = false,
        .plan = PlanJournal,
        .run = RunJournal,
    },
};
}  // namespace

// Gives the table itself, not a copy, and it stays valid while the program runs. Its order is what
// the user sees: --help and the manual page list the commands in it, and the text of --port names
// those with severalPorts in it, now "probe, backup, restore, store, diff and errors". The vector
// is filled during the start-up of this source file, so the initializer of a static object in
// another source file must not call this: it could run first and find the table not yet built.
const std::vector<CliCommand>& Commands() { return kCommands; }

// Finds an entry by its whole name, with upper and lower case kept apart: "read" is found, "Read"
// and "rea" are not. The pointer leads into the constant table, so the caller neither frees it nor
// has to copy the entry. RunCli reads the port rules from the result: severalPorts is asked only
// of a command that opens a port, so ports and journal, with opensPort false, run once in this
// process even when several --port options are given.
const CliCommand* FindCommand(const QString& name) {
    // The loop variable has to be a reference, since its address is returned: with a copy the
    // pointer would dangle as soon as the function ends. The first match wins, so names must be
    // unique in the table; a second entry of the same name could not be reached here, though the
    // help would still list it. A plain search from the top is enough for a table this short that
    // is searched by name once in a run of RunCli.
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    // Null is an ordinary answer that the caller must test for. An empty name ends here too, as no
    // entry has one. RunCli looks at its help flag before it looks at the null: an unknown command
    // with --help prints the program's help and gives exit 0, while without --help it becomes the
    // usage error "unknown command", or "no command given" for the empty name, with exit 2.
    return nullptr;
}
