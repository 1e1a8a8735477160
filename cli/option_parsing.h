#pragma once
// The pieces a command's arguments are read with.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

// An unsigned number, decimal or 0x hexadecimal, at most `max`.
bool ParseUnsigned(const QString& text, uint32_t max, uint32_t& value);
// A finite number.
bool ParseNumber(const QString& text, double& value);

// A command's options of the form --name VALUE (or --name=VALUE); flags are listed in `flags`.
// False with `error` on an unknown option or a missing value.
//
// Not QCommandLineParser, as the common options are: a command's arguments take words that start
// with one dash as plain arguments ("-5", "-x"), where the parser reads letters; the first
// problem in the order given is the one said, where the parser gives a missing value precedence
// over an earlier unknown option; and the texts said ("unknown option --apply=1", "--time needs
// a value") are the command line's own, not the parser's.
bool SplitOptions(const QStringList& args, const QStringList& valued, const QStringList& flags,
                  std::map<QString, QString>& options, QStringList& positional, QString& error);
