#include "platform/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/file_name.h"
#include "platform/regular_file.h"
#include "platform/retrying.h"

namespace {
constexpr const char* kFileName = "journal.jsonl";
constexpr const char* kOldFileName = "journal.1.jsonl";
constexpr const char* kLockName = "journal.lock";
// A reader takes a file up to this size; a journal starts afresh long before.
constexpr qint64 kMaxReadBytes = qint64(256) << 20;

struct KindName {
    JournalKind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {{JournalKind::Write, "write"},
                                   {JournalKind::Store, "store"},
                                   {JournalKind::Clear, "clear"},
                                   {JournalKind::Undo, "undo"}};

QString ErrorAt(const QByteArray& path, int error) {
    return QString::fromLocal8Bit(path) + ": " + qt_error_string(error);
}

// The register values are the drive's floats: one that is exactly a float is written as the
// float's shortest text ("0.3", not the double's "0.30000001192092896"), so that it reads back
// as the value that was on the wire.
QByteArray NumberText(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    const float single = float(value);
    const auto end = double(single) == value ? std::to_chars(text, text + sizeof text, single).ptr
                                             : std::to_chars(text, text + sizeof text, value).ptr;
    return QByteArray(text, int(end - text));
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
QByteArray JsonText(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray Optional(const std::optional<double>& value) {
    return value ? NumberText(*value) : QByteArray("null");
}

// Keys in an order a person reading the file follows: when, where, what, from where.
QByteArray Line(const JournalRecord& r) {
    QByteArray line = "{\"time\":" + JsonText(r.time.toUTC().toString(Qt::ISODateWithMs)) +
                      ",\"port\":" + JsonText(r.port) +
                      ",\"kind\":" + JsonText(JournalKindName(r.kind)) +
                      ",\"register\":" + (r.reg ? QByteArray::number(*r.reg) : QByteArray("null")) +
                      ",\"label\":" + JsonText(r.label) + ",\"before\":" + Optional(r.before) +
                      ",\"after\":" + Optional(r.after) + ",\"source\":" + JsonText(r.source) +
                      ",\"ok\":" + (r.ok ? "true" : "false");
    if (r.cut) line += ",\"cut\":true";
    return line + "}\n";
}

// The bytes a character takes in a line: as UTF-8, or as its escape.
int LineBytes(char32_t c) {
    if (c == '"' || c == '\\' || c == '\n' || c == '\t' || c == '\r') return 2;
    if (c < 0x20) return 6;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Drops characters from the end of `text` until the line is at least `bytes` shorter, never
// half of a surrogate pair.
void CutEnd(QString& text, qsizetype bytes) {
    while (bytes > 0 && !text.isEmpty()) {
        const qsizetype last = text.size() - 1;
        if (last > 0 && text[last].isLowSurrogate() && text[last - 1].isHighSurrogate()) {
            bytes -= LineBytes(QChar::surrogateToUcs4(text[last - 1], text[last]));
            text.chop(2);
        } else {
            bytes -= LineBytes(text[last].unicode());
            text.chop(1);
        }
    }
}

bool MakeFolders(const QByteArray& folder, QString& reason) {
    // Each missing folder from the top down, private to the user as state folders are.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        struct stat info {};
        if (!part.isEmpty() && ::stat(part.constData(), &info) != 0 &&
            ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            reason = ErrorAt(part, errno);
            return false;
        }
        if (slash < 0) break;
    }
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) {
        reason = ErrorAt(folder, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = QString::fromLocal8Bit(folder) + " is not a folder";
        return false;
    }
    return true;
}
}  // namespace

QString JournalKindName(JournalKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return QString::fromLatin1(k.name);
    return {};
}

std::optional<JournalKind> JournalKindFromName(const QString& name) {
    for (const KindName& k : kKindNames)
        if (name == QLatin1String(k.name)) return k.kind;
    return std::nullopt;
}

QByteArray FormatJournalLine(const JournalRecord& record) {
    QByteArray line = Line(record);
    if (line.size() <= kJournalMaxLine) return line;
    // The long texts lose their ends, the longest first, until the line fits.
    JournalRecord cut = record;
    cut.cut = true;
    for (line = Line(cut); line.size() > kJournalMaxLine; line = Line(cut)) {
        QString* longest = &cut.source;
        for (QString* text : {&cut.port, &cut.label})
            if (JsonText(*text).size() > JsonText(*longest).size()) longest = text;
        CutEnd(*longest, line.size() - kJournalMaxLine);
    }
    return line;
}

std::optional<JournalRecord> ParseJournalLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    // A value may be null or left out; anything else must be a number.
    bool numbersOk = true;
    const auto number = [&](const char* key) -> std::optional<double> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull() || v.isUndefined()) return std::nullopt;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) numbersOk = false;
        return v.toDouble();
    };
    JournalRecord r;
    const auto time = text("time");
    const auto port = text("port");
    const auto kind = text("kind");
    const auto label = text("label");
    const auto source = text("source");
    const QJsonValue ok = o.value(QLatin1String("ok"));
    const QJsonValue cut = o.value(QLatin1String("cut"));
    if (!time || !port || !kind || !label || !source || !ok.isBool() ||
        !(cut.isUndefined() || cut.isBool()))
        return std::nullopt;
    r.time = QDateTime::fromString(*time, Qt::ISODateWithMs);
    const auto knownKind = JournalKindFromName(*kind);
    if (!r.time.isValid() || !knownKind) return std::nullopt;
    r.kind = *knownKind;
    r.port = *port;
    r.label = *label;
    r.source = *source;
    r.ok = ok.toBool();
    r.cut = cut.toBool(false);
    const std::optional<double> reg = number("register");
    r.before = number("before");
    r.after = number("after");
    if (!numbersOk) return std::nullopt;
    if (reg) {
        if (*reg != std::floor(*reg) || *reg < 0 || *reg > 65535) return std::nullopt;
        r.reg = int(*reg);
    }
    return r;
}

