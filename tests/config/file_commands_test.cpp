// The file and drive commands from the main window's menus on the simulated drive: Save, Save As,
// Open, Download to Drive and Reset, with their dialogs, questions, files and requests.
#include "config/file_commands.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

#include "config/drive_transfer.h"
#include "config/parameter_set.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "tests/support/special_files.h"
#include "tests/support/test_support.h"

namespace {
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file a save of the drive's registers must produce, written out by hand.
QByteArray ExpectedFile(SimDrive& drive, const QStringList& index = {}) {
    QByteArray bytes;
    for (int entry = 0; entry < kParameterCount; ++entry) {
        const int reg = kParameterRegisterOrder[entry];
        const QString text = index.isEmpty() ? QString::number(reg) : index[entry];
        bytes += text.toLatin1() + "& " + QByteArray::number(drive.State().regs[reg]) + " \r\n";
    }
    return bytes;
}

// The index texts a save writes at start, one per entry.
QStringList StartIndex() {
    QStringList index;
    for (int reg : kParameterRegisterOrder) index << QString::number(reg);
    return index;
}

// A save file on a disk that fills up: it takes `room` bytes, then refuses every write.
class FullDiskFile : public AtomicFile {
  public:
    FullDiskFile(const QString& name, qint64 room) : AtomicFile(name), room(room) {}

  protected:
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 taken = std::min(len, room);
        if (taken <= 0) return -1;
        room -= taken;
        return AtomicFile::writeData(data, taken);
    }

  private:
    qint64 room;
};

#ifdef Q_OS_UNIX
// While it lives, no file of this process grows past `bytes`: the real save file takes the whole
// set into its buffer and fails only when it flushes, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // The write then fails instead of ending the process.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }

  private:
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};
#endif

// What stands where Open looks for a bad file.
enum class BadFile { Contents, Missing, Folder, Unreadable };

// 14 lines in the tightest form a reader accepts: no blank after "&".
QByteArray TightFile(int firstValue) {
    QByteArray bytes;
    for (int entry = 0; entry < kParameterCount; ++entry)
        bytes += QByteArray::number(kParameterRegisterOrder[entry]) + "&" +
                 QByteArray::number(firstValue + entry) + " \r\n";
    return bytes;
}
}  // namespace

Q_DECLARE_METATYPE(BadFile)
Q_DECLARE_METATYPE(SpecialFile)

class FileCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        window.reset(ConnectedMainWindow(*fixture));
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir().isValid());
        auto& regs = fixture->drive().State().regs;
        for (int entry = 0; entry < kParameterCount; ++entry)
            regs[kParameterRegisterOrder[entry]] = uint16_t(500 + 7 * entry);
        Recorder().Clear();
    }
    void cleanup() {
        window.reset();
        fixture.reset();
        tempDir.reset();
        QFile::remove(DefaultParameterFilePath());
    }

    void saveAsksOnceThenReusesTheName() {
        const QString path = dir().filePath("set.tpf");
        Recorder().fileAnswers.push_back(path);
        bool commandsDisabled = false;
        QTimer::singleShot(0, [&] { commandsDisabled = !window->mnuSave->isEnabled(); });
        window->mnuSave->trigger();
        QCOMPARE(Recorder().fileRequests.size(), size_t(1));
        QCOMPARE(Recorder().fileRequests[0].filter, QString("*.tpf|*.tpf"));
        QCOMPARE(RegistersOf(fixture->requests()), kParameterRegisterOrder);
        QCOMPARE(ReadAll(path), ExpectedFile(fixture->drive()));
        QCOMPARE(int(Parameters().SaveCounter), 2);
        QVERIFY(commandsDisabled);
        QVERIFY(window->mnuSave->isEnabled());

        fixture->drive().State().regs[Reg::CurrentKp] = 123;
        window->Toolbar1[2]->trigger();
        QCOMPARE(Recorder().fileRequests.size(), size_t(1));  // no dialog the second time
        QCOMPARE(ReadAll(path), ExpectedFile(fixture->drive()));
        QVERIFY(ReadAll(path).startsWith("0& 123 \r\n"));
        QCOMPARE(int(Parameters().SaveCounter), 3);
        QVERIFY(fixture->messages().empty());
    }

    // The main window's load puts the set and its file back as at program start: the next
    // window's Save asks for a name again instead of reusing the one chosen before.
    void loadForgetsTheSetAndItsFile() {
        const QString path = dir().filePath("set.tpf");
        Recorder().fileAnswers.push_back(path);
        window->mnuSave->trigger();
        Parameters().SaveMode = 1;
        QCOMPARE(Parameters().CommonDialog1.FileName, path);
        QCOMPARE(Parameters().WorkingSet[0], 500.0f);

        window.reset();
        window.reset(new MDIForm1());
        const ParameterSet& set = Parameters();
        QVERIFY(set.CommonDialog1.FileName.isEmpty());
        QVERIFY(set.CommonDialog1.Filter.isEmpty());
        QCOMPARE(int(set.SaveMode), 0);
        QCOMPARE(int(set.SaveCounter), 1);
        QCOMPARE(set.WorkingSet, (std::array<float, kParameterCount>{}));
        QCOMPARE(QStringList(set.IndexList.begin(), set.IndexList.end()), StartIndex());
    }

    void saveCancelled() {
        window->mnuSave->trigger();  // the recorder answers Cancel
        QCOMPARE(Recorder().fileRequests.size(), size_t(1));
        QCOMPARE(int(Parameters().SaveCounter), 1);
        QVERIFY(fixture->requests().empty());
        QVERIFY(fixture->messages().empty());
        QVERIFY(QDir(dir().path()).isEmpty());
    }

    void saveAsOntoExistingFile_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("answered No") << false;
        QTest::newRow("answered Yes") << true;
    }
    void saveAsOntoExistingFile() {
        QFETCH(bool, replace);
        const QString path = dir().filePath("old.tpf");
        WriteAll(path, "old contents");
        Recorder().fileAnswers.push_back(path);
        Recorder().answers.push_back(replace ? MessageAnswer::Yes : MessageAnswer::No);
        window->mnuSaveAs->trigger();
        QCOMPARE(fixture->messages().size(), size_t(1));
        const auto& question = fixture->messages()[0];
        QCOMPARE(question.text,
                 QDir::toNativeSeparators(path) + " already exists. Do you want to replace it?");
        QCOMPARE(question.title, QString("Save As"));
        QCOMPARE(question.icon, MessageIcon::Warning);
        QCOMPARE(question.buttons, MessageButtons::YesNo);
        QCOMPARE(ReadAll(path), replace ? ExpectedFile(fixture->drive()) : "old contents");
        QCOMPARE(int(fixture->requests().size()), replace ? kParameterCount : 0);
        QCOMPARE(int(Parameters().SaveCounter), 1);  // Save As leaves the counter alone
    }

    void saveAsOntoNewNameAsksNothing() {
        const QString path = dir().filePath("new.tpf");
        Recorder().fileAnswers.push_back(path);
        window->mnuSaveAs->trigger();
        QVERIFY(fixture->messages().empty());
        QCOMPARE(ReadAll(path), ExpectedFile(fixture->drive()));
    }

    // A file the user refused to replace must not be overwritten by the next Save without asking.
    void declinedFileIsNotReusedBySave() {
        const QString saved = dir().filePath("saved.tpf");
        const QString other = dir().filePath("other.tpf");
        WriteAll(other, "keep me");
        Recorder().fileAnswers.push_back(saved);
        window->mnuSave->trigger();
        window->mnuSave->trigger();
        QCOMPARE(int(Parameters().SaveCounter), 3);
        Recorder().fileAnswers.push_back(other);
        Recorder().answers.push_back(MessageAnswer::No);
        window->mnuSaveAs->trigger();
        fixture->drive().State().regs[Reg::CurrentKi] = 77;
        window->mnuSave->trigger();
        QCOMPARE(ReadAll(other), QByteArray("keep me"));
        QCOMPARE(ReadAll(saved), ExpectedFile(fixture->drive()));
    }

    // The file is written only after all 14 registers were read: a read that runs out of its
    // 11 failures leaves the old file exactly as it was.
    void saveOnAFailingLink_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("written");
        QTest::newRow("11 failures") << 11 << true;
        QTest::newRow("12 failures") << 12 << false;
    }
    void saveOnAFailingLink() {
        QFETCH(int, failures);
        QFETCH(bool, written);
        const QString path = dir().filePath("set.tpf");
        WriteAll(path, "old contents");
        for (int i = 0; i < 3; ++i) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(failures);
        Recorder().fileAnswers.push_back(path);
        window->mnuSave->trigger();
        QCOMPARE(ReadAll(path), written ? ExpectedFile(fixture->drive()) : "old contents");
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), written ? 0 : 1);
        QCOMPARE(int(Parameters().SaveCounter), written ? 2 : 1);
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{"set.tpf"});
        QVERIFY(window->mnuSave->isEnabled());
    }

    // A save never falls back to writing the file in place, which would empty it before the new
    // contents are known to fit.
    void saveWhereNoFileCanBeWritten_data() {
        QTest::addColumn<bool>("folderThere");  // read-only, holding the file to replace
        QTest::addColumn<bool>("nameIsAFolder");
        QTest::newRow("no such folder") << false << false;
        QTest::newRow("read-only folder") << true << false;
        QTest::newRow("name is a folder") << false << true;
    }
    void saveWhereNoFileCanBeWritten() {
        QFETCH(bool, folderThere);
        QFETCH(bool, nameIsAFolder);
        const QString folder = dir().filePath("folder");
        const QString path = folder + "/set.tpf";
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (nameIsAFolder) {
            QVERIFY(QDir().mkpath(path));
            WriteAll(path + "/inside.tpf", "old contents");
            Recorder().fileAnswers.push_back(path);
            window->mnuSave->trigger();
            QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
            QVERIFY(fixture->requests().empty());
            QCOMPARE(int(Parameters().SaveCounter), 1);
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(ReadAll(path + "/inside.tpf"), QByteArray("old contents"));
            // No temporary file is left beside it.
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{"set.tpf"});
            return;
        }
        if (folderThere) {
            QVERIFY(QDir().mkdir(folder));
            WriteAll(path, "old contents");
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            if (QFile probe(folder + "/probe"); probe.open(QIODevice::WriteOnly))
                QSKIP("This user may write to a read-only folder");
        }
        Recorder().fileAnswers.push_back(path);
        window->mnuSave->trigger();
        QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
        QCOMPARE(fixture->messages().back().title, QString("File Error"));
        QCOMPARE(fixture->messages().back().icon, MessageIcon::Error);
        QVERIFY(fixture->requests().empty());
        QCOMPARE(int(Parameters().SaveCounter), 1);
        QCOMPARE(ReadAll(path), folderThere ? QByteArray("old contents") : "<missing>");
    }

    // A disk that fills up while the set is written: the old file stays whole and the user is
    // told, as when the file cannot be created. The short new file must not replace it.
    void saveOntoAFullDisk_data() {
        QTest::addColumn<int>("room");      // bytes the disk takes before it is full
        QTest::addColumn<bool>("atFlush");  // the real save file, failing only when it flushes
        QTest::newRow("first write refused") << 0 << false;
        QTest::newRow("write cut short") << 40 << false;
        QTest::newRow("flush cut short") << 40 << true;
    }
    void saveOntoAFullDisk() {
        QFETCH(int, room);
        QFETCH(bool, atFlush);
        const QString path = dir().filePath("set.tpf");
        const QByteArray old = TightFile(100);
        WriteAll(path, old);
        Recorder().fileAnswers.push_back(path);  // replacing it is answered Yes
        if (atFlush) {
#ifdef Q_OS_UNIX
            FileSizeLimit limit(room);
            window->mnuSave->trigger();
#else
            QSKIP("No file size limit on this system");
#endif
        } else {
            SetSaveFileMaker([room](const QString& name) -> std::unique_ptr<AtomicFile> {
                return std::make_unique<FullDiskFile>(name, room);
            });
            window->mnuSave->trigger();
        }
        QCOMPARE(int(fixture->requests().size()), kParameterCount);
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{"set.tpf"});
        QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
        QCOMPARE(fixture->messages().back().text, QString(kFileErrorText));
        QCOMPARE(fixture->messages().back().title, QString("File Error"));
        QCOMPARE(fixture->messages().back().icon, MessageIcon::Error);
        QCOMPARE(int(Parameters().SaveCounter), 1);
        QVERIFY(window->mnuSave->isEnabled());
    }

    void openSendsTheFileToTheDrive_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("no blank after &") << TightFile(15000);
        QTest::newRow("20 lines, LF only") << QByteArray(TightFile(15000)).replace("\r\n", "\n") +
                                                  "1&1\n2&2\n3&3\n4&4\n5&5\n6&6\n";
    }
    void openSendsTheFileToTheDrive() {
        QFETCH(QByteArray, contents);
        const QString path = dir().filePath("tuned.tpf");
        WriteAll(path, contents);
        Recorder().fileAnswers.push_back(path);
        bool commandsDisabled = false;
        QTimer::singleShot(0, [&] { commandsDisabled = !window->mnuReset->isEnabled(); });
        window->nmuFileOpen->trigger();

        QCOMPARE(Recorder().fileRequests[0].filter, QString("*.tpf|*.tpf|All Files (*.*)"));
        const auto& log = fixture->requests();
        QCOMPARE(RegistersOf(log), kParameterRegisterOrder);
        for (int entry = 0; entry < kParameterCount; ++entry) {
            QCOMPARE(int(log[entry].function), 6);
            QCOMPARE(int(log[entry].value), 15000 + entry);
        }
        for (size_t i = 1; i < log.size(); ++i)
            QVERIFY((log[i].timeUs - log[i - 1].timeUs) / 1000 >= 50 + 15);
        QVERIFY(commandsDisabled);
        QVERIFY(window->mnuReset->isEnabled());
        QVERIFY(fixture->messages().empty());

        // Save offers the file just opened.
        window->mnuSave->trigger();
        QCOMPARE(Recorder().fileRequests.back().fileName, path);
    }

    void openRejectsBadFiles_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("entriesRead");
        QTest::addColumn<BadFile>("kind");
        const QByteArray good = TightFile(100);
        const QList<QByteArray> lines = good.split('\n');
        QTest::newRow("13 lines") << lines.mid(0, 13).join('\n') + '\n' << 13 << BadFile::Contents;
        QTest::newRow("line without &")
            << QByteArray(good).replace("7&103", "7 103") << 3 << BadFile::Contents;
        QTest::newRow("value not a number")
            << QByteArray(good).replace("7&103", "7&1o3") << 3 << BadFile::Contents;
        QTest::newRow("value above 65535")
            << QByteArray(good).replace("7&103", "7&65536") << 3 << BadFile::Contents;
        QTest::newRow("a line of a million digits")
            << QByteArray(good).replace("7&103", "7&" + QByteArray(1'000'000, '1')) << 3
            << BadFile::Contents;
        QTest::newRow("empty file") << QByteArray() << 0 << BadFile::Contents;
        QByteArray binary;
        for (int i = 0; i < 4096; ++i) binary += char(i * 37 % 256);
        QTest::newRow("binary") << binary << 0 << BadFile::Contents;
        // Far more than a parameter file can hold; only its start is read.
        QTest::newRow("huge") << QByteArray(64 << 20, 'x') << 0 << BadFile::Contents;
        QTest::newRow("missing file") << QByteArray() << 0 << BadFile::Missing;
        QTest::newRow("a folder") << QByteArray() << 0 << BadFile::Folder;
        QTest::newRow("no read permission") << good << 0 << BadFile::Unreadable;
    }
    void openRejectsBadFiles() {
        QFETCH(QByteArray, contents);
        QFETCH(int, entriesRead);
        QFETCH(BadFile, kind);
        const QString path = dir().filePath("bad.tpf");
        if (kind == BadFile::Folder) QVERIFY(QDir().mkdir(path));
        if (kind == BadFile::Contents || kind == BadFile::Unreadable) WriteAll(path, contents);
        if (kind == BadFile::Unreadable) {
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
            if (QFile probe(path); probe.open(QIODevice::ReadOnly))
                QSKIP("This user may read a file without read permission");
        }
        Parameters().WorkingSet.fill(-1);
        Recorder().fileAnswers.push_back(path);
        window->nmuFileOpen->trigger();
        QCOMPARE(fixture->messages().size(), size_t(1));
        QCOMPARE(fixture->messages()[0].text, QString("Unable to read or write file."));
        QCOMPARE(fixture->messages()[0].title, QString("File Error"));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::Error);
        QVERIFY(fixture->requests().empty());
        // The entries before the fault are kept, as read.
        for (int entry = 0; entry < kParameterCount; ++entry)
            QCOMPARE(Parameters().WorkingSet[entry],
                     entry < entriesRead ? float(100 + entry) : -1.0f);
        // A file that could not be read is not the one a later Save writes to.
        QVERIFY(Parameters().CommonDialog1.FileName.isEmpty());
        QVERIFY(window->mnuSave->isEnabled());
    }

    // A file whose lines were moved by hand: a line whose index is another register's number is
    // refused, through Open and through Reset alike. Nothing goes to the drive; the lines before
    // it are taken, the refused one changes neither its index text nor its value.
    void movedLinesAreRefused_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("entriesRead");
        QTest::addColumn<bool>("reset");
        const QByteArray good = TightFile(100);
        QList<QByteArray> lines = good.split('\n');
        lines.removeLast();
        QList<QByteArray> reversed(lines.rbegin(), lines.rend());
        QTest::newRow("reordered") << reversed.join('\n') + '\n' << 0 << false;
        QTest::newRow("reordered, by Reset") << reversed.join('\n') + '\n' << 0 << true;
        QList<QByteArray> swapped = lines;
        std::swap(swapped[9], swapped[10]);
        QTest::newRow("two lines swapped") << swapped.join('\n') + '\n' << 9 << false;
        QTest::newRow("an index given twice")
            << QByteArray(good).replace("8&104", "7&104") << 4 << false;
        QTest::newRow("a wrong index, by Reset")
            << QByteArray(good).replace("255&113", "256&113") << 13 << true;
    }
    void movedLinesAreRefused() {
        QFETCH(QByteArray, contents);
        QFETCH(int, entriesRead);
        QFETCH(bool, reset);
        const QString path = reset ? DefaultParameterFilePath() : dir().filePath("moved.tpf");
        WriteAll(path, contents);
        auto& values = reset ? Parameters().FactorySet : Parameters().WorkingSet;
        values.fill(-1);
        if (reset) {
            window->mnuReset->trigger();  // the recorder answers Yes
        } else {
            Recorder().fileAnswers.push_back(path);
            window->nmuFileOpen->trigger();
        }
        QVERIFY(fixture->requests().empty());
        QCOMPARE(fixture->messages().back().text, QString(kFileErrorText));
        QCOMPARE(fixture->messages().back().title, QString(kFileErrorTitle));
        QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
        for (int entry = 0; entry < kParameterCount; ++entry) {
            QCOMPARE(values[entry], entry < entriesRead ? float(100 + entry) : -1.0f);
            QCOMPARE(Parameters().IndexList[entry],
                     QString::number(kParameterRegisterOrder[entry]));
        }
        QVERIFY(window->mnuReset->isEnabled());
    }

    // Labels instead of numbers are the file's own texts: the set goes to the drive, and the
    // texts come back in the next save.
    void labelledLinesAreTaken() {
        QByteArray contents = TightFile(100);
        contents.replace("6&102", "Kp pos&102").replace("31&105", "&105");
        const QString path = dir().filePath("labelled.tpf");
        WriteAll(path, contents);
        Recorder().fileAnswers.push_back(path);
        window->nmuFileOpen->trigger();
        QCOMPARE(RegistersOf(fixture->requests()), kParameterRegisterOrder);
        QCOMPARE(int(fixture->drive().State().regs[Reg::PositionKp]), 102);
        QVERIFY(fixture->messages().empty());
        Recorder().fileAnswers.push_back(path);  // replacing it is answered Yes
        window->mnuSaveAs->trigger();
        QStringList index = StartIndex();
        index[2] = "Kp pos";
        index[5] = "";
        QCOMPARE(ReadAll(path), ExpectedFile(fixture->drive(), index));
    }

    // Open and Reset never wait on what they read: a FIFO, a terminal or a device named as the
    // file gives the file error at once, and nothing is sent. A reader that waited would be fed
    // a whole file after a few seconds and send it.
    void specialFilesAreNotRead_data() {
        QTest::addColumn<SpecialFile>("kind");
        QTest::addColumn<bool>("reset");
        QTest::newRow("a FIFO") << SpecialFile::Fifo << false;
        QTest::newRow("a FIFO as the default file") << SpecialFile::Fifo << true;
        QTest::newRow("a terminal") << SpecialFile::Terminal << false;
        QTest::newRow("a device") << SpecialFile::CharacterDevice << false;
        QTest::newRow("a socket") << SpecialFile::Socket << false;
    }
    void specialFilesAreNotRead() {
        QFETCH(SpecialFile, kind);
        QFETCH(bool, reset);
        int master = -1;
        const QString path = MakeSpecialFile(
            kind, reset ? DefaultParameterFilePath() : dir().filePath("special"), master);
        if (path.isEmpty()) QSKIP("This system cannot make that kind of file here");
        const auto removed = qScopeGuard([&] {
            if (reset) QFile::remove(path);
        });
        BlockedReaderFeeder feeder(path, master, TightFile(100));
        if (reset) {
            window->mnuReset->trigger();
        } else {
            Recorder().fileAnswers.push_back(path);
            window->nmuFileOpen->trigger();
        }
        QVERIFY2(!feeder.Stop(), "the reader waited on the file");
        QVERIFY(fixture->requests().empty());
        QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
    }

    // Save and Save As replace only a regular file: a device, a FIFO or a socket at the chosen
    // name is refused before the drive is read, and stays what it was.
    void saveReplacesOnlyRegularFiles_data() {
        QTest::addColumn<SpecialFile>("kind");
        QTest::newRow("a FIFO") << SpecialFile::Fifo;
        QTest::newRow("a device") << SpecialFile::CharacterDevice;
        QTest::newRow("a socket") << SpecialFile::Socket;
    }
    void saveReplacesOnlyRegularFiles() {
        QFETCH(SpecialFile, kind);
        int master = -1;
        const QString path = MakeSpecialFile(kind, dir().filePath("special"), master);
        if (path.isEmpty()) QSKIP("This system cannot make that kind of file here");
        const unsigned type = FileTypeAt(path);
        Recorder().fileAnswers.push_back(path);
        window->mnuSaveAs->trigger();
        QVERIFY(fixture->requests().empty());
        QCOMPARE(fixture->CountMessages(kFileErrorText), 1);
        QCOMPARE(FileTypeAt(path), type);
        QCOMPARE(
            QDir(dir().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{"special"});
    }

    // A symbolic link to a regular file: the file it names is replaced, and the link stays.
    void saveThroughALink() {
        const QString target = dir().filePath("real.tpf");
        const QString link = dir().filePath("link.tpf");
        WriteAll(target, "old contents");
        QVERIFY(QFile::link("real.tpf", link));
        Recorder().fileAnswers.push_back(link);
        window->mnuSaveAs->trigger();  // replacing it is answered Yes
        QCOMPARE(ReadAll(target), ExpectedFile(fixture->drive()));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(QDir(dir().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"link.tpf", "real.tpf"}));
    }

    void openCancelled() {
        window->nmuFileOpen->trigger();
        QVERIFY(fixture->messages().empty());
        QVERIFY(fixture->requests().empty());
    }

    // Save the drive's set, change a gain, open the saved file: the gain is back, and the index
    // texts of the file survive the next save.
    void savedSetRestoresTheDrive() {
        const QString path = dir().filePath("set.tpf");
        Recorder().fileAnswers.push_back(path);
        window->mnuSave->trigger();
        QByteArray edited = ReadAll(path);
        edited.replace("6& ", "Kp pos& ");
        WriteAll(path, edited);
        const uint16_t saved = fixture->drive().State().regs[Reg::PositionKp];
        fixture->drive().State().regs[Reg::PositionKp] = 9999;

        Recorder().fileAnswers.push_back(path);
        window->nmuFileOpen->trigger();
        QCOMPARE(fixture->drive().State().regs[Reg::PositionKp], saved);
        QCOMPARE(Parameters().IndexList[2], QString("Kp pos"));

        // The second Save writes to the file just opened without asking. A gain changed since
        // the first one shows that it wrote the drive's set anew.
        fixture->drive().State().regs[Reg::CurrentKi] = 4321;
        window->mnuSave->trigger();
        QCOMPARE(Recorder().fileRequests.size(), size_t(2));  // the first Save's and Open's
        QStringList index = StartIndex();
        index[2] = "Kp pos";
        QCOMPARE(ReadAll(path), ExpectedFile(fixture->drive(), index));
        QVERIFY(fixture->messages().empty());
    }

    void downloadToDrive_data() {
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("messages");
        const QString question = kDownloadQuestion;
        QTest::newRow("answered Yes")
            << MessageAnswer::Yes << false << 1 << QStringList{question, kDownloadedText};
        QTest::newRow("answered No") << MessageAnswer::No << false << 0 << QStringList{question};
        QTest::newRow("dead link")
            << MessageAnswer::Yes << true << 12 << QStringList{question, kCommunicationErrorText};
    }
    void downloadToDrive() {
        QFETCH(MessageAnswer, answer);
        QFETCH(bool, dead);
        QFETCH(int, requests);
        QFETCH(QStringList, messages);
        // The drive answers the store only when its parameters are kept; the reply is read
        // about a second after the request.
        fixture->drive().SetLatency(900'000);
        if (dead) fixture->QueueNoReplies(12);
        fixture->drive().State().regs[Reg::CurrentKp] = 321;
        Recorder().answers.push_back(answer);
        const int64_t start = NowMs();
        window->mnuDownloadToDrive->trigger();
        const int64_t elapsed = NowMs() - start;

        QCOMPARE(int(fixture->requests().size()), requests);
        for (const auto& r : fixture->requests())
            QCOMPARE(Hex(r.frame), QString("01 06 00 0C 00 01 88 09"));
        QStringList shown;
        for (const auto& m : fixture->messages()) shown << m.text;
        QCOMPARE(shown, messages);
        QCOMPARE(fixture->messages()[0].title, QString("Download to Drive"));
        QCOMPARE(fixture->messages()[0].buttons, MessageButtons::YesNo);
        if (!dead) QCOMPARE(fixture->drive().State().stored[Reg::CurrentKp] == 321, requests == 1);
        if (requests > 0) QVERIFY(elapsed >= requests * 1500 && elapsed < requests * 1600);
        QVERIFY(window->mnuDownloadToDrive->isEnabled());
    }

    void resetFromTheDefaultFile() {
        WriteAll(DefaultParameterFilePath(), TightFile(2000));
        bool commandsDisabled = false;
        QTimer::singleShot(0, [&] { commandsDisabled = !window->mnuSave->isEnabled(); });
        window->mnuReset->trigger();

        QCOMPARE(fixture->messages().size(), size_t(2));
        QCOMPARE(fixture->messages()[0].text,
                 QString("Are you sure that you want to reset the drive?"));
        QCOMPARE(fixture->messages()[0].title, QString("Vantorix Servolyn"));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::Warning);
        QCOMPARE(fixture->messages()[1].text, QString("The drive has be reset successfully!"));
        QCOMPARE(fixture->messages()[1].icon, MessageIcon::Information);
        std::vector<int> expected = kParameterRegisterOrder;
        expected.push_back(Reg::StoreCommand);
        QCOMPARE(RegistersOf(fixture->requests()), expected);
        for (int entry = 0; entry < kParameterCount; ++entry) {
            QCOMPARE(Parameters().FactorySet[entry], float(2000 + entry));
            QCOMPARE(int(fixture->drive().State().stored[kParameterRegisterOrder[entry]]),
                     2000 + entry);
        }
        QVERIFY(commandsDisabled);
        QVERIFY(window->mnuSave->isEnabled());

        // Reset read the default file, yet Save still asks where to save.
        window->mnuSave->trigger();
        QCOMPARE(Recorder().fileRequests.size(), size_t(1));
        QVERIFY(Recorder().fileRequests.back().fileName.isEmpty());
    }

    void resetThatDoesNotHappen_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addColumn<QString>("lastMessage");
        QTest::newRow("answered No") << true << MessageAnswer::No << kResetQuestion;
        QTest::newRow("no default file") << false << MessageAnswer::Yes << kFileErrorText;
    }
    void resetThatDoesNotHappen() {
        QFETCH(bool, fileThere);
        QFETCH(MessageAnswer, answer);
        QFETCH(QString, lastMessage);
        if (fileThere) WriteAll(DefaultParameterFilePath(), TightFile(2000));
        Recorder().answers.push_back(answer);
        window->mnuReset->trigger();
        QVERIFY(fixture->requests().empty());
        QCOMPARE(fixture->messages().back().text, lastMessage);
    }

    void resetOnADeadLink() {
        WriteAll(DefaultParameterFilePath(), TightFile(2000));
        fixture->QueueNoReplies(15 * 4);
        window->mnuReset->trigger();
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 15);
        QCOMPARE(fixture->CountMessages(kResetDoneText), 0);
        QVERIFY(window->mnuReset->isEnabled());
    }

    // The default file shipped beside the program suits the simulated drive: it holds the
    // values that drive leaves the factory with.
    void shippedDefaultFileMatchesTheSimulatedDrive() {
        // From the source folder itself: __FILE__ is relative to the build folder, and CTest runs
        // the test elsewhere.
        const QString shipped = QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf");
        QVERIFY(QFile::copy(shipped, DefaultParameterFilePath()));
        // The drive starts with its factory values stored: only a reset that writes and stores
        // them brings them back.
        for (uint16_t reg : kParameterRegisters) {
            fixture->drive().State().regs[reg] = 1;
            fixture->drive().State().stored[reg] = 1;
        }
        window->mnuReset->trigger();
        QCOMPARE(fixture->CountMessages(kResetDoneText), 1);
        DriveState factory;
        for (uint16_t reg : kParameterRegisters)
            QCOMPARE(fixture->drive().State().stored[reg], factory.regs[reg]);
    }

    void refusedWhileAToolWindowIsOpen_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("open") << "nmuFileOpen";
        QTest::newRow("save") << "mnuSave";
        QTest::newRow("save as") << "mnuSaveAs";
        QTest::newRow("download") << "mnuDownloadToDrive";
        QTest::newRow("reset") << "mnuReset";
    }
    void refusedWhileAToolWindowIsOpen() {
        QFETCH(QString, command);
        WriteAll(DefaultParameterFilePath(), TightFile(2000));
        Recorder().fileAnswers.push_back(dir().filePath("set.tpf"));
        Shared().ToolWindowOpen = kTrue;
        window->findChild<QAction*>(command)->trigger();
        QCOMPARE(fixture->messages().size(), size_t(1));
        QVERIFY(fixture->messages()[0].text.startsWith("Please close all the Windows"));
        QVERIFY(fixture->requests().empty());
        QVERIFY(Recorder().fileRequests.empty());
        QCOMPARE(int(Parameters().SaveCounter), 1);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> window;
    std::unique_ptr<QTemporaryDir> tempDir;  // a fresh folder for each test
    QTemporaryDir& dir() { return *tempDir; }
};

QTEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
