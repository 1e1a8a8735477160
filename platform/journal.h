#pragma once
// The change journal: one line of JSON for every write to the drive's parameters, kept in the
// user's state folder for the commissioning report. Several programs may write it at once (a
// restore to several ports is several): each record is one write(2) of one whole line to a file
// opened for appending, which the system never mixes with another's. Nothing here waits on the
// link or shows a box; a journal that cannot be written says why and stays off.
#include <sys/types.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// What a record did to the drive.
enum class JournalKind { Write, Store, Clear, Undo };
QString JournalKindName(JournalKind kind);  // "write", "store", "clear", "undo"
std::optional<JournalKind> JournalKindFromName(const QString& name);

struct JournalRecord {
    QDateTime time;  // when the exchange ended; written in UTC with milliseconds
    QString port;
    JournalKind kind = JournalKind::Write;
    std::optional<int> reg;        // the register; none for a command that names none
    QString label;                 // the register's name as the tool shows it
    std::optional<double> before;  // none when the tool did not know it
    std::optional<double> after;   // none for a command without a value
    QString source;                // "current loop window", "File > Open good.tpf", ...
    bool ok = true;                // false: the write failed on the wire
    // Set when a text was cut so that the record fits one line of kJournalMaxLine bytes.
    bool cut = false;

    bool operator==(const JournalRecord&) const = default;
};

// A record's line is at most this long, its line end included.
inline constexpr int kJournalMaxLine = 4096;
// At this size the journal starts afresh, the old one kept as journal.1.jsonl.
inline constexpr qint64 kJournalRotateBytes = qint64(10) << 20;

// The record as its line (with the line end), texts cut where needed to fit kJournalMaxLine.
QByteArray FormatJournalLine(const JournalRecord& record);
// The record of one line, or none for a damaged line.
std::optional<JournalRecord> ParseJournalLine(const QByteArray& line);

// $XDG_STATE_HOME/servolyn when that is an absolute path, else ~/.local/state/servolyn.
QString DefaultJournalFolder();

class JournalWriter {
  public:
    // Writes into `folder`'s journal.jsonl, made (0700) with its missing parents on the first
    // record; the file is made 0600. `rotateBytes` is the size at which it starts afresh.
    explicit JournalWriter(QString folder = DefaultJournalFolder(),
                           qint64 rotateBytes = kJournalRotateBytes);
    virtual ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Appends `record` (timed now when its time is not set): one write(2) of its line. False when
    // the journal is off, or goes off now because the line could not be written; OffReason() then
    // says why. Either way the record is among this run's.
    bool Append(const JournalRecord& record);

    // Off for the rest of the run, with the reason ("switched off" by a setting or an option).
    void SwitchOff(const QString& reason);
    bool IsOff() const { return !offReason_.isEmpty(); }
    QString OffReason() const { return offReason_; }

    const QString& Folder() const { return folder_; }
    QString FilePath() const;
    // The records this writer was given, oldest first (at most the last kKeptRecords), whether
    // or not the file took them.
    static constexpr int kKeptRecords = 10000;
    const std::vector<JournalRecord>& ThisRun() const { return thisRun_; }

  protected:
    // Writes `line` to `fd` at once, as write(2) does; -1 with errno on failure.
    virtual ssize_t WriteLine(int fd, const char* line, size_t length);

  private:
    bool Open(QString& reason);
    bool RotateIfFull(qint64 adding, QString& reason);
    bool ReopenIfReplaced(QString& reason);
    void Close();

    QString folder_;
    qint64 rotateBytes_;
    int fd_ = -1;
    QString offReason_;
    std::vector<JournalRecord> thisRun_;
};

// What a reader asks for: records at or after `since` (when valid) and of `port` (when not
// empty).
struct JournalFilter {
    QDateTime since;
    QString port;
};

struct JournalListing {
    std::vector<JournalRecord> records;  // oldest first: journal.1.jsonl, then journal.jsonl
    int damagedLines = 0;                // lines that were skipped
    QString error;                       // a file that exists but could not be read
};

// The records of `folder`'s journal, filtered.
JournalListing ReadJournal(const QString& folder, const JournalFilter& filter = {});

// The records as CSV for a report: a header, then one row per record in the order given;
// numbers with a dot, texts quoted where they hold a comma, a quote or a line end.
QByteArray JournalCsv(const std::vector<JournalRecord>& records);
