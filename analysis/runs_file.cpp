/*
 * Writes runs to a JSON file, reads them back with checks on each field, and exports chosen runs
 * as one CSV table. Saving formats the whole list in memory first and touches the disk only if no
 * run was refused; opening reads the bytes under a size limit and then parses them. Figures are
 * not stored but measured again from the trace on reading. On the way in, one Reader is passed
 * down from file to run, trace and channel, and it carries the first fault back up as a message
 * that names the place. Reading is all or nothing: one bad run refuses the file.
 */
#include "analysis/runs_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "platform/atomic_file.h"
#include "platform/numbers.h"
#include "platform/regular_file.h"

namespace {
// ParseRunsFile refuses a file whose "format" differs from this text, so changing it shuts out the
// files already saved.
const QString kFormatName = QStringLiteral("servolyn runs");

struct RoleName {
    ChannelRole role;
    const char* name;
};
// Used in both directions, by RoleText for writing and by ReadChannel for reading, so what is
// written here must stay readable.
constexpr RoleName kRoleNames[] = {{ChannelRole::Current, "current"},
                                   {ChannelRole::StepCommand, "step command"},
                                   {ChannelRole::Velocity, "velocity"},
                                   {ChannelRole::FollowingError, "following error"}};

QString RoleText(ChannelRole role) {
    for (const RoleName& r : kRoleNames)
        if (r.role == role) return QString::fromLatin1(r.name);
    return {};
}

// A sample as the double whose shortest text is the sample's own, so that the file says "1.3"
// where the float holds 1.3f, and reads back as the same float.
double SampleValue(float value) {
    // Widening 1.3f directly would give 1.2999999523162842. Going through the shortest text "1.3"
    // gives the double 1.3, and narrowing that on reading returns the same float. The value must
    // be finite, which WriteTrace checks first; 32 characters are ample for a float's shortest
    // text.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double exact = 0;
    std::from_chars(text, end, exact);
    return exact;
}

// A setting in the CSV: the shortest text that reads back as the same value, with a dot.
QString ShortestDouble(double value) {
    char text[32];
    // to_chars writes no terminating zero, so the length is taken from the end it returns. The
    // shortest text of a double needs at most 24 characters.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, int(end - text));
}

// With the offset from UTC, as the trace's own head writes it.
QString OffsetTime(const QDateTime& time) {
    // ISODate writes no offset for a plain local time; converting it to a fixed offset makes it
    // appear in the text.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

// An invalid time becomes an empty text, which Reader::Time turns back into an invalid time.
QString TimeText(const QDateTime& time) {
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString();
}

// ---- writing

std::optional<QString> WriteTrace(const TraceRecord& trace, QJsonObject& object) {
    object[QStringLiteral("kind")] = trace.kind == TraceRecord::Kind::StepTest
                                         ? QStringLiteral("step test")
                                         : QStringLiteral("run");
    // JSON has no way to write NaN or infinity, so such a value has to be refused before it is
    // stored.
    if (!std::isfinite(trace.sampleMs) || !std::isfinite(trace.stepAmps))
        return QStringLiteral("its sample period or step is not a finite number");
    object[QStringLiteral("sampleMs")] = trace.sampleMs;
    object[QStringLiteral("stepAmps")] = trace.stepAmps;
    object[QStringLiteral("port")] = trace.port;
    object[QStringLiteral("taken")] = TimeText(trace.taken);
    QJsonArray settings;
    for (const TraceSetting& s : trace.settings)
        settings.append(
            QJsonObject{{QStringLiteral("name"), s.name}, {QStringLiteral("value"), s.value}});
    object[QStringLiteral("settings")] = settings;
    // Stored beside the channels so that the reader can check the length of each value list
    // against it.
    object[QStringLiteral("samples")] = trace.Samples();
    QJsonArray channels;
    for (const RecordedChannel& channel : trace.channels) {
        // One count is written for the whole trace, so a channel of another length could not be
        // read back.
        if (int(channel.values.size()) != trace.Samples())
            return QStringLiteral("its channels are not all of one length");
        QJsonArray values;
        for (const float v : channel.values) {
            if (!std::isfinite(v))
                return QStringLiteral("channel %1 holds a value that is not a finite number")
                    .arg(channel.column);
            values.append(SampleValue(v));
        }
        channels.append(
            QJsonObject{{QStringLiteral("role"), RoleText(channel.role)},
                        {QStringLiteral("column"), channel.column},
                        {QStringLiteral("unit"), channel.unit},
                        {QStringLiteral("label"),
                         QJsonObject{{QStringLiteral("name"), channel.label.name},
                                     {QStringLiteral("unit"), channel.label.unit},
                                     {QStringLiteral("decimals"), channel.label.decimals}}},
                        {QStringLiteral("values"), values}});
    }
    object[QStringLiteral("channels")] = channels;
    return std::nullopt;
}

// ---- reading: each step names where it looks, so that a refusal says where the fault is

class Reader {
  public:
    // The first fault met, with its place; empty as long as nothing has failed.
    QString error;

    // Returns false so that a check can report and leave in one statement. A later fault does not
    // overwrite an earlier one, because the first is the nearest to the cause.
    bool Fail(const QString& where, const QString& what) {
        if (error.isEmpty()) error = where.isEmpty() ? what : where + ": " + what;
        return false;
    }
    bool Object(const QJsonObject& in, const char* key, const QString& where, QJsonObject& out) {
        const QJsonValue v = in.value(QLatin1String(key));
        if (!v.isObject()) return Missing(v, key, where, "an object");
        out = v.toObject();
        return true;
    }
    bool Array(const QJsonObject& in, const char* key, const QString& where, QJsonArray& out) {
        const QJsonValue v = in.value(QLatin1String(key));
        if (!v.isArray()) return Missing(v, key, where, "a list");
        out = v.toArray();
        return true;
    }
    bool String(const QJsonObject& in, const char* key, const QString& where, QString& out) {
        const QJsonValue v = in.value(QLatin1String(key));
        if (!v.isString()) return Missing(v, key, where, "a text");
        out = v.toString();
        return true;
    }
    bool Bool(const QJsonObject& in, const char* key, const QString& where, bool& out) {
        const QJsonValue v = in.value(QLatin1String(key));
        if (!v.isBool()) return Missing(v, key, where, "true or false");
        out = v.toBool();
        return true;
    }
    // Takes a value already fetched, such as a list element, which has no key of its own; the
    // overload with a key ends up here for the finite check.
    bool Number(const QJsonValue& v, const QString& where, double& out) {
        if (!v.isDouble()) return Fail(where, QStringLiteral("not a number"));
        out = v.toDouble();
        if (!std::isfinite(out)) return Fail(where, QStringLiteral("not a finite number"));
        return true;
    }
    bool Number(const QJsonObject& in, const char* key, const QString& where, double& out) {
        const QJsonValue v = in.value(QLatin1String(key));
        if (!v.isDouble()) return Missing(v, key, where, "a number");
        return Number(v, Where(where, key), out);
    }
    // JSON numbers arrive as doubles, and the range is tested while the value still is one, since
    // converting a double that does not fit into an int is undefined. 2.5 fails because its floor
    // is 2, and 3000000000 fails because it is above 2147483647.
    bool Integer(const QJsonObject& in, const char* key, const QString& where, int& out,
                 int least) {
        double value = 0;
        if (!Number(in, key, where, value)) return false;
        if (value != std::floor(value) || value < least || value > std::numeric_limits<int>::max())
            return Fail(Where(where, key),
                        QStringLiteral("not a whole number of at least %1").arg(least));
        out = int(value);
        return true;
    }
    bool Time(const QJsonObject& in, const char* key, const QString& where, QDateTime& out) {
        QString text;
        if (!String(in, key, where, text)) return false;
        // An empty text is how an unknown time is written, so it is accepted and gives an invalid
        // time, not a fault.
        if (text.isEmpty()) {
            out = {};
            return true;
        }
        out = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!out.isValid()) return Fail(Where(where, key), "\"" + text + "\" is no date and time");
        return true;
    }
    // Extends a place by one key: "run 2 in the file, trace" and "port" give "run 2 in the file,
    // trace, port". At the top of the file the place is empty and the key stands alone.
    static QString Where(const QString& where, const char* key) {
        return where.isEmpty() ? QString::fromLatin1(key) : where + ", " + QLatin1String(key);
    }

  private:
    // Tells an absent key from one that holds the wrong type, as undefined is what a JSON object
    // returns for a key it lacks.
    bool Missing(const QJsonValue& v, const char* key, const QString& where, const char* kind) {
        return Fail(Where(where, key), v.isUndefined() ? QStringLiteral("missing")
                                                       : QStringLiteral("should be %1").arg(kind));
    }
};

// Reads one channel of a trace; samples is the count the trace states, and the channel's list has
// to match it. On failure the channel may be partly filled, and the callers drop it.
bool ReadChannel(Reader& r, const QJsonObject& in, const QString& where, int samples,
                 RecordedChannel& channel) {
    QString role;
    if (!r.String(in, "role", where, role)) return false;
    bool known = false;
    for (const RoleName& name : kRoleNames)
        if (role == QLatin1String(name.name)) {
            channel.role = name.role;
            known = true;
        }
    if (!known) return r.Fail(where, "unknown role \"" + role + "\"");
    QJsonObject label;
    QJsonArray values;
    double decimals = 0;
    // The chain stops at the first failure, and its order matters: the label object has to be
    // fetched before its own keys are read.
    if (!r.String(in, "column", where, channel.column) ||
        !r.String(in, "unit", where, channel.unit) || !r.Object(in, "label", where, label) ||
        !r.String(label, "name", where + ", label", channel.label.name) ||
        !r.String(label, "unit", where + ", label", channel.label.unit) ||
        !r.Number(label, "decimals", where + ", label", decimals) ||
        !r.Array(in, "values", where, values))
        return false;
    // Whole and from 0 to 15, tested before the conversion to int; 2.5, -1 and 16 are all refused.
    if (decimals != std::floor(decimals) || decimals < 0 || decimals > 15)
        return r.Fail(where + ", label, decimals", QStringLiteral("not a count of decimals"));
    channel.label.decimals = int(decimals);
    // Compared before memory is reserved, so a file that states a huge sample count cannot make
    // the reader allocate more than its list holds.
    if (values.size() != samples)
        return r.Fail(where, QStringLiteral("%1 values where the trace has %2 samples")
                                 .arg(values.size())
                                 .arg(samples));
    channel.values.reserve(size_t(samples));
    for (qsizetype i = 0; i < values.size(); ++i) {
        double value = 0;
        // Places in messages count from 1, so the element at index 0 is called "value 1".
        const QString at = where + QStringLiteral(", value %1").arg(i + 1);
        if (!r.Number(values.at(i), at, value)) return false;
        // Beyond the largest float only by the rounding of its shortest text is still it.
        if (!std::isfinite(float(value)))
            return r.Fail(at, QStringLiteral("too large for a sample"));
        channel.values.push_back(float(value));
    }
    return true;
}

bool ReadTrace(Reader& r, const QJsonObject& in, const QString& where, TraceRecord& trace) {
    QString kind;
    QJsonArray settings, channels;
    int samples = 0;
    // The kind is settled first because MeasureFigures later chooses the way of measuring by it.
    if (!r.String(in, "kind", where, kind)) return false;
    if (kind == QLatin1String("step test"))
        trace.kind = TraceRecord::Kind::StepTest;
    else if (kind == QLatin1String("run"))
        trace.kind = TraceRecord::Kind::Run;
    else
        return r.Fail(where + ", kind", "unknown kind \"" + kind + "\"");
    // The sample count is read here, ahead of the channels, because ReadChannel checks each list
    // against it.
    if (!r.Number(in, "sampleMs", where, trace.sampleMs) ||
        !r.Number(in, "stepAmps", where, trace.stepAmps) ||
        !r.String(in, "port", where, trace.port) || !r.Time(in, "taken", where, trace.taken) ||
        !r.Array(in, "settings", where, settings) || !r.Integer(in, "samples", where, samples, 0) ||
        !r.Array(in, "channels", where, channels))
        return false;
    // Zero passes; only a period below zero is refused.
    if (trace.sampleMs < 0) return r.Fail(where + ", sampleMs", QStringLiteral("negative"));
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const QString at = where + QStringLiteral(", setting %1").arg(i + 1);
        if (!settings.at(i).isObject()) return r.Fail(at, QStringLiteral("should be an object"));
        TraceSetting s;
        if (!r.String(settings.at(i).toObject(), "name", at, s.name) ||
            !r.String(settings.at(i).toObject(), "value", at, s.value))
            return false;
        trace.settings.push_back(std::move(s));
    }
    // A trace needs at least one channel to be accepted, even if its sample count is 0.
    if (channels.isEmpty()) return r.Fail(where, QStringLiteral("no channels"));
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const QString at = where + QStringLiteral(", channel %1").arg(i + 1);
        if (!channels.at(i).isObject()) return r.Fail(at, QStringLiteral("should be an object"));
        // The role given here is just a starting value: ReadChannel replaces it with the one in
        // the file, or fails.
        RecordedChannel channel{ChannelRole::Current, {}, {}, {}};
        if (!ReadChannel(r, channels.at(i).toObject(), at, samples, channel)) return false;
        trace.channels.push_back(std::move(channel));
    }
    return true;
}

