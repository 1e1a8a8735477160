#pragma once
// The command line's commands in one table: adding a command is one entry here and its plan and
// run functions. The help, the manual page, the dispatcher and the runs on several ports all read
// this table.
#include <QString>
#include <vector>

#include "cli/command_run.h"

struct CliCommand {
    const char* name;
    const char* synopsis;         // the arguments after the name
    const char* summary;          // one line
    const char* details;          // paragraphs separated by blank lines
    bool severalPorts = false;    // may run on several ports at once, one copy of the program each
    bool opensPort = true;        // false: runs without opening a port (and takes any --port list)
    bool filePerPort = false;     // on several ports, its FILE is a pattern with {port}
    PlanFunction plan = nullptr;  // checks the arguments and files; none: takes them as given
    RunFunction run = nullptr;    // on the open port, once a drive answers
    SummaryFunction oneLine = nullptr;  // a copy's result in one line, with several ports
};

const std::vector<CliCommand>& Commands();
// The command called `name`; null when there is none.
const CliCommand* FindCommand(const QString& name);
