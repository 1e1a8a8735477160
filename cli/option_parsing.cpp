/*
 * Turns argument words into numbers and options for the commands' checks. Failure comes back as
 * false; SplitOptions also gives a text and stops at the first problem, with what it read before
 * that still in its outputs.
 */
#include "cli/option_parsing.h"

#include <cmath>

bool ParseUnsigned(const QString& text, uint32_t max, uint32_t& value) {
    bool ok = false;
    // "0x1F" is read as "1F" in base 16, giving 31; a number beyond 32 bits clears ok.
    const uint v = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                              : text.toUInt(&ok, 10);
    if (!ok || v > max) return false;
    value = v;
    return true;
}

bool ParseNumber(const QString& text, double& value) {
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

bool SplitOptions(const QStringList& args, const QStringList& valued, const QStringList& flags,
                  std::map<QString, QString>& options, QStringList& positional, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith("--")) {
            positional << a;
            continue;
        }
        const int eq = a.indexOf('=');
        const QString name = eq < 0 ? a : a.left(eq);
        if (flags.contains(name) && eq < 0) {
            options[name] = "1";
        } else if (valued.contains(name)) {
            if (eq >= 0) {
                options[name] = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next word is the value even if it starts with dashes: "--time --apply" sets
                // --time to "--apply".
                options[name] = args[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}