// Reads one run. The number has to be at least 1, as the store counts from there; whether two runs
// share a number is left to ParseRunsFile, which sees them all.
bool ReadRun(Reader& r, const QJsonObject& in, const QString& where, Run& run) {
    QString window;
    QJsonArray settings;
    QJsonObject trace;
    if (!r.Integer(in, "number", where, run.number, 1) || !r.String(in, "window", where, window) ||
        !r.Bool(in, "pinned", where, run.pinned) || !r.Array(in, "settings", where, settings) ||
        !r.Object(in, "trace", where, trace))
        return false;
    // The name must be one that RunWindowName writes.
    const std::optional<RunWindow> known = RunWindowFromName(window);
    if (!known) return r.Fail(where + ", window", "unknown window \"" + window + "\"");
    run.window = *known;
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const QString at = where + QStringLiteral(", setting %1").arg(i + 1);
        if (!settings.at(i).isObject()) return r.Fail(at, QStringLiteral("should be an object"));
        const QJsonObject s = settings.at(i).toObject();
        RunSetting setting;
        if (!r.String(s, "name", at, setting.name) || !r.Number(s, "value", at, setting.value) ||
            !r.String(s, "unit", at, setting.unit))
            return false;
        run.settings.push_back(std::move(setting));
    }
    if (!ReadTrace(r, trace, where + ", trace", run.trace)) return false;
    // The trace must be complete by now. Measuring again keeps the figures in step with
    // MeasureFigures, so a file cannot bring figures that disagree with its samples.
    run.figures = MeasureFigures(run.trace);
    return true;
}

