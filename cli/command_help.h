#pragma once
// The command line's help, made from the command table (command_table.h): --help, each command's
// --help and the manual page, so that they never disagree.
#include <QString>

#include "cli/command_table.h"

// A command as its help reads it.
using CommandHelp = CliCommand;

// The program's --help: usage, options, commands and exit codes.
QString ProgramHelp();
// One command's --help.
QString CommandHelpText(const CommandHelp& command);
// The manual page (roff), from the same texts.
QString ManPage();
