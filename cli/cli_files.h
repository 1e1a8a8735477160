#pragma once
// The files a command reads and writes: a parameter file read whole, the output files checked
// before any port opens, and a file replaced atomically. Each says why it failed.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "cli/cli_seams.h"
#include "config/parameter_file.h"

// A parameter file read whole, as Open and Reset read it; false when it cannot be read or does
// not hold a whole set (the file error has been said).
bool ReadSetFile(const QString& fileName, ParsedParameterFile& parsed, CliSeams& seams);

// False (said) when `fileName` could not take a command's output: checked before the port is
// opened, so that a device or a FIFO given as the output costs no exchange.
bool CheckOutputFile(const QString& fileName, CliSeams& seams);

// The --csv targets among a command's arguments ("-" is standard output, never a file).
QStringList CsvFileArguments(const QStringList& args);

// Writes `bytes` to `fileName` atomically; false (said) when it cannot.
bool SaveAtomically(const QString& fileName, const QByteArray& bytes, CliSeams& seams);