QString DefaultJournalFolder() {
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/')) return FileNameFromBytes(state) + "/servolyn";
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    return FileNameFromBytes(home) + "/.local/state/servolyn";
}

JournalWriter::JournalWriter(QString folder, qint64 rotateBytes)
    : folder_(std::move(folder)), rotateBytes_(rotateBytes) {}

JournalWriter::~JournalWriter() { Close(); }

QString JournalWriter::FilePath() const { return folder_ + '/' + kFileName; }

void JournalWriter::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void JournalWriter::SwitchOff(const QString& reason) {
    offReason_ = reason.isEmpty() ? QStringLiteral("switched off") : reason;
    Close();
}

ssize_t JournalWriter::WriteLine(int fd, const char* line, size_t length) {
    return ::write(fd, line, length);
}

bool JournalWriter::Open(QString& reason) {
    Close();
    const QByteArray folder = FileNameBytes(folder_);
    if (!MakeFolders(folder, reason)) return false;
    const QByteArray path = folder + '/' + kFileName;
    // Without blocking, so that a FIFO put at the name is refused rather than waited on.
    fd_ = Retrying([&] {
        return ::open(path.constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    });
    if (fd_ < 0) {
        reason = ErrorAt(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = QString::fromLocal8Bit(path) + " is not a regular file";
        Close();
        return false;
    }
    return true;
}

bool JournalWriter::ReopenIfReplaced(QString& reason) {
    // Another program started the journal afresh, or somebody moved it away: the records
    // belong in the file at the name.
    struct stat open {
    }, named{};
    const QByteArray path = FileNameBytes(FilePath());
    if (::fstat(fd_, &open) == 0 && ::stat(path.constData(), &named) == 0 &&
        open.st_ino == named.st_ino && open.st_dev == named.st_dev)
        return true;
    return Open(reason);
}

bool JournalWriter::RotateIfFull(qint64 adding, QString& reason) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        reason = ErrorAt(FileNameBytes(FilePath()), errno);
        return false;
    }
    if (info.st_size == 0 || info.st_size + adding <= rotateBytes_) return true;
    const QByteArray folder = FileNameBytes(folder_);
    const QByteArray path = folder + '/' + kFileName;
    const QByteArray lockPath = folder + '/' + kLockName;
    const int lock = Retrying([&] {
        return ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    });
    if (lock < 0) {
        reason = ErrorAt(lockPath, errno);
        return false;
    }
    bool renamed = true;
    if (Retrying([&] { return ::flock(lock, LOCK_EX); }) != 0) {
        reason = ErrorAt(lockPath, errno);
        renamed = false;
    } else {
        // Another writer may have started afresh while this one waited for the lock: only a
        // file still full is put aside.
        struct stat named {};
        if (::stat(path.constData(), &named) == 0 && named.st_size > 0 &&
            named.st_size + adding > rotateBytes_ &&
            ::rename(path.constData(), (folder + '/' + kOldFileName).constData()) != 0) {
            reason = ErrorAt(path, errno);
            renamed = false;
        }
    }
    // The lock goes with its descriptor; the file at the name is the one to write now.
    ::close(lock);
    return renamed && Open(reason);
}

