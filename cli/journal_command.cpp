// servolyn-cli journal: the change journal both programs append to, read back for a report.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include "cli/commands.h"
#include "platform/journal.h"

namespace {
const char* const kJournalUsage = "journal expects [--since TIME] [--port P]";

// "2026-12-18", "2026-12-18T14:30", "2026-12-18 14:30:05", with Z or an offset for a time that
// is not local.
QDateTime ParseSince(QString text) {
    text = text.trimmed();
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    // Ten characters can only be a bare date, which means the start of that day in local time.
    // Text that does not parse gives an invalid QDateTime, which the plan turns into an error.
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? day.startOfDay() : QDateTime();
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// The record's port names it "COM3 (/dev/ttyUSB0)": COM3, /dev/ttyUSB0, ttyUSB0 and the whole
// text all name it.
bool NamesPort(const QString& recordPort, const QString& wanted) {
    if (recordPort.compare(wanted, Qt::CaseInsensitive) == 0) return true;
    const qsizetype open = recordPort.indexOf(" (");
    const QString com = open < 0 ? recordPort : recordPort.left(open);
    if (com.compare(wanted, Qt::CaseInsensitive) == 0) return true;
    if (open < 0 || !recordPort.endsWith(')')) return false;
    // For "COM3 (/dev/ttyUSB0)" open is 4 and the size 19, so this takes 19 - 4 - 3 = 12
    // characters from position 6: "/dev/ttyUSB0". Unlike the COM name, the device is compared with
    // its case, as file names differ by case.
    const QString device = recordPort.mid(open + 2, recordPort.size() - open - 3);
    return device == wanted || QFileInfo(device).fileName() == wanted;
}

// Fifteen significant digits print a decimal such as 0.1 as it was typed, without the binary
// rounding tail.
QString NumberOrMark(const std::optional<double>& value, const char* none) {
    return value ? QString::number(*value, 'g', 15) : QString(none);
}
}  // namespace

void PlanJournal(const Invocation& inv, Plan& plan, CliSeams&) {
    const QStringList& args = inv.args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString value;
        // A --since that is the last word has no value and falls through to the usage error. The
        // ports are not seen here, because ParseInvocation has already taken --port as a common
        // option.
        if (args[i] == "--since" && i + 1 < args.size()) {
            value = args[++i];
        } else if (args[i].startsWith("--since=")) {
            value = args[i].mid(8);
        } else {
            plan.error = kJournalUsage;
            return;
        }
        if (!ParseSince(value).isValid()) {
            plan.error =
                QString("--since: %1 is no time (2026-12-18 or 2026-12-18T14:30)").arg(value);
            return;
        }
        // A repeated --since is checked each time, and the last one counts.
        plan.options["--since"] = value;
    }
}

Result RunJournal(CommandRun& run) {
    // The run sees what its plan saw; a table entry that opens no port runs it here too.
    Plan plan;
    PlanJournal(run.invocation, plan, run.seams);
    if (!plan.error.isEmpty()) {
        run.seams.SayError(plan.error);
        return Fail(kExitUsage);
    }
    JournalFilter filter;
    if (plan.options.count("--since")) filter.since = ParseSince(plan.options.at("--since"));
    const JournalListing listing = ReadJournal(DefaultJournalFolder(), filter);
    if (!listing.error.isEmpty()) {
        run.seams.SayError("The journal cannot be read: " + listing.error);
        return Fail(kExitLinkFailed);
    }
    if (listing.damagedLines > 0)
        run.seams.Say(
            QString("%1 damaged line(s) of the journal skipped").arg(listing.damagedLines));

    Result r;
    QJsonArray records;
    const QStringList& ports = run.invocation.ports;
    for (const JournalRecord& record : listing.records) {
        // Without --port every record is kept; with several, a record stays when one of them names
        // its port.
        if (!ports.isEmpty() && std::none_of(ports.begin(), ports.end(), [&](const QString& p) {
                return NamesPort(record.port, p);
            }))
            continue;
        // The record goes through the journal's own line format and back, so the JSON output has
        // the same fields as the journal.
        records.append(QJsonDocument::fromJson(FormatJournalLine(record)).object());
        // Nine columns parted by tabs, with the time in UTC. A missing register or value still
        // takes its column, so a script can count on the positions.
        r.lines << QStringList{record.time.toUTC().toString(Qt::ISODateWithMs),
                               record.port,
                               JournalKindName(record.kind),
                               record.reg ? QString::number(*record.reg) : QString(),
                               record.label,
                               NumberOrMark(record.before, "?"),
                               NumberOrMark(record.after, ""),
                               record.source,
                               record.ok ? "ok" : "failed"}
                       .join('\t');
    }
    r.json["records"] = records;
    return r;
}
