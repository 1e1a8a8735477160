// The change journal as the system sees it: one whole line per record, however many programs
// write at once; starting afresh at its size limit with the old file kept; a file replaced
// under a writer; a journal that cannot be written going off with its reason; the 4 KB line;
// and the reader and its CSV.
#include "platform/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/file_name.h"

namespace {
JournalRecord Record(int reg, double after, const QString& source = "current loop window") {
    JournalRecord r;
    r.time = QDateTime(QDate(2026, 12, 17), QTime(21, 30, 5, 123), QTimeZone(0));
    r.port = "/dev/ttyUSB0";
    r.reg = reg;
    r.label = "Kp";
    r.before = 600;
    r.after = after;
    r.source = source;
    return r;
}

QList<QByteArray> Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(FileNameBytes(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs `body` in a child process, which exits with what it returns; the child's exit code.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A writer whose disk takes at most `room` more bytes.
class FullDiskWriter : public JournalWriter {
  public:
    FullDiskWriter(const QString& folder, qint64 room) : JournalWriter(folder), room_(room) {}

  protected:
    ssize_t WriteLine(int fd, const char* line, size_t length) override {
        if (room_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t wrote = ::write(fd, line, size_t(std::min<qint64>(qint64(length), room_)));
        room_ -= wrote;
        return wrote;
    }

  private:
    qint64 room_;
};

// Makes what stands in the journal's way under a test's folder; the journal's folder.
using Prepare = std::function<QString(const QString&)>;
}  // namespace

Q_DECLARE_METATYPE(JournalRecord)
Q_DECLARE_METATYPE(Prepare)

class JournalTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        ::umask(022);
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        // A folder a test made unwritable is made writable again, so that it can go.
        ::chmod(FileNameBytes(dir->filePath("journal")).constData(), 0700);
    }

    // Every field comes back from its line; the line is one line whatever the texts hold.
    void lineReadsBack_data() {
        QTest::addColumn<JournalRecord>("record");
        QTest::newRow("write") << Record(6, 700);
        JournalRecord unknown = Record(7, 2.5);
        unknown.before.reset();
        unknown.ok = false;
        QTest::newRow("failed, value before unknown") << unknown;
        JournalRecord store = Record(0, 0, "servolyn-cli restore good.tpf");
        store.kind = JournalKind::Store;
        store.reg.reset();
        store.before.reset();
        store.after.reset();
        store.label = "store";
        QTest::newRow("store") << store;
        JournalRecord odd = Record(255, -1e-7, "File > Open \"new\",\nline\t\\ é 😀 \x01");
        odd.kind = JournalKind::Undo;
        odd.port = "COM3 (/dev/ttyS0)";
        QTest::newRow("texts to escape") << odd;
    }
    void lineReadsBack() {
        QFETCH(JournalRecord, record);
        const QByteArray line = FormatJournalLine(record);
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), qsizetype(1));
        QVERIFY2(line.startsWith("{\"time\":\"2026-12-17T21:30:05.123Z\""), line.constData());
        const auto back = ParseJournalLine(line.chopped(1));
        QVERIFY(back);
        QCOMPARE(*back, record);
    }

    // A port whose name is not UTF-8 still makes a line a reader takes.
    void portNamedInBytesStillReadsBack() {
        JournalRecord record = Record(6, 700);
        record.port = FileNameFromBytes("/dev/tty\xff\xfe");
        const auto back = ParseJournalLine(FormatJournalLine(record));
        QVERIFY(back);
        QVERIFY(back->port.startsWith("/dev/tty"));
        QCOMPARE(back->after, record.after);
    }

    // A value that is a float is written as the float's own shortest text.
    void floatValuesAsTheDriveHasThem() {
        const QByteArray line = FormatJournalLine(Record(6, double(0.3f)));
        QVERIFY2(line.contains("\"after\":0.3,"), line.constData());
        QVERIFY(line.contains("\"before\":600,"));
        QCOMPARE(float(*ParseJournalLine(line)->after), 0.3f);
    }

    // Texts too long for one line lose their ends, the record says so and still reads back;
    // a character of several bytes is never cut in half.
    void longTextsAreCutToFit_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("port");
        QTest::newRow("long source") << QString(9000, 'a') << "/dev/ttyUSB0";
        QTest::newRow("escaped bytes") << QString(3000, QChar(1)) << "/dev/ttyUSB0";
        QTest::newRow("four-byte characters") << QString("😀").repeated(2000) << "/dev/ttyUSB0";
        QTest::newRow("long port and source") << QString(3000, 'b') << QString(3000, 'p');
        QTest::newRow("just fits") << QString(3000, 'c') << "/dev/ttyUSB0";
    }
    void longTextsAreCutToFit() {
        QFETCH(QString, source);
        QFETCH(QString, port);
        JournalRecord record = Record(6, 700, source);
        record.port = port;
        const QByteArray line = FormatJournalLine(record);
        QVERIFY(line.size() <= kJournalMaxLine);
        const auto back = ParseJournalLine(line);
        QVERIFY(back);
        const bool fits = QByteArray(QTest::currentDataTag()) == "just fits";
        QCOMPARE(back->cut, !fits);
        QVERIFY(source.startsWith(back->source));
        QVERIFY(port.startsWith(back->port));
        QVERIFY(!back->source.isEmpty());
        QCOMPARE(back->after, record.after);
        if (!fits) QVERIFY(line.size() > kJournalMaxLine - 16);  // not cut more than needed
    }

    void defaultFolderFollowsTheStateHome() {
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/engineer");
        qputenv("XDG_STATE_HOME", "/var/state");
        QCOMPARE(DefaultJournalFolder(), QString("/var/state/servolyn"));
        qputenv("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
        QCOMPARE(DefaultJournalFolder(), QString("/home/engineer/.local/state/servolyn"));
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(DefaultJournalFolder(), QString("/home/engineer/.local/state/servolyn"));
        qputenv("HOME", home);
        qputenv("XDG_STATE_HOME", saved);
        QCOMPARE(DefaultJournalFolder(), state.path() + "/servolyn");
    }

    // The folders are made private with their parents, the file readable by its owner only.
    void folderAndFileArePrivate() {
        const QString folder = dir->filePath("state/deep/servolyn");
        JournalWriter writer(folder);
        QVERIFY(!QFileInfo::exists(folder));  // nothing is made before the first record
        QVERIFY(writer.Append(Record(6, 700)));
        QCOMPARE(ModeOf(dir->filePath("state")), mode_t(0700));
        QCOMPARE(ModeOf(folder), mode_t(0700));
        QCOMPARE(ModeOf(writer.FilePath()), mode_t(0600));
        QCOMPARE(Lines(writer.FilePath()).size(), 1);
    }

    // Writers in several processes and several writers in one, all at once, with lines near
    // the limit: every line is one whole record, and none is lost.
    void writersAtOnceNeverMixLines() {
        const QString folder = dir->filePath("journal");
        constexpr int kProcesses = 4, kRecords = 300;
        const QString filler(3500, 'x');
        const auto write = [&](const QString& who) {
            JournalWriter a(folder), b(folder);
            bool ok = true;
            for (int i = 0; i < kRecords; ++i)
                ok &= (i % 2 ? a : b).Append(Record(i, i, who + filler));
            return ok;
        };
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = ::fork();
            if (pid == 0) ::_exit(write(QString::number(p)) ? 0 : 1);
            children.push_back(pid);
        }
        QVERIFY(write("parent"));
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QList<QByteArray> lines = Lines(folder + "/journal.jsonl");
        QCOMPARE(lines.size(), (kProcesses + 1) * kRecords);
        std::map<QString, std::vector<int>> registers;
        for (const QByteArray& line : lines) {
            const auto record = ParseJournalLine(line);
            QVERIFY2(record, line.left(200).constData());
            registers[record->source.chopped(filler.size())].push_back(*record->reg);
        }
        // Each writer's records in the order it wrote them.
        QCOMPARE(registers.size(), size_t(kProcesses + 1));
        for (const auto& [who, regs] : registers) {
            QCOMPARE(regs.size(), size_t(kRecords));
            QVERIFY(std::is_sorted(regs.begin(), regs.end()));
        }
    }

    // Past its size the journal starts afresh and the old one is kept, once; the newest record
    // is always in journal.jsonl, the ones right before it in journal.1.jsonl.
    void startsAfreshAtItsSize() {
        const QString folder = dir->filePath("journal");
        constexpr qint64 kLimit = 4000;
        JournalWriter writer(folder, kLimit);
        for (int i = 0; i < 50; ++i) QVERIFY(writer.Append(Record(i, i)));
        const QList<QByteArray> now = Lines(folder + "/journal.jsonl");
        const QList<QByteArray> old = Lines(folder + "/journal.1.jsonl");
        QVERIFY(QFileInfo(folder + "/journal.jsonl").size() <= kLimit);
        QVERIFY(QFileInfo(folder + "/journal.1.jsonl").size() <= kLimit);
        QVERIFY(QFileInfo(folder + "/journal.1.jsonl").size() > kLimit - 200);  // full, then kept
        QCOMPARE(ModeOf(folder + "/journal.jsonl"), mode_t(0600));
        QVERIFY(QFileInfo::exists(folder + "/journal.lock"));
        QCOMPARE(*ParseJournalLine(now.back())->reg, 49);
        const JournalListing listing = ReadJournal(folder);
        QCOMPARE(listing.records.size(), size_t(old.size() + now.size()));
        for (size_t i = 0; i < listing.records.size(); ++i)
            QCOMPARE(*listing.records[i].reg, 50 - int(listing.records.size()) + int(i));
    }

    // Several programs passing the limit together: under the lock a second one finds the file
    // already new and leaves it; every line stays whole and no file grows far past the limit.
    void writersAtOnceKeepWholeLinesWhileStartingAfresh() {
        const QString folder = dir->filePath("journal");
        constexpr qint64 kLimit = 20000;
        constexpr int kProcesses = 3;
        const QString filler(300, 'y');
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                JournalWriter writer(folder, kLimit);
                bool ok = true;
                for (int i = 0; i < 400; ++i) ok &= writer.Append(Record(i, p, filler));
                ::_exit(ok ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (const char* name : {"/journal.jsonl", "/journal.1.jsonl"}) {
            const QString path = folder + name;
            // A writer that checked the size just before another filled the file adds its line.
            QVERIFY(QFileInfo(path).size() <= kLimit + kProcesses * 512);
            for (const QByteArray& line : Lines(path)) QVERIFY(ParseJournalLine(line));
        }
        QCOMPARE(ReadJournal(folder).damagedLines, 0);
    }

    // A journal moved away or put aside by another program is followed to the file at the name.
    void writerFollowsAReplacedFile() {
        const QString folder = dir->filePath("journal");
        JournalWriter writer(folder, 3000), other(folder, 3000);
        QVERIFY(writer.Append(Record(1, 1)));
        QVERIFY(QFile::rename(folder + "/journal.jsonl", folder + "/moved.jsonl"));
        QVERIFY(writer.Append(Record(2, 2)));
        QCOMPARE(Lines(folder + "/moved.jsonl").size(), 1);
        QCOMPARE(Lines(folder + "/journal.jsonl").size(), 1);
        // Moved away again, and another program has made the file anew meanwhile.
        QVERIFY(QFile::rename(folder + "/journal.jsonl", folder + "/moved.2.jsonl"));
        QVERIFY(other.Append(Record(3, 3)));
        QVERIFY(writer.Append(Record(2, 2)));
        QCOMPARE(Lines(folder + "/moved.2.jsonl").size(), 1);
        QCOMPARE(Lines(folder + "/journal.jsonl").size(), 2);
        // The other program starts the journal afresh; this one's next record goes to the new
        // file, not to the one put aside.
        for (int i = 0; Lines(folder + "/journal.1.jsonl").isEmpty(); ++i) {
            QVERIFY(i < 100);
            QVERIFY(other.Append(Record(3, 3)));
        }
        const int aside = Lines(folder + "/journal.1.jsonl").size();
        QVERIFY(writer.Append(Record(4, 4)));
        QCOMPARE(Lines(folder + "/journal.1.jsonl").size(), aside);
        QCOMPARE(*ParseJournalLine(Lines(folder + "/journal.jsonl").back())->reg, 4);
    }

    // A journal that cannot be written says why, loses nothing of the run's list, and stays
    // off even once the cause is gone.
    void unwritableJournalGoesOff_data() {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<QString>("says");
        QTest::newRow("a file where a folder goes") << Prepare([](const QString& d) {
            QFile(d + "/state").open(QIODevice::WriteOnly);
            return d + "/state/servolyn";
        }) << "Not a directory";
        QTest::newRow("read-only folder") << Prepare([](const QString& d) {
            ::mkdir(FileNameBytes(d + "/journal").constData(), 0500);
            return d + "/journal";
        }) << "Permission denied";
        QTest::newRow("a folder at the file's name") << Prepare([](const QString& d) {
            QDir(d).mkpath("journal/journal.jsonl");
            return d + "/journal";
        }) << "journal.jsonl";
        QTest::newRow("a FIFO at the file's name") << Prepare([](const QString& d) {
            QDir(d).mkpath("journal");
            ::mkfifo(FileNameBytes(d + "/journal/journal.jsonl").constData(), 0600);
            return d + "/journal";
        }) << "journal.jsonl";
        QTest::newRow("the full device at the file's name") << Prepare([](const QString& d) {
            QDir(d).mkpath("journal");
            QFile::link("/dev/full", d + "/journal/journal.jsonl");
            return d + "/journal";
        }) << "not a regular file";
        QTest::newRow("inside /proc")
            << Prepare([](const QString&) { return QString("/proc/self/servolyn"); })
            << "/proc/self/servolyn";
    }
    void unwritableJournalGoesOff() {
        QFETCH(Prepare, prepare);
        QFETCH(QString, says);
        if (QByteArray(QTest::currentDataTag()) == "read-only folder" && ::geteuid() == 0) {
            // Permissions do not bind root: the writer runs as nobody.
            ::chmod(FileNameBytes(dir->path()).constData(), 0755);
            const QString folder = prepare(dir->path());
            const int code = InChild([&] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
                JournalWriter writer(folder);
                return !writer.Append(Record(6, 700)) && writer.OffReason().contains(says) ? 0 : 1;
            });
            QCOMPARE(code, 0);
            return;
        }
        JournalWriter writer(prepare(dir->path()));
        QVERIFY(!writer.Append(Record(6, 700)));
        QVERIFY(writer.IsOff());
        QVERIFY2(writer.OffReason().contains(says), qPrintable(writer.OffReason()));
        ::chmod(FileNameBytes(dir->filePath("journal")).constData(), 0700);
        QVERIFY(!writer.Append(Record(7, 5)));
        QCOMPARE(writer.ThisRun().size(), size_t(2));
        QCOMPARE(*writer.ThisRun().back().reg, 7);
    }

    // A disk that fills up: a refused write and one that took part of the line both switch the
    // journal off with the reason; the part line is skipped by a reader, the rest is kept.
    void fullDiskSwitchesTheJournalOff_data() {
        QTest::addColumn<qint64>("room");
        QTest::newRow("nothing taken") << qint64(0);
        QTest::newRow("part of the line taken") << qint64(50);
    }
    void fullDiskSwitchesTheJournalOff() {
        QFETCH(qint64, room);
        const QString folder = dir->filePath("journal");
        {
            JournalWriter before(folder);
            QVERIFY(before.Append(Record(1, 1)));
        }
        FullDiskWriter writer(folder, room);
        QVERIFY(!writer.Append(Record(6, 700)));
        QVERIFY2(writer.OffReason().contains("No space left on device"),
                 qPrintable(writer.OffReason()));
        QVERIFY(!writer.Append(Record(7, 700)));
        const JournalListing listing = ReadJournal(folder);
        QCOMPARE(listing.records.size(), size_t(1));
        QCOMPARE(listing.damagedLines, room > 0 ? 1 : 0);
    }

    // The same with the system's own file size limit in a child process.
    void fileSizeLimitSwitchesTheJournalOff() {
        const QString folder = dir->filePath("journal");
        const int code = InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            JournalWriter writer(folder);
            if (!writer.Append(Record(1, 1))) return 1;
            const rlimit limit{rlim_t(QFileInfo(writer.FilePath()).size() + 40),
                               rlim_t(QFileInfo(writer.FilePath()).size() + 40)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            if (writer.Append(Record(2, 2)) || !writer.IsOff()) return 3;
            return 0;
        });
        QCOMPARE(code, 0);
        QCOMPARE(ReadJournal(folder).records.size(), size_t(1));
    }

    void switchedOffWritesNothing() {
        const QString folder = dir->filePath("journal");
        JournalWriter writer(folder);
        writer.SwitchOff({});
        QVERIFY(!writer.Append(Record(6, 700)));
        QCOMPARE(writer.OffReason(), QString("switched off"));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(writer.ThisRun().size(), size_t(1));
    }

    // Both files, oldest first, filtered by time and port; damaged lines skipped and counted.
    void readerFiltersAndSkipsDamage() {
        const QString folder = dir->filePath("journal");
        QDir().mkpath(folder);
        const auto line = [](int minute, const char* port) {
            JournalRecord r = Record(minute, minute);
            r.time = r.time.addSecs(60 * minute);
            r.port = port;
            return FormatJournalLine(r);
        };
        QFile old(folder + "/journal.1.jsonl"), now(folder + "/journal.jsonl");
        QVERIFY(old.open(QIODevice::WriteOnly) && now.open(QIODevice::WriteOnly));
        old.write(line(1, "A") + "not json\n" + line(2, "B"));
        now.write(line(3, "A") + "{\"time\":\"yesterday\"}\n" + line(4, "A") + "{\"ti");
        old.close();
        now.close();
        const auto regs = [](const JournalListing& l) {
            std::vector<int> r;
            for (const JournalRecord& record : l.records) r.push_back(*record.reg);
            return r;
        };
        const JournalListing all = ReadJournal(folder);
        QCOMPARE(regs(all), (std::vector<int>{1, 2, 3, 4}));
        QCOMPARE(all.damagedLines, 3);
        const QDateTime since = Record(0, 0).time.addSecs(120);
        QCOMPARE(regs(ReadJournal(folder, {since, {}})), (std::vector<int>{2, 3, 4}));
        QCOMPARE(regs(ReadJournal(folder, {since, "A"})), (std::vector<int>{3, 4}));
        QCOMPARE(regs(ReadJournal(dir->filePath("none"))), std::vector<int>{});
    }

    // For a spreadsheet: quoted where a text needs it, numbers with a dot in any locale.
    void csvForTheReport() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        JournalRecord quoted = Record(6, 0.3f, "File > Open \"a,b\".tpf");
        quoted.ok = false;
        JournalRecord store = Record(0, 0, "servolyn-cli store");
        store.kind = JournalKind::Store;
        store.reg.reset();
        store.before.reset();
        store.after.reset();
        store.label = "store";
        QCOMPARE(JournalCsv({quoted, store}),
                 QByteArray("time,port,kind,register,label,before,after,source,result\n"
                            "2026-12-17T21:30:05.123Z,/dev/ttyUSB0,write,6,Kp,600,0.3,"
                            "\"File > Open \"\"a,b\"\".tpf\",failed\n"
                            "2026-12-17T21:30:05.123Z,/dev/ttyUSB0,store,,store,,,"
                            "servolyn-cli store,ok\n"));
        QLocale::setDefault(QLocale::c());
    }

  private:
    QTemporaryDir state;
    std::unique_ptr<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(JournalTest)
#include "journal_test.moc"
