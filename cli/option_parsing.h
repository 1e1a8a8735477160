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
bool SplitOptions(const QStringList& args, const QStringList& valued, const QStringList& flags,
                  std::map<QString, QString>& options, QStringList& positional, QString& error);
