#pragma once
// What every command shares: the plan its arguments and files are checked into before any port
// opens, what it hands to the run, and the result it gives back.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>

#include "cli/cli_io.h"
#include "cli/cli_seams.h"
#include "cli/invocation.h"
#include "config/parameter_file.h"

struct Result {
    int code = kExitOk;
    QJsonObject json;
    QStringList lines;  // what standard output shows without --json
    QString error;      // why it failed, when the messages said do not tell it
};

inline Result Fail(int code, const QString& error = {}) { return Result{code, {}, {}, error}; }

// A command's arguments checked, files read: what the run needs, or the usage error (exit 2).
struct Plan {
    QString error;  // empty when the command may run; " " when the reason is already said
    uint32_t reg = 0, count = 1, value = 0;
    QString file;
    ParsedParameterFile parsed;
    bool clearAll = false, clearCurrent = false;
    std::map<QString, QString> options;
    int traceTime = 20;  // "2000ms", the scope's choice at load
    double amps = 0, kp = 0, ki = 0;
    bool gainsGiven = false;
    double overshoot = 2;  // tune: the target, % of the amplitude
    int maxSteps = 4;      // tune: the plan's budget
    bool apply = false, store = false;
    QStringList notes;  // what the run says about rounded values

    // The --csv target, or empty.
    QString CsvTarget() const { return options.count("--csv") ? options.at("--csv") : QString(); }
};

// What a command's run gets: the checked plan, the port it runs on (open, a drive answering,
// for the commands that open one) and where it speaks.
struct CommandRun {
    const Invocation& invocation;
    const Plan& plan;
    const QString& port;
    CliIo& io;
    CliSeams& seams;
};

// Checks a command's own arguments (invocation.args) into `plan`; sets plan.error when they are
// bad.
using PlanFunction = void (*)(const Invocation& invocation, Plan& plan, CliSeams& seams);
using RunFunction = Result (*)(CommandRun& run);
// The one-line summary of a copy's JSON result, with several ports.
using SummaryFunction = QString (*)(const QJsonObject& json);

// A value at the precision of its source: a single-precision 2 A is 2, not 1.9999998807907104
// (its shortest text read back), and a double or an integer is written as it is.
template <typename T>
double JsonNumber(T value) {
    if constexpr (std::is_same_v<T, float>) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::strtod(std::string(text, end).c_str(), nullptr);
    } else {
        return double(value);
    }
}

// A command that gave up on the link: the link's failure said through the reporter, exit 1.
Result LinkFailed();
