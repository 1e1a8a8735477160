/*
 * Checks, runs and sums up the errors command. The plan's two clear flags decide what is erased
 * before the history is read, so the lines and the JSON show what the drive reports after
 * clearing. The one-line summary works from that JSON alone, so the keys written by the run and
 * read by the summary must stay the same.
 */
#include <QJsonArray>

#include "cli/commands.h"
#include "error_trace/error_history.h"
#include "link/drive_link.h"
#include "link/link_report.h"

void PlanErrors(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    // The whole list is compared, so both options together, or one given twice, match neither and
    // are refused.
    plan.clearAll = args == QStringList{"--clear"};
    plan.clearCurrent = args == QStringList{"--clear-current"};
    if (!args.isEmpty() && !plan.clearAll && !plan.clearCurrent)
        plan.error = "errors takes --clear or --clear-current, or nothing";
}

Result RunErrors(CommandRun& run) {
    const Plan& plan = run.plan;
    const bool clearAll = plan.clearAll;
    const bool clearCurrent = plan.clearCurrent;
    if ((clearAll && !ClearErrorHistory(ProgramLink(), ErrorClear::WholeHistory)) ||
        (clearCurrent && !ClearErrorHistory(ProgramLink(), ErrorClear::CurrentError)))
        return LinkFailed();
    // After clearing the current error the window reads the history twice.
    auto records = ReadErrorHistory(ProgramLink());
    // The second read replaces the first, so its failure fails the run even though the first one
    // worked.
    if (records && clearCurrent) records = ReadErrorHistory(ProgramLink());
    if (!records) return LinkFailed();
    Result r;
    QJsonArray list;
    for (int c = 0; c < kErrorRecords; ++c) {
        QStringList names;
        QJsonArray jsonNames;
        for (int row = 0; row < kErrorKinds; ++row) {
            if (!ErrorRecorded((*records)[c], row)) continue;
            names << kErrorKindCaptions[row];
            jsonNames.append(kErrorKindCaptions[row]);
        }
        list.append(
            QJsonObject{{"record", c}, {"value", int((*records)[c])}, {"errors", jsonNames}});
        r.lines << QString("%1\t%2").arg(c).arg(names.isEmpty() ? "-" : names.join(", "));
    }
    r.json["records"] = list;
    r.json["cleared"] = clearAll ? "all" : clearCurrent ? "current" : QJsonValue();
    return r;
}

QString SummarizeErrors(const QJsonObject& json) {
    QStringList records;
    for (const auto& r : json["records"].toArray()) {
        const auto errors = r.toObject()["errors"].toArray();
        // Empty records are left out and the others keep their numbers: A and B in record 0 and C
        // in record 2 give "0: A, B; 2: C".
        if (errors.isEmpty()) continue;
        QStringList names;
        for (const auto& e : errors) names << e.toString();
        records << QString("%1: %2").arg(r.toObject()["record"].toInt()).arg(names.join(", "));
    }
    return records.isEmpty() ? "no errors recorded" : records.join("; ");
}
