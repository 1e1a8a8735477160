#pragma once
// The command line's help: one table of commands from which --help, each command's --help and the
// manual page are all made, so that they never disagree.
#include <QString>
#include <vector>

struct CommandHelp {
    const char* name;
    const char* synopsis;  // the arguments after the name
    const char* summary;   // one line
    const char* details;   // paragraphs separated by blank lines
    bool severalPorts;     // may run on several ports at once
};

const std::vector<CommandHelp>& Commands();
// The command called `name`; null when there is none.
const CommandHelp* FindCommand(const QString& name);

// The program's --help: usage, options, commands and exit codes.
QString ProgramHelp();
// One command's --help.
QString CommandHelpText(const CommandHelp& command);
// The manual page (roff), from the same texts.
QString ManPage();