QString CsvColumnName(const RunSetting& s) {
    QString name = s.name;
    // Commas would split the CSV header. "step, fine" with the unit "A" becomes "step  fine", then
    // "step fine" once the spaces are folded, then "step_fine", and finally "step_fine_A".
    name.replace(',', ' ');
    name = name.simplified().replace(' ', '_');
    return s.unit.isEmpty() ? name : name + '_' + QString(s.unit).remove(',').replace(' ', '_');
}
}  // namespace

// Gives either the bytes of the whole file or the first fault, with the number of the run it lies
// in; a list with one unwritable run gives no bytes at all.
std::variant<QByteArray, RunsFileError> FormatRunsFile(const std::vector<Run>& runs,
                                                       const QString& program) {
    QJsonArray list;
    for (const Run& run : runs) {
        QJsonObject object{{QStringLiteral("number"), run.number},
                           {QStringLiteral("window"), RunWindowName(run.window)},
                           {QStringLiteral("pinned"), run.pinned}};
        QJsonArray settings;
        for (const RunSetting& s : run.settings) {
            // Checked here because WriteTrace sees only the trace's own settings, which are texts,
            // and not these numbers.
            if (!std::isfinite(s.value))
                return RunsFileError{QStringLiteral("Run %1: setting %2 is not a finite number")
                                         .arg(run.number)
                                         .arg(s.name)};
            settings.append(QJsonObject{{QStringLiteral("name"), s.name},
                                        {QStringLiteral("value"), s.value},
                                        {QStringLiteral("unit"), s.unit}});
        }
        object[QStringLiteral("settings")] = settings;
        QJsonObject trace;
        // A text returned by WriteTrace is a fault, so the half-filled trace object is abandoned
        // with the function's return.
        if (const auto fault = WriteTrace(run.trace, trace))
            return RunsFileError{QStringLiteral("Run %1: %2").arg(run.number).arg(*fault)};
        object[QStringLiteral("trace")] = trace;
        list.append(object);
    }
    const QJsonObject file{{QStringLiteral("format"), kFormatName},
                           {QStringLiteral("version"), kRunsFileVersion},
                           {QStringLiteral("program"), program},
                           {QStringLiteral("runs"), list}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

// Checks from the outside in: valid JSON, then the format name, then the version, then the runs.
// The first step that fails decides the message, so a foreign file is called "not a runs file" and
// not a damaged one.
std::variant<std::vector<Run>, RunsFileError> ParseRunsFile(const QByteArray& bytes) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return RunsFileError{QStringLiteral("Not a runs file: %1 at byte %2")
                                 .arg(parse.errorString())
                                 .arg(parse.offset)};
    if (!document.isObject() ||
        document.object().value(QStringLiteral("format")).toString() != kFormatName)
        return RunsFileError{
            QStringLiteral("Not a runs file: it does not say \"format\": \"%1\"").arg(kFormatName)};
    const QJsonObject file = document.object();
    Reader r;
    int version = 0;
    // Read before the runs, so that a file from a newer program is reported as newer even if its
    // runs would not make sense here.
    if (!r.Integer(file, "version", {}, version, 1))
        return RunsFileError{"Damaged runs file: " + r.error};
    if (version > kRunsFileVersion)
        return RunsFileError{
            QStringLiteral("This runs file is of format version %1, written by a newer program; "
                           "this program reads format version %2 and older")
                .arg(version)
                .arg(kRunsFileVersion)};
    QJsonArray list;
    std::vector<Run> runs;
    std::set<int> numbers;
    // If there is no list, ok is false from the start, the loop is skipped and the fault is
    // reported below.
    bool ok = r.Array(file, "runs", {}, list);
    for (qsizetype i = 0; ok && i < list.size(); ++i) {
        // Names the run by its position, because its number may be the very thing that cannot be
        // read.
        const QString where = QStringLiteral("run %1 in the file").arg(i + 1);
        Run run;
        if (!list.at(i).isObject())
            ok = r.Fail(where, QStringLiteral("should be an object"));
        else if (!ReadRun(r, list.at(i).toObject(), where, run))
            ok = false;
        else if (!numbers.insert(run.number).second)
            ok = r.Fail(where, QStringLiteral("number %1 is taken twice").arg(run.number));
        else
            runs.push_back(std::move(run));
    }
    // One exit for all faults in the list; the runs read up to that point are dropped.
    if (!ok) return RunsFileError{"Damaged runs file: " + r.error};
    return runs;
}

bool SaveRunsFile(const QString& fileName, const std::vector<Run>& runs, const QString& program,
                  QString* reason) {
    auto text = FormatRunsFile(runs, program);
    // A refused list returns before the file is touched, so what was saved there earlier remains.
    if (const auto* refused = std::get_if<RunsFileError>(&text)) {
        if (reason) *reason = refused->message;
        return false;
    }
    return WriteFileAtomically(fileName, std::get<QByteArray>(text), reason);
}

std::variant<std::vector<Run>, RunsFileError> OpenRunsFile(const QString& fileName) {
    QString error;
    // Asking for one byte more than the limit lets the test below tell a file of exactly the
    // largest size from one beyond it.
    const std::optional<QByteArray> bytes = ReadRegularFile(fileName, kRunsFileMaxBytes + 1, error);
    if (!bytes) return RunsFileError{error};
    // The shift by 20 in the message turns bytes into whole megabytes, as 1048576 >> 20 is 1.
    if (bytes->size() > kRunsFileMaxBytes)
        return RunsFileError{QStringLiteral("%1: larger than a runs file can be (%2 MB)")
                                 .arg(fileName)
                                 .arg(kRunsFileMaxBytes >> 20)};
    auto runs = ParseRunsFile(*bytes);
    // The parser knows nothing of the file's name, so it is put in front of the message here, in
    // place.
    if (auto* refused = std::get_if<RunsFileError>(&runs))
        refused->message = fileName + ": " + refused->message;
    return runs;
}

// Joins the given runs into one table, in the order given: comment lines first, then one header,
// then the rows of each run, marked with its number and repeating its settings. The header and the
// shared comment lines come from the first run's trace. The pointers must not be null, and an
// empty list gives no bytes.
QByteArray FormatRunsCsv(const std::vector<const Run*>& runs, const TraceCsvOptions& options) {
    if (runs.empty()) return {};
    // Every setting any run has, in the order the runs first give them.
    std::vector<RunSetting> columns;
    for (const Run* run : runs)
        for (const RunSetting& s : run->settings)
            if (std::none_of(columns.begin(), columns.end(),
                             [&](const RunSetting& c) { return c.name == s.name; }))
                columns.push_back(s);
    TraceCsvOptions numbered = options;
    // Adds a leading column with the run number, without which the rows of different runs could
    // not be told apart.
    numbered.numberColumn = QStringLiteral("run");

    // The head of the first trace without what belongs to each run: that goes on lines of its
    // own, and into the settings columns.
    TraceRecord first;
    first.kind = runs.front()->trace.kind;
    first.sampleMs = runs.front()->trace.sampleMs;
    first.stepAmps = runs.front()->trace.stepAmps;
    first.channels = runs.front()->trace.channels;
    // The period and the sample count both have to agree before the first run's timing lines can
    // speak for all the runs.
    const bool onePeriod = std::all_of(runs.begin(), runs.end(), [&](const Run* run) {
        return run->trace.sampleMs == first.sampleMs && run->trace.Samples() == first.Samples();
    });
    // The head ends with a line break, so splitting "# a", "run,x" and that last break gives three
    // parts, the third of them empty. Removing the empty one leaves the header as the last, ready
    // to be taken off the comment lines.
    QList<QByteArray> head = TraceCsvHead(first, numbered).split('\n');
    head.removeLast();  // after the header's line end
    const QByteArray header = head.takeLast();
    // These lines describe the timing of the first run and would be wrong for the others.
    if (!onePeriod)
        head.removeIf([](const QByteArray& line) {
            return line.startsWith("# trace time:") || line.startsWith("# sample period:");
        });
    for (const Run* run : runs) {
        QStringList about;
        // An invalid time or an empty port is left out, so the line lists just what is known of
        // the run.
        if (run->Taken().isValid()) about << "date: " + OffsetTime(run->Taken());
        if (!run->Port().isEmpty()) about << "port: " + run->Port();
        for (const TraceSetting& s : run->trace.settings) about << s.name + ": " + s.value;
        head << QStringLiteral("# run %1: %2").arg(run->number).arg(about.join(", ")).toUtf8();
    }

    // The settings columns go after the `run` column, which the dialect puts first.
    // A setting named as a trace column is told apart from it.
    const QList<QByteArray> traceColumns = header.split(',');
    QByteArray names;
    for (const RunSetting& s : columns) {
        // If the trace already has a column "velocity", a setting of that name becomes
        // "setting_velocity".
        const QByteArray name = CsvColumnName(s).toUtf8();
        names += ',' + (traceColumns.contains(name) ? "setting_" + name : name);
    }
    // Each added name brings its comma in front, so it can go in right before the header's first
    // comma: "run,t,x" with ",Kp" becomes "run,Kp,t,x".
    const qsizetype afterRun = header.indexOf(',');
    QByteArray text =
        head.join('\n') + '\n' + header.left(afterRun) + names + header.mid(afterRun) + '\n';
    for (const Run* run : runs) {
        QByteArray values;
        for (const RunSetting& c : columns) {
            // A run without the setting gets an empty cell, comma included; otherwise the cells
            // after it would slide under the wrong headers.
            const RunSetting* s = run->Setting(c.name);
            values += ',' + (s ? ShortestDouble(s->value).toUtf8() : QByteArray());
        }
        for (const QByteArray& row : TraceCsvRows(run->trace, numbered, run->number).split('\n')) {
            // The break at the end of the last row leaves an empty part after splitting, which is
            // no row.
            if (row.isEmpty()) continue;
            const qsizetype comma = row.indexOf(',');
            // The values go in after the run number, matching the header: "3,0,1.2" with ",600"
            // becomes "3,600,0,1.2". They are the same on each row of a run, so they are built
            // once, outside this loop.
            text += row.left(comma) + values + row.mid(comma) + '\n';
        }
    }
    return text;
}
