#pragma once
// Each command's parts that the command table (command_table.cpp) names: how its arguments are
// checked, how it runs, and how a run on several ports sums up its result in one line.
#include "cli/command_run.h"

// Registers and ports (register_commands.cpp).
void PlanNoArguments(const Invocation& inv, Plan& plan, CliSeams& seams);
void PlanRead(const Invocation& inv, Plan& plan, CliSeams& seams);
void PlanWrite(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunPorts(CommandRun& run);
Result RunProbe(CommandRun& run);
Result RunRead(CommandRun& run);
Result RunWrite(CommandRun& run);
QString SummarizeProbe(const QJsonObject& json);

// The parameter set (parameter_set_commands.cpp).
void PlanBackup(const Invocation& inv, Plan& plan, CliSeams& seams);
void PlanSetFile(const Invocation& inv, Plan& plan, CliSeams& seams);
void PlanReset(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunBackup(CommandRun& run);
Result RunRestore(CommandRun& run);
Result RunReset(CommandRun& run);
Result RunStore(CommandRun& run);
Result RunDiff(CommandRun& run);
QString SummarizeBackup(const QJsonObject& json);
QString SummarizeRestore(const QJsonObject& json);
QString SummarizeStore(const QJsonObject& json);
QString SummarizeDiff(const QJsonObject& json);
// The store command with the waits Download to Drive gives it (also a tune's --store).
Result StoreParameters(CliIo& io);

// The error history (errors_command.cpp).
void PlanErrors(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunErrors(CommandRun& run);
QString SummarizeErrors(const QJsonObject& json);

// Traces: scope captures and the step test (trace_commands.cpp).
void PlanScope(const Invocation& inv, Plan& plan, CliSeams& seams);
void PlanStep(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunScope(CommandRun& run);
Result RunStep(CommandRun& run);

// The change journal (journal_command.cpp).
void PlanJournal(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunJournal(CommandRun& run);

// The current-loop tune (tune_command.cpp).
void PlanTune(const Invocation& inv, Plan& plan, CliSeams& seams);
Result RunTune(CommandRun& run);