bool JournalWriter::Append(const JournalRecord& given) {
    JournalRecord record = given;
    if (!record.time.isValid()) record.time = QDateTime::currentDateTimeUtc();
    if (int(thisRun_.size()) >= kKeptRecords) thisRun_.erase(thisRun_.begin());
    thisRun_.push_back(record);
    if (IsOff()) return false;
    const QByteArray line = FormatJournalLine(record);
    QString reason;
    const bool ready =
        (fd_ < 0 ? Open(reason) : ReopenIfReplaced(reason)) && RotateIfFull(line.size(), reason);
    if (!ready) {
        SwitchOff(reason);
        return false;
    }
    const ssize_t wrote = WriteLine(fd_, line.constData(), size_t(line.size()));
    if (wrote != line.size()) {
        // A short write is a full disk (or a file size limit) that took part of the line.
        SwitchOff(ErrorAt(FileNameBytes(FilePath()), wrote < 0 ? errno : ENOSPC));
        return false;
    }
    return true;
}

JournalListing ReadJournal(const QString& folder, const JournalFilter& filter) {
    JournalListing listing;
    for (const char* name : {kOldFileName, kFileName}) {
        const QString path = folder + '/' + name;
        struct stat info {};
        if (::stat(FileNameBytes(path).constData(), &info) != 0 && errno == ENOENT) continue;
        QString error;
        const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxReadBytes, error);
        if (!bytes) {
            if (listing.error.isEmpty()) listing.error = error;
            continue;
        }
        const QList<QByteArray> lines = bytes->split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            // The last piece is empty after a whole line, a damaged line otherwise.
            if (line.isEmpty() && i == lines.size() - 1) continue;
            const std::optional<JournalRecord> record = ParseJournalLine(line);
            if (!record) {
                ++listing.damagedLines;
                continue;
            }
            if (filter.since.isValid() && record->time < filter.since) continue;
            if (!filter.port.isEmpty() && record->port != filter.port) continue;
            listing.records.push_back(*record);
        }
    }
    return listing;
}

QByteArray JournalCsv(const std::vector<JournalRecord>& records) {
    const auto cell = [](const QString& text) {
        if (!text.contains(',') && !text.contains('"') && !text.contains('\n') &&
            !text.contains('\r'))
            return text.toUtf8();
        return '"' + QString(text).replace('"', QStringLiteral("\"\"")).toUtf8() + '"';
    };
    const auto number = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) ? NumberText(*value) : QByteArray();
    };
    QByteArray csv = "time,port,kind,register,label,before,after,source,result\n";
    for (const JournalRecord& r : records) {
        csv += cell(r.time.toUTC().toString(Qt::ISODateWithMs)) + ',' + cell(r.port) + ',' +
               cell(JournalKindName(r.kind)) + ',' +
               (r.reg ? QByteArray::number(*r.reg) : QByteArray()) + ',' + cell(r.label) + ',' +
               number(r.before) + ',' + number(r.after) + ',' + cell(r.source) + ',' +
               (r.ok ? "ok" : "failed") + '\n';
    }
    return csv;
}
