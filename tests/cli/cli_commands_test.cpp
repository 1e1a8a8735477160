// servolyn-cli's commands against the simulated drive in this process, on the virtual clock: exit
// codes, what goes to standard output and standard error, and what goes on the wire.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <tuple>

#include "cli/cli_main.h"
#include "cli/command_help.h"
#include "cli/interrupt.h"
#include "cli/invocation.h"
#include "config/drive_transfer.h"
#include "config/file_commands.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/file_name.h"
#include "platform/serial_port.h"
#include "sim/winding.h"
#include "tests/support/cli_run.h"
#include "tests/support/special_files.h"
#include "tests/support/test_drive.h"
#include "tests/support/trace_csv_reader.h"

namespace {
using Run = CliRun;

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

// A parameter file whose values are the drive's, with `reg` set to `value`.
QByteArray SetFile(SimDrive& drive, int reg = -1, int value = 0) {
    QByteArray bytes;
    for (int r : kParameterRegisterOrder)
        bytes += QByteArray::number(r) + "& " +
                 QByteArray::number(r == reg ? value : drive.State().regs[r]) + " \r\n";
    return bytes;
}

TraceCsv ReadTraceCsv(const QByteArray& bytes) { return ParseTraceCsv(bytes); }

// Standard output of a --json run, one object a line.
QList<QJsonObject> JsonLines(const QString& out) {
    QList<QJsonObject> objects;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}

enum class Setup { Healthy, DeadAfterPresence, DeadDrive };

// `bytes`' lines in another order: `order` gives, for each line, the line of `bytes` it takes.
QByteArray Reordered(const QByteArray& bytes, const std::vector<int>& order) {
    const QList<QByteArray> lines = bytes.split('\n');
    QByteArray result;
    for (int from : order) result += lines[from] + '\n';
    return result;
}

// What ParseInvocation made of the arguments, in one line; the error when it refused them.
QString ParsedAs(const QStringList& arguments) {
    Invocation inv;
    QString error;
    const bool ok = ParseInvocation(arguments, inv, error);
    QStringList words{"command=" + inv.command};
    if (!inv.args.isEmpty()) words << "args=" + inv.args.join('|');
    if (!inv.ports.isEmpty()) words << "ports=" + inv.ports.join('|');
    if (!inv.winding.isEmpty()) words << "winding=" + inv.winding;
    const std::pair<bool, const char*> flags[] = {{inv.simulate, "simulate"},
                                                  {inv.fastLink, "fast-link"},
                                                  {inv.json, "json"},
                                                  {inv.verbose, "verbose"},
                                                  {inv.help, "help"},
                                                  {inv.version, "version"},
                                                  {inv.man, "man"}};
    for (const auto& [set, name] : flags)
        if (set) words << name;
    if (!ok) words << "error=" + error;
    return words.join(' ');
}

// Puts `bytes` in the default file beside the program for as long as it lives.
struct DefaultFile {
    explicit DefaultFile(const QByteArray& bytes) {
        QFile::remove(path);
        WriteAll(path, bytes);
    }
    ~DefaultFile() { QFile::remove(path); }
    const QString path = QCoreApplication::applicationDirPath() + "/Default.tpf";
};
}  // namespace

Q_DECLARE_METATYPE(SpecialFile)

class CliCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        SetInterrupted(false);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        SetInterrupted(false);
        fixture.reset();
    }

    // Each command's exit code and what it says, on a healthy drive, a drive that stops answering
    // after the presence test, and no drive at all.
    void exitCodesAndOutput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString noDrive = kCommunicationErrorText;
        QTest::newRow("probe") << QStringList{"probe"} << Setup::Healthy << 0
                               << "COM1: a drive answers"
                               << "";
        QTest::newRow("probe, no drive")
            << QStringList{"probe"} << Setup::DeadDrive << 1 << "" << noDrive;
        QTest::newRow("read one") << QStringList{"read", "19"} << Setup::Healthy << 0
                                  << "19\t4000\t0x0FA0\n"
                                  << "";
        QTest::newRow("read three, unsigned") << QStringList{"read", "0", "2"} << Setup::Healthy
                                              << 0 << "0\t600\t0x0258\n1\t200\t0x00C8\n"
                                              << "";
        QTest::newRow("read, dead link")
            << QStringList{"read", "19"} << Setup::DeadAfterPresence << 1 << "" << noDrive;
        QTest::newRow("read count 0") << QStringList{"read", "19", "0"} << Setup::Healthy << 2 << ""
                                      << "COUNT";
        QTest::newRow("read beyond 65535")
            << QStringList{"read", "65536"} << Setup::Healthy << 2 << ""
            << "REG";
        QTest::newRow("write") << QStringList{"write", "18", "65535"} << Setup::Healthy << 0
                               << "18 = 65535 (0xFFFF)"
                               << "";
        QTest::newRow("write too large")
            << QStringList{"write", "18", "65536"} << Setup::Healthy << 2 << ""
            << "0..65535";
        QTest::newRow("write, dead link")
            << QStringList{"write", "18", "5"} << Setup::DeadAfterPresence << 1 << "" << noDrive;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << Setup::Healthy << 2 << ""
                                         << "unknown command frobnicate";
        QTest::newRow("no command") << QStringList{} << Setup::Healthy << 2 << ""
                                    << "no command given";
        QTest::newRow("COM13") << QStringList{"--port", "COM13", "probe"} << Setup::Healthy << 2
                               << ""
                               << "COM1 to COM12";
        QTest::newRow("no such device")
            << QStringList{"--port", "/nonexistent/ttyX", "probe"} << Setup::Healthy << 3 << ""
            << "/nonexistent/ttyX could not be opened: /nonexistent/ttyX: ";
        QTest::newRow("N=DEVICE, no such device")
            << QStringList{"--port", "3=/nonexistent/ttyY", "probe"} << Setup::Healthy << 3 << ""
            << "3=/nonexistent/ttyY could not be opened: /nonexistent/ttyY: ";
        QTest::newRow("N=DEVICE, N too large")
            << QStringList{"--port", "13=/dev/null", "probe"} << Setup::Healthy << 2 << ""
            << "COM1 to COM12";
        QTest::newRow("ports with N=DEVICE")
            << QStringList{"--port", "5=/dev/pts/77", "--port", "6=/dev/pts/78", "ports"}
            << Setup::Healthy << 0 << "COM5\t/dev/pts/77\t\nCOM6\t/dev/pts/78\t\n"
            << "";
        QTest::newRow("the same port twice")
            << QStringList{"--port", "COM1", "--port", "COM1", "probe"} << Setup::Healthy << 2 << ""
            << "each --port may be given once";
        QTest::newRow("one port only for read")
            << QStringList{"--port", "COM1", "--port", "COM2", "read", "0"} << Setup::Healthy << 2
            << ""
            << "read runs on one port at a time";
        QTest::newRow("missing file") << QStringList{"restore", "/nonexistent/x.tpf"}
                                      << Setup::Healthy << 2 << "" << kFileErrorText;
        QTest::newRow("step without amps")
            << QStringList{"step", "--kp", "5"} << Setup::Healthy << 2 << ""
            << "--amps";
        QTest::newRow("scope, odd time")
            << QStringList{"scope", "--time", "123ms"} << Setup::Healthy << 2 << ""
            << "trace times";
        QTest::newRow("errors, two clears")
            << QStringList{"errors", "--clear", "--clear-current"} << Setup::Healthy << 2 << ""
            << "--clear";
    }
    void exitCodesAndOutput() {
        QFETCH(QStringList, args);
        QFETCH(Setup, setup);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        if (setup == Setup::DeadDrive) fixture->QueueNoReplies(1);
        if (setup == Setup::DeadAfterPresence) {
            fixture->drive().QueueFault(SimFault::None);
            fixture->QueueNoReplies(12);
        }
        const Run run = Cli(args);
        QVERIFY2(run.code == code,
                 qPrintable(QString("exit %1, stderr: %2").arg(run.code).arg(run.err)));
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.contains(err), qPrintable(run.err));
        // A bad argument costs no exchange beyond the presence test; a bad file or port none.
        if (code == 2) QVERIFY(fixture->requests().size() <= 1);
        if (code == 1 || code == 0) QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    void writeChangesTheRegisterWithEchoCheck() {
        QCOMPARE(Cli({"write", "18", "2345"}).code, 0);
        QCOMPARE(int(fixture->drive().State().regs[18]), 2345);
        // A wrong echo is a failed attempt: the write is made again.
        fixture->ClearLog();
        fixture->drive().QueueFault(SimFault::None);
        fixture->drive().QueueFault(SimFault::WrongEcho);
        QCOMPARE(Cli({"write", "18", "7"}).code, 0);
        QCOMPARE(Count(*fixture, {6, 18, 7}), 2);
    }

    // --fast-link: the same requests and the same file, in well under half the time.
    void fastLinkBacksUpTheSameSetSooner() {
        auto timedBackup = [&](const QStringList& options, const QString& file) {
            fixture->ClearLog();
            const int64_t start = NowMicroseconds();
            const Run run = Cli(options + QStringList{"backup", file});
            return std::make_tuple(run.code, NowMicroseconds() - start,
                                   RegistersOf(fixture->requests()));
        };
        const auto [normalCode, normalUs, normalWire] = timedBackup({}, dir->filePath("a.tpf"));
        const auto [fastCode, fastUs, fastWire] =
            timedBackup({"--fast-link"}, dir->filePath("b.tpf"));
        QCOMPARE(normalCode, 0);
        QCOMPARE(fastCode, 0);
        QCOMPARE(fastWire, normalWire);
        QCOMPARE(ReadAll(dir->filePath("b.tpf")), ReadAll(dir->filePath("a.tpf")));
        QVERIFY2(fastUs * 2 < normalUs,
                 qPrintable(QStringLiteral("%1 us against %2 us").arg(fastUs).arg(normalUs)));
    }

    // The commissioning loop: back up, change a register, diff shows it (exit 4), restore, diff
    // clean; the restore ends with the store command and the drive keeps the set.
    void backupRestoreDiffRoundTrip() {
        const QString file = dir->filePath("good.tpf");
        const Run backup = Cli({"backup", file});
        QCOMPARE(backup.code, 0);
        QCOMPARE(ReadAll(file), SetFile(fixture->drive()));

        QCOMPARE(Cli({"write", "18", "1234"}).code, 0);
        const Run differs = Cli({"diff", file});
        QCOMPARE(differs.code, 4);
        // Named as the windows label it, the drive's value first.
        QCOMPARE(differs.out, QString("Following Error Limit, register 18: drive 1234, file 4000\n"
                                      "1 of 14 registers differ\n"));

        fixture->ClearLog();
        const Run restore = Cli({"restore", file});
        QCOMPARE(restore.code, 0);
        QVERIFY(restore.err.contains(kDownloadedText));
        // Presence, the 14 writes in file order, then the store command.
        std::vector<int> expected{0};
        for (int r : kParameterRegisterOrder) expected.push_back(r);
        expected.push_back(12);
        QCOMPARE(RegistersOf(fixture->requests()), expected);
        QCOMPARE(int(fixture->drive().State().stored[18]), 4000);

        const Run clean = Cli({"--json", "diff", file});
        QCOMPARE(clean.code, 0);
        QCOMPARE(clean.Json()["differences"].toInt(), 0);
        QCOMPARE(clean.Json()["registers"].toArray().size(), 14);
    }

    // A file whose lines were moved by hand: restore, diff and reset refuse it before any
    // exchange, naming the line, its index and the register the line holds.
    void movedLinesAreRefused_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::vector<int>>("order");
        QTest::addColumn<QString>("said");
        const std::vector<int> reversed{13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        const std::vector<int> swapped{0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        const std::vector<int> twice{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12};
        QTest::newRow("restore, reordered")
            << "restore" << reversed << R"(line 1: index "255", but this line holds register 0)";
        QTest::newRow("diff, reordered")
            << "diff" << reversed << R"(line 1: index "255", but this line holds register 0)";
        QTest::newRow("reset, reordered")
            << "reset" << reversed << R"(line 1: index "255", but this line holds register 0)";
        QTest::newRow("restore, two lines swapped")
            << "restore" << swapped << R"(line 3: index "7", but this line holds register 6)";
        QTest::newRow("diff, an index given twice")
            << "diff" << twice << R"(line 14: index "19", but this line holds register 255)";
    }
    void movedLinesAreRefused() {
        QFETCH(QString, command);
        QFETCH(std::vector<int>, order);
        QFETCH(QString, said);
        const QByteArray moved = Reordered(SetFile(fixture->drive()), order);
        const QString file = dir->filePath("moved.tpf");
        WriteAll(file, moved);
        DefaultFile defaultFile(command == "reset" ? moved : SetFile(fixture->drive()));
        const Run run = Cli(command == "reset" ? QStringList{"reset"} : QStringList{command, file});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QVERIFY2(run.err.contains(command == "reset" ? defaultFile.path : file),
                 qPrintable(run.err));
        QVERIFY(run.err.contains(kFileErrorText));
        QVERIFY(fixture->requests().empty());
    }

    // What a command reads or writes must be a regular file (or a link to one): a FIFO, a
    // terminal, a device, a socket or a folder is refused before the port is opened, and left
    // as it was. A reader that waited on a FIFO or a terminal would be fed a whole file.
    void specialFilesAreRefused_data() {
        QTest::addColumn<QStringList>("args");  // FILE stands for the special file
        QTest::addColumn<SpecialFile>("kind");
        QTest::newRow("restore of a FIFO") << QStringList{"restore", "FILE"} << SpecialFile::Fifo;
        QTest::newRow("diff of a FIFO") << QStringList{"diff", "FILE"} << SpecialFile::Fifo;
        QTest::newRow("restore of a terminal")
            << QStringList{"restore", "FILE"} << SpecialFile::Terminal;
        QTest::newRow("diff of a device")
            << QStringList{"diff", "FILE"} << SpecialFile::CharacterDevice;
        QTest::newRow("restore of a folder")
            << QStringList{"restore", "FILE"} << SpecialFile::Folder;
        QTest::newRow("backup onto a FIFO") << QStringList{"backup", "FILE"} << SpecialFile::Fifo;
        QTest::newRow("backup onto a device")
            << QStringList{"backup", "FILE"} << SpecialFile::CharacterDevice;
        QTest::newRow("backup onto a folder")
            << QStringList{"backup", "FILE"} << SpecialFile::Folder;
        QTest::newRow("scope --csv onto a device")
            << QStringList{"scope", "--csv", "FILE"} << SpecialFile::CharacterDevice;
        QTest::newRow("scope --csv onto a socket")
            << QStringList{"scope", "--csv", "FILE"} << SpecialFile::Socket;
        QTest::newRow("step --csv= onto a FIFO")
            << QStringList{"step", "--amps", "1", "--csv=FILE"} << SpecialFile::Fifo;
    }
    void specialFilesAreRefused() {
        QFETCH(QStringList, args);
        QFETCH(SpecialFile, kind);
        int master = -1;
        const QString file = MakeSpecialFile(kind, dir->filePath("special"), master);
        if (file.isEmpty()) QSKIP("This system cannot make that kind of file here");
        const unsigned type = FileTypeAt(file);
        args.replaceInStrings("FILE", file);
        BlockedReaderFeeder feeder(file, master, SetFile(fixture->drive()));
        const Run run = Cli(args);
        QCOMPARE(FileTypeAt(file), type);  // before a terminal goes with its feeder
        QVERIFY2(!feeder.Stop(), "the command waited on the file");
        QVERIFY2(run.code == 2, qPrintable(QString("exit %1: %2").arg(run.code).arg(run.err)));
        QVERIFY2(run.err.contains(file + " is not a regular file"), qPrintable(run.err));
        QVERIFY(fixture->requests().empty());
    }

    // An output named by a symbolic link: the file it names is replaced, the link stays.
    void outputThroughALink_data() {
        QTest::addColumn<QStringList>("args");  // FILE stands for the link
        QTest::newRow("backup") << QStringList{"backup", "FILE"};
        QTest::newRow("scope --csv") << QStringList{"scope", "--csv", "FILE"};
    }
    void outputThroughALink() {
        QFETCH(QStringList, args);
        const QString target = dir->filePath("real");
        const QString link = dir->filePath("link");
        WriteAll(target, "old contents");
        QVERIFY(QFile::link(target, link));
        const Run run = Cli(args.replaceInStrings("FILE", link));
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(ReadAll(target) != "old contents");
        if (args[0] == "backup") QCOMPARE(ReadAll(target), SetFile(fixture->drive()));
        QCOMPARE(
            QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{"link", "real"}));
    }

    // A name that is not UTF-8, as the program's entry decodes it, is the file written and read.
    void namesThatAreNotUtf8() {
        const QByteArray written = FileNameBytes(dir->path()) + "/b\xff.tpf";
        const QByteArray read = FileNameBytes(dir->path()) + "/r\xff.tpf";
        const auto removed = qScopeGuard([&] {
            ::unlink(written.constData());
            ::unlink(read.constData());
        });
        QCOMPARE(Cli({"backup", FileNameFromBytes(written)}).code, 0);
        QFile file;
        QVERIFY(file.open(::open(written.constData(), O_RDONLY), QIODevice::ReadOnly,
                          QFileDevice::AutoCloseHandle));
        QCOMPARE(file.readAll(), SetFile(fixture->drive()));

        QCOMPARE(::rename(written.constData(), read.constData()), 0);
        fixture->ClearLog();
        const Run restore = Cli({"restore", FileNameFromBytes(read)});
        QVERIFY2(restore.code == 0, qPrintable(restore.err));
        QCOMPARE(Count(*fixture, {6, 12, 1}), 1);
    }

    // A link that dies during the reads writes no file and leaves an old one as it was.
    void deadLinkBackupWritesNoFile_data() {
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("new file") << false;
        QTest::newRow("old file kept") << true;
    }
    void deadLinkBackupWritesNoFile() {
        QFETCH(bool, oldFile);
        const QString file = dir->filePath("backup.tpf");
        if (oldFile) WriteAll(file, "old contents");
        // Presence and five reads answer; then the read's budget of 12 failures runs out.
        for (int i = 0; i < 6; ++i) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(12);
        const Run run = Cli({"backup", file});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(kCommunicationErrorText), 1);
        // What Show Details gives: the port, the exchange and what went wrong.
        QVERIFY2(run.err.contains("COM1 (Simulated HVD731): reading register 31: no reply after "
                                  "12 attempts"),
                 qPrintable(run.err));
        QCOMPARE(ReadAll(file), oldFile ? QByteArray("old contents") : QByteArray("<missing>"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), oldFile ? 1 : 0);
    }

    // A read that fails for good says what its last attempt came to, as the link told it: a
    // garbled reply (wrong address, function or check sum), nothing at all, or a wrong length.
    // An earlier garbled attempt does not colour a last attempt that got no reply.
    void failedReadSaysItsLastFault_data() {
        QTest::addColumn<QList<int>>("faults");
        QTest::addColumn<QString>("said");
        const int crc = int(SimFault::BadCrc), none = int(SimFault::NoReply);
        const QString garbled = "the reply was garbled (wrong address or check sum)";
        QTest::newRow("bad CRC") << QList<int>(12, crc) << garbled;
        QTest::newRow("wrong address") << QList<int>(12, int(SimFault::WrongAddress)) << garbled;
        QTest::newRow("wrong function") << QList<int>(12, int(SimFault::WrongFunction)) << garbled;
        QTest::newRow("no reply") << QList<int>(12, none) << QString("no reply");
        QTest::newRow("garbled, then no reply")
            << (QList<int>(11, crc) << none) << QString("no reply");
        QTest::newRow("no reply, then garbled") << (QList<int>(11, none) << crc) << garbled;
        QTest::newRow("wrong byte count") << QList<int>(12, int(SimFault::WrongByteCount))
                                          << QString("an incomplete or wrong reply");
    }
    void failedReadSaysItsLastFault() {
        QFETCH(QList<int>, faults);
        QFETCH(QString, said);
        fixture->drive().QueueFault(SimFault::None);  // the presence test
        for (const int fault : faults) fixture->drive().QueueFault(SimFault(fault));
        const Run run = Cli({"read", "19"});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(kCommunicationErrorText), 1);
        const QString expected =
            QString("COM1 (Simulated HVD731): reading register 19: %1 after 12 attempts").arg(said);
        QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    }

    // A write that fails for good during restore or reset: the other registers are still
    // written, the store command is not sent, and the failed register is named.
    void failedWriteSendsNoStore_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("restore") << "restore";
        QTest::newRow("reset") << "reset";
    }
    void failedWriteSendsNoStore() {
        QFETCH(QString, command);
        const QString file = dir->filePath("set.tpf");
        WriteAll(file, SetFile(fixture->drive(), 18, 3000));
        const QString defaultFile = DefaultParameterFilePath();
        const bool hadDefault = QFile::exists(defaultFile);
        const QByteArray oldDefault = ReadAll(defaultFile);
        WriteAll(defaultFile, SetFile(fixture->drive(), 18, 3000));
        // Presence and the first 11 writes answer; register 18's four attempts do not.
        for (int i = 0; i < 12; ++i) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(4);

        const Run run = Cli(command == "reset" ? QStringList{"reset"} : QStringList{command, file});
        if (hadDefault)
            WriteAll(defaultFile, oldDefault);
        else
            QFile::remove(defaultFile);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("register(s) 18 failed; the store command was not sent."),
                 qPrintable(run.err));
        QCOMPARE(Count(*fixture, {6, 18, 3000}), 4);
        QCOMPARE(Count(*fixture, {6, 255, int(fixture->drive().State().regs[255])}), 1);
        QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
        QVERIFY(!run.err.contains(kResetDoneText));
        QVERIFY(!run.err.contains(kDownloadedText));
    }

    void resetWritesTheDefaultFileThenStores() {
        const QString defaultFile = DefaultParameterFilePath();
        const bool hadDefault = QFile::exists(defaultFile);
        const QByteArray oldDefault = ReadAll(defaultFile);
        WriteAll(defaultFile, SetFile(fixture->drive(), 0, 777));
        const Run run = Cli({"reset"});
        if (hadDefault)
            WriteAll(defaultFile, oldDefault);
        else
            QFile::remove(defaultFile);
        QCOMPARE(run.code, 0);
        QVERIFY(run.err.contains(kResetDoneText));
        QCOMPARE(int(fixture->drive().State().stored[0]), 777);
        QCOMPARE(fixture->requests().back().reg, uint16_t(12));
    }

    // The history decoded to the window's names, and the clears as the window makes them.
    void errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("record0");
        QTest::addColumn<QString>("wire");
        QTest::newRow("read") << QStringList{"errors"}
                              << "0\tOver Current, Following Error\n1\tPhase Error\n"
                              << "3/16/10";
        QTest::newRow("clear all") << QStringList{"errors", "--clear"} << "0\t-\n1\t-\n"
                                   << "6/16/1, 3/16/10";
        QTest::newRow("clear current")
            << QStringList{"errors", "--clear-current"} << "0\t-\n1\tPhase Error\n"
            << "6/16/0, 3/16/10, 3/16/10";
    }
    void errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, record0);
        QFETCH(QString, wire);
        auto& history = fixture->drive().State().errors;
        history.Set(0, 0x0041 | 0x0020);  // bit 5 has no name
        history.Set(1, 0x0008);
        fixture->ClearLog();
        const Run run = Cli(args);
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.startsWith(record0), qPrintable(run.out));
        QCOMPARE(run.out.count('\n'), 10);
        QCOMPARE(Describe(Requests(*fixture, 1)), wire);
    }

    // Several captures: one JSON line each as it arrives, then the run's own object; the CSV
    // in the scope window's columns under a leading capture column, its numbers those of the
    // captures.
    void scopeCapturesAndWritesCsv() {
        const QString csv = dir->filePath("trace.csv");
        const Run run = Cli({"--json", "scope", "--time", "1000ms", "--count", "2", "--csv", csv});
        QCOMPARE(run.code, 0);
        const QList<QJsonObject> lines = JsonLines(run.out);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0]["capture"].toInt(), 1);
        QCOMPARE(lines[1]["capture"].toInt(), 2);
        const QJsonObject json = lines[2];
        QCOMPARE(json["exit"].toInt(), 0);
        QCOMPARE(json["captures_written"].toInt(), 2);
        QCOMPARE(json["trace_time_ms"].toInt(), 1000);
        const QJsonObject current = lines[0]["current"].toObject();
        QCOMPARE(current["samples"].toArray().size(), 200);
        QCOMPARE(current["unit"].toString(), QString("mA"));
        // The scope's sequence: resolution, channels, trace time, then arm and read per capture.
        const auto wire = Requests(*fixture, 1);
        QCOMPARE(Describe({wire.begin(), wire.begin() + 4}),
                 QString("3/19/1, 6/17/145, 6/26/10, 6/20/200"));
        QCOMPARE(Count(wire, {6, 20, 200}), 2);
        QCOMPARE(Count(wire, {3, 20, 600}), 2);
        const TraceCsv file = ReadTraceCsv(ReadAll(csv));
        QCOMPARE(file.header, QStringList({"capture", "time_ms", "current_A", "velocity_rpm",
                                           "following_error_p"}));
        QVERIFY2(!file.Comment("# program: servolyn-cli ").isEmpty(),
                 qPrintable(file.comments.join('\n')));
        QVERIFY(!file.Comment("# port: COM1").isEmpty());
        QVERIFY(!file.Comment("# date: ").isEmpty());
        QCOMPARE(file.Comment("# trace time"), QString("# trace time: 1000 ms"));
        QCOMPARE(file.Comment("# sample period"), QString("# sample period: 5 ms"));
        QCOMPARE(file.rows.size(), size_t(400));
        for (size_t i = 0; i < 400; ++i) {
            const auto& row = file.rows[i];
            const QJsonObject capture = lines[int(i / 200)];
            const int sample = int(i % 200);
            QCOMPARE(row[0], double(i / 200 + 1));
            QCOMPARE(row[1], sample * 5.0);
            QCOMPARE(float(row[2]),
                     float(capture["current"]["samples"][sample].toDouble()) * 0.001f);
            QCOMPARE(row[3], capture["velocity"]["samples"][sample].toDouble());
            QCOMPARE(row[4], capture["following_error"]["samples"][sample].toDouble());
        }
    }

    // A run of several captures that ends early, by a dead link or by Ctrl+C, keeps every
    // capture that came in before, whole and numbered, and says each as it came in.
    void scopeCountKeepsTheCapturesBeforeAnEarlyEnd_data() {
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("code");
        QTest::newRow("the link dies at capture 4") << false << false << 1;
        QTest::newRow("the link dies at capture 4, JSON") << false << true << 1;
        QTest::newRow("Ctrl+C at capture 4") << true << false << 130;
    }
    void scopeCountKeepsTheCapturesBeforeAnEarlyEnd() {
        QFETCH(bool, interrupt);
        QFETCH(bool, json);
        QFETCH(int, code);
        const QString csv = dir->filePath("trace.csv");
        WriteAll(csv, "an older file\n");
        // Once the fourth capture is armed.
        DoWhen(
            [this] {
                return Count(*fixture, {6, 20, 200}) == 4;
            },
            [this, interrupt] {
                if (interrupt)
                    SetInterrupted(true);
                else
                    fixture->QueueNoReplies(1000);
            });
        QStringList args{"scope", "--time", "100ms", "--count", "10", "--csv", csv};
        if (json) args.prepend("--json");
        const Run run = Cli(args);
        QCOMPARE(run.code, code);
        QCOMPARE(Count(*fixture, {3, 20, 600}), 3);
        const TraceCsv file = ReadTraceCsv(ReadAll(csv));
        QCOMPARE(file.header.value(0), QString("capture"));
        QCOMPARE(file.rows.size(), size_t(3 * 200));
        for (size_t i = 0; i < file.rows.size(); ++i) {
            QCOMPARE(file.rows[i][0], double(i / 200 + 1));
            QCOMPARE(file.rows[i][1], (i % 200) * 0.5);
        }
        if (json) {
            const QList<QJsonObject> lines = JsonLines(run.out);
            QCOMPARE(lines.size(), 4);
            for (int n = 0; n < 3; ++n) QCOMPARE(lines[n]["capture"].toInt(), n + 1);
            QCOMPARE(lines[3]["exit"].toInt(), code);
        } else {
            QCOMPARE(run.out.count("\n"), 3);
            QVERIFY2(run.out.startsWith("capture 1: ") && run.out.contains("\ncapture 3: "),
                     qPrintable(run.out));
        }
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // "-" is standard output for both trace commands: the CSV alone there, whole, and the
    // result lines on standard error; beside --json, which needs standard output, it is refused
    // before anything is sent.
    void csvOnStandardOutput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("err");
        QTest::newRow("step") << QStringList{"step", "--amps", "1", "--csv", "-"}
                              << "sample,current_A,step_A" << 200 << "step 1 A with Kp 600";
        QTest::newRow("scope") << QStringList{"scope", "--time", "100ms", "--csv", "-"}
                               << "time_ms,current_A,velocity_rpm,following_error_p" << 200
                               << "capture 1: following error";
        QTest::newRow("scope, several")
            << QStringList{"scope", "--time", "100ms", "--count", "2", "--csv", "-"}
            << "capture,time_ms,current_A,velocity_rpm,following_error_p" << 400
            << "capture 2: following error";
    }
    void csvOnStandardOutput() {
        QFETCH(QStringList, args);
        QFETCH(QString, header);
        QFETCH(int, rows);
        QFETCH(QString, err);
        Run run = Cli(args);
        QCOMPARE(run.code, 0);
        const TraceCsv csv = ReadTraceCsv(run.out.toUtf8());
        QCOMPARE(csv.header.join(','), header);
        QCOMPARE(csv.rows.size(), size_t(rows));
        for (const auto& row : csv.rows)
            for (double cell : row) QVERIFY(!std::isnan(cell));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{});

        fixture->ClearLog();
        run = Cli(QStringList{"--json"} + args);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("--csv - and --json"), qPrintable(run.err));
        QCOMPARE(Count(*fixture, {6, 20, 200}) + Count(*fixture, {6, 2, 1}), 0);
    }

    // Ctrl+C during a capture: the capture ends at its next stop check, the port is closed and
    // no CSV file is written.
    void scopeCtrlCLeavesNoFile() {
        const QString csv = dir->filePath("trace.csv");
        DoWhen([this] { return Count(*fixture, {6, 20, 200}) > 0; }, [] { SetInterrupted(true); });
        const Run run = Cli({"scope", "--count", "3", "--csv", csv});
        QCOMPARE(run.code, 130);
        QVERIFY(!QFile::exists(csv));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 0);
        QCOMPARE(Count(*fixture, {3, 20, 600}), 0);
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // Ctrl+C while the store command goes unanswered: no further attempt, exit 130, and no
    // success said.
    void restoreCtrlCDuringTheStoreCommand() {
        const QString file = dir->filePath("set.tpf");
        WriteAll(file, SetFile(fixture->drive()));
        for (int i = 0; i < 15; ++i) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(12);
        DoWhen([this] { return Count(*fixture, {6, 12, 1}) == 2; }, [] { SetInterrupted(true); });
        const Run run = Cli({"--json", "restore", file});
        QCOMPARE(run.code, 130);
        QCOMPARE(Count(*fixture, {6, 12, 1}), 2);
        QVERIFY(!run.err.contains(kDownloadedText));
        QCOMPARE(run.Json()["stored"].toBool(), false);
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // Installed, the programs find Default.tpf in the shared data folder (bin/../share/servolyn)
    // when none lies beside them; the one beside them wins in the build folder.
    void resetFindsTheInstalledDefaultFile_data() {
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("installed only") << false;
        QTest::newRow("beside the program too") << true;
    }
    void resetFindsTheInstalledDefaultFile() {
        QFETCH(bool, besideProgram);
        const QString beside = QCoreApplication::applicationDirPath() + "/Default.tpf";
        const QString shared = QCoreApplication::applicationDirPath() + "/../share/servolyn";
        QVERIFY(QDir().mkpath(shared));
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(beside);
            QDir(shared).removeRecursively();
        });
        QFile::remove(beside);
        WriteAll(shared + "/Default.tpf", SetFile(fixture->drive(), 0, 555));
        if (besideProgram) WriteAll(beside, SetFile(fixture->drive(), 0, 444));
        const Run run = Cli({"reset"});
        QCOMPARE(run.code, 0);
        QCOMPARE(int(fixture->drive().State().stored[0]), besideProgram ? 444 : 555);
    }

    // Register 2 goes back to 0 at the end of every step command, whatever ended it.
    void stepEndsStepTestMode_data() {
        QTest::addColumn<int>("answeredBeforeFailure");  // -1: the link stays healthy
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<int>("code");
        QTest::newRow("healthy") << -1 << false << 0;
        QTest::newRow("amplitude write fails") << 3 << false << 1;
        QTest::newRow("Ctrl+C") << -1 << true << 130;
    }
    void stepEndsStepTestMode() {
        QFETCH(int, answeredBeforeFailure);
        QFETCH(bool, interrupt);
        QFETCH(int, code);
        if (answeredBeforeFailure >= 0) {
            for (int i = 0; i < answeredBeforeFailure; ++i)
                fixture->drive().QueueFault(SimFault::None);
            fixture->QueueNoReplies(12);
        }
        // Ctrl+C once the gains are written.
        if (interrupt)
            DoWhen([this] { return Count(*fixture, {6, 1, 0}) > 0; }, [] { SetInterrupted(true); });
        const QString csv = dir->filePath("step.csv");
        const Run run =
            Cli({"--json", "step", "--amps", "2", "--kp", "1", "--ki", "0", "--csv", csv});
        QCOMPARE(run.code, code);
        const SimRequest& last = fixture->requests().back();
        QCOMPARE(Wire({last.function, last.reg, last.value}), Wire({6, 2, 0}));
        QCOMPARE(Count(*fixture, {6, 2, 1}), code == 0 ? 1 : 0);
        QCOMPARE(QFile::exists(csv), code == 0);
        if (code != 0) return;
        // Kp 1 and Ki 0 as given; 2 A is 2048 counts.
        QCOMPARE(Describe(Requests(*fixture, 1)).left(26), QString("6/0/1, 6/1/0, 6/4/2048, 6/"));
        const QJsonObject json = run.Json();
        QCOMPARE(json["samples"].toArray().size(), 200);
        QCOMPARE(json["peak"].toDouble(), [&] {
            double peak = -1e9;
            for (const auto& v : json["samples"].toArray()) peak = std::max(peak, v.toDouble());
            return peak;
        }());
    }

    // tune current from the factory gains on the simulated drive and on two other windings: the
    // goal within three steps; --apply leaves the proven gains, without it the starting gains are
    // the last gains on the wire, after step test mode ended.
    void tuneCurrentReachesTheGoal_data() {
        QTest::addColumn<QString>("winding");
        QTest::addColumn<bool>("apply");
        QTest::newRow("simulated drive, --apply") << "" << true;
        QTest::newRow("simulated drive, proposal only") << "" << false;
        QTest::newRow("resistance 2, --apply") << "resistance=2" << true;
        QTest::newRow("one more sample of delay, proposal only") << "delay=1" << false;
    }
    void tuneCurrentReachesTheGoal() {
        QFETCH(QString, winding);
        QFETCH(bool, apply);
        QStringList args{"--simulate", "--json"};
        if (!winding.isEmpty()) args << "--winding" << winding;
        args << "tune"
             << "current"
             << "--amps"
             << "2";
        if (apply) args << "--apply";
        const Run run = Cli(args);
        QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
        Winding expected;
        QVERIFY(ParseWinding(winding.toStdString(), expected).empty());
        QCOMPARE(WindingText(fixture->drive().State().currentLoop.winding()),
                 WindingText(expected));
        QCOMPARE(JsonLines(run.out).size(), 1);
        const QJsonObject json = run.Json();
        QCOMPARE(json["outcome"].toString(), QString("tuned"));
        QVERIFY(json["steps_used"].toInt() <= 3);
        QCOMPARE(json["runs"].toArray().size(), json["steps_used"].toInt());
        const QJsonObject measured = json["measured"].toObject();
        QVERIFY2(measured["overshoot_percent"].toDouble(99) <= 5, qPrintable(run.out));
        QVERIFY(measured["settled"].toBool());
        QCOMPARE(json["old"].toObject(), (QJsonObject{{"kp", 600}, {"ki", 200}}));
        const int kp = json["new"].toObject()["kp"].toInt(),
                  ki = json["new"].toObject()["ki"].toInt();
        QVERIFY(kp != 600 || ki != 200);
        QCOMPARE(json["applied"].toBool(), apply);
        QVERIFY(json["model"].toObject().contains("time_constant_samples"));
        QVERIFY(json["fit_rms_percent"].toDouble(99) < 1.5);
        const int leftKp = apply ? kp : 600, leftKi = apply ? ki : 200;
        const std::vector<Wire> wire = Requests(*fixture);
        QCOMPARE(Describe({wire.end() - 3, wire.end()}),
                 Describe({{6, 2, 0}, {6, 0, leftKp}, {6, 1, leftKi}}));
        const auto& regs = fixture->drive().State().regs;
        QCOMPARE(int(regs[0]), leftKp);
        QCOMPARE(int(regs[1]), leftKi);
        QCOMPARE(int(regs[2]), 0);
        QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
    }

    // The text without --json: the budget before the first step, a line per step, the proposal.
    void tuneCurrentSaysEachStep() {
        const Run run = Cli({"tune", "current", "--amps", "2", "--max-steps", "3"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QString("budget: 3 step tests at 2 A"));
        QVERIFY2(
            lines.value(1).startsWith("step 1 of 3, baseline: Kp 600, Ki 200, overshoot 8.0 %"),
            qPrintable(run.out));
        QVERIFY2(lines.value(2).startsWith("step 2 of 3, proportional: Kp 600, Ki 0,"),
                 qPrintable(run.out));
        QVERIFY2(lines.value(3).startsWith("step 3 of 3, verification: Kp "), qPrintable(run.out));
        for (const char* part :
             {"old gains: Kp 600, Ki 200", "model: time constant ", "new gains: Kp ",
              "predicted: overshoot ", "measured: overshoot ", "steps used: 3 of 3, time taken ",
              "the drive has its starting gains back"})
            QVERIFY2(run.out.contains(part), part);
    }

    // --store sends the store command after the applied gains, and only then.
    void tuneStoresOnlyWhatWasApplied_data() {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("stores");
        QTest::newRow("--apply --store") << QStringList{"--apply", "--store"} << 1;
        QTest::newRow("--apply") << QStringList{"--apply"} << 0;
        QTest::newRow("neither") << QStringList{} << 0;
    }
    void tuneStoresOnlyWhatWasApplied() {
        QFETCH(QStringList, flags);
        QFETCH(int, stores);
        const Run run = Cli(QStringList{"--json", "tune", "current", "--amps", "2"} + flags);
        QCOMPARE(run.code, 0);
        QCOMPARE(Count(*fixture, {6, 12, 1}), stores);
        QCOMPARE(run.Json()["stored"].toBool(), stores == 1);
        if (!stores) return;
        // The store command comes after the new gains went to the drive.
        const std::vector<Wire> wire = Requests(*fixture);
        const int kp = run.Json()["new"].toObject()["kp"].toInt();
        const int ki = run.Json()["new"].toObject()["ki"].toInt();
        QCOMPARE(Describe({wire.end() - 3, wire.end()}),
                 Describe({{6, 0, kp}, {6, 1, ki}, {6, 12, 1}}));
        QCOMPARE(int(fixture->drive().State().stored[0]), kp);
    }

    // Ctrl+C or a polite kill during the second step, and a link that dies during it: no further
    // step, step test mode ended, the starting gains back (or, when the link stays dead, the
    // gains the drive may hold named), and the exit code of what ended it.
    void tuneStoppedEndsWithTheStartingGains_data() {
        QTest::addColumn<int>("signal");   // 0: the link dies
        QTest::addColumn<int>("deadFor");  // requests without a reply once the link dies
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("SIGINT") << SIGINT << 0 << 130 << "stopped by SIGINT during the tune";
        QTest::newRow("SIGTERM") << SIGTERM << 0 << 143 << "stopped by SIGTERM during the tune";
        QTest::newRow("link dead for a while")
            << 0 << 12 << 1 << "starting gains (Kp 600, Ki 200) were written back";
        QTest::newRow("link dead for good") << 0 << -1 << 1 << "the drive may hold";
    }
    void tuneStoppedEndsWithTheStartingGains() {
        QFETCH(int, signal);
        QFETCH(int, deadFor);
        QFETCH(int, code);
        QFETCH(QString, error);
        // Once step 2's Ki of 0 has gone out.
        DoWhen(
            [this] {
                return Count(*fixture, {6, 1, 0}) > 0;
            },
            [this, signal, deadFor] {
                if (signal) SetInterruptSignal(signal);
                if (deadFor > 0) fixture->QueueNoReplies(deadFor);
                if (deadFor < 0) fixture->drive().QueueFault(SimFault::Unplugged);
            });
        const Run run = Cli({"--json", "tune", "current", "--amps", "2", "--apply", "--store"});
        QCOMPARE(run.code, code);
        const QJsonObject json = run.Json();
        QCOMPARE(json["exit"].toInt(), code);
        QVERIFY2(json["error"].toString().contains(error), qPrintable(run.out));
        QCOMPARE(json["applied"].toBool(), false);
        QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
        QVERIFY(Count(*fixture, {6, 2, 1}) <= 2);
        const auto& regs = fixture->drive().State().regs;
        if (deadFor < 0) {
            // Step 2 has Kp 600 and Ki 0: the Ki of the drive may be either.
            QVERIFY2(json["error"].toString().contains("Kp 600, Ki 0"), qPrintable(run.out));
            return;
        }
        QCOMPARE(json["starting_gains_restored"].toBool(), true);
        QCOMPARE(int(regs[0]), 600);
        QCOMPARE(int(regs[1]), 200);
        QCOMPARE(int(regs[2]), 0);
        const std::vector<Wire> wire = Requests(*fixture);
        QCOMPARE(Describe({wire.end() - 3, wire.end()}),
                 Describe({{6, 2, 0}, {6, 0, 600}, {6, 1, 200}}));
    }

    // Noise far above the limit the goals assume: the model does not fit, the tune stops with
    // exit 5 and the starting gains back.
    void tuneNotMetEndsWithTheStartingGains() {
        const Run run = Cli({"--simulate", "--winding", "noise=0.2", "--json", "tune", "current",
                             "--amps", "2", "--apply"});
        QCOMPARE(run.code, 5);
        const QJsonObject json = run.Json();
        QVERIFY2(json["outcome"].toString() != "tuned", qPrintable(run.out));
        QVERIFY(json["steps_used"].toInt() <= json["budgets"].toArray().last().toInt());
        QVERIFY(!json["error"].toString().isEmpty());
        const auto& regs = fixture->drive().State().regs;
        QCOMPARE(int(regs[0]), 600);
        QCOMPARE(int(regs[1]), 200);
        QCOMPARE(int(regs[2]), 0);
    }

    // tune position from the factory gains at the window's start-up pulser: within the budget,
    // a proposal that lowers the RMS following error well, the pulser stopped and then the gains
    // left last on the wire (the starting ones, or the new ones with --apply), --store after them.
    void tunePositionLeavesTheGainsAsAsked_data() {
        QTest::addColumn<QStringList>("flags");
        QTest::newRow("proposal only") << QStringList{};
        QTest::newRow("--apply") << QStringList{"--apply"};
        QTest::newRow("--apply --store") << QStringList{"--apply", "--store"};
    }
    void tunePositionLeavesTheGainsAsAsked() {
        QFETCH(QStringList, flags);
        const bool apply = flags.contains("--apply"), store = flags.contains("--store");
        const Run run = Cli(QStringList{"--json", "tune", "position", "--budget", "12"} + flags);
        QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
        const QJsonObject json = run.Json();
        QCOMPARE(json["outcome"].toString(), QString("tuned"));
        QCOMPARE(json["budget"].toInt(), 12);
        QCOMPARE(json["trace_time_ms"].toInt(), 900);
        QVERIFY(json["runs_used"].toInt() <= 12);
        QCOMPARE(json["runs"].toArray().size(), json["runs_used"].toInt());
        QCOMPARE(Count(*fixture, {6, 9, 2}), json["runs_used"].toInt());
        QCOMPARE(json["old"].toObject(), (QJsonObject{{"kp", 300}, {"ki", 10}, {"kd", 400}}));
        const QJsonObject g = json["new"].toObject();
        QVERIFY(g != json["old"].toObject());
        QVERIFY(json["best"].toObject()["rms_following_error_pulses"].toDouble() <
                0.5 * json["baseline"].toObject()["rms_following_error_pulses"].toDouble());
        // The pulser settings the window's start-up boxes give at 4000 counts a revolution.
        const QJsonObject motion = json["motion"].toObject();
        QCOMPARE(motion["velocity"].toDouble(), 3333.0);
        QCOMPARE(motion["acceleration"].toDouble(), 10.0);
        QCOMPARE(motion["distance"].toDouble(), 40000.0);
        QCOMPARE(motion["dwell_ticks"].toInt(), 100);
        const int kp = apply ? g["kp"].toInt() : 300, ki = apply ? g["ki"].toInt() : 10,
                  kd = apply ? g["kd"].toInt() : 400;
        std::vector<Wire> expected{{6, 9, 0}, {6, 6, kp}, {6, 7, ki}, {6, 8, kd}};
        if (store) expected.push_back({6, 12, 1});
        const std::vector<Wire> wire = Requests(*fixture);
        QCOMPARE(Describe({wire.end() - int(expected.size()), wire.end()}), Describe(expected));
        const auto& regs = fixture->drive().State().regs;
        QCOMPARE(int(regs[6]), kp);
        QCOMPARE(int(regs[7]), ki);
        QCOMPARE(int(regs[8]), kd);
        QCOMPARE(int(regs[9]), 0);
        QCOMPARE(Count(*fixture, {6, 12, 1}), store ? 1 : 0);
        QCOMPARE(json["stored"].toBool(), store);
        if (store) QCOMPARE(int(fixture->drive().State().stored[6]), kp);
    }

    // The text without --json: the budget and trace time before the first run, a line per run,
    // the proposal.
    void tunePositionSaysEachRun() {
        const Run run = Cli({"tune", "position", "--budget", "4", "--time", "1200ms"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 QString("budget: 4 pulser runs, trace time 1200 ms, from Kp 300, Ki 10, Kd 400"));
        QVERIFY2(lines.value(1).startsWith("run 1 of 4, baseline: Kp 300, Ki 10, Kd 400: RMS "
                                           "following error "),
                 qPrintable(run.out));
        QVERIFY2(lines.value(3).startsWith("run 3 of 4, candidate: Kp 600, Ki 20, Kd 800: "),
                 qPrintable(run.out));
        // The trace time given, on the wire for every run.
        QCOMPARE(Count(*fixture, {6, 26, 12}), 4);
        for (const char* part :
             {"old gains: Kp 300, Ki 10, Kd 400; RMS following error ", "new gains: Kp ",
              "runs used: 4 of 4", "the drive has its starting gains back"})
            QVERIFY2(run.out.contains(part), part);
    }

    // Ctrl+C, a polite kill, a link dead for a while or for good during the third run: no further
    // run, the pulser stopped and the starting gains back (or, when the link stays dead, the gains
    // the drive may hold named), and the exit code of what ended it; a limit on the peak current
    // that no gains meet ends with 5 and the starting gains.
    void tunePositionStoppedEndsWithTheStartingGains_data() {
        QTest::addColumn<int>("signal");   // 0: the link dies
        QTest::addColumn<int>("deadFor");  // requests without a reply once the link dies
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("SIGINT") << SIGINT << 0 << QStringList{} << 130
                                << "stopped by SIGINT during the tune";
        QTest::newRow("SIGTERM") << SIGTERM << 0 << QStringList{} << 143
                                 << "stopped by SIGTERM during the tune";
        QTest::newRow("link dead for a while")
            << 0 << 12 << QStringList{} << 1
            << "starting gains (Kp 300, Ki 10, Kd 400) were written back";
        QTest::newRow("link dead for good")
            << 0 << -1 << QStringList{} << 1 << "the drive may hold";
        QTest::newRow("peak current no gains meet")
            << 0 << 0 << QStringList{"--peak-current", "0.5"} << 5 << "peak current";
    }
    void tunePositionStoppedEndsWithTheStartingGains() {
        QFETCH(int, signal);
        QFETCH(int, deadFor);
        QFETCH(QStringList, extra);
        QFETCH(int, code);
        QFETCH(QString, error);
        // Once the third run has started.
        DoWhen(
            [this] {
                return Count(*fixture, {6, 9, 2}) >= 3;
            },
            [this, signal, deadFor] {
                if (signal) SetInterruptSignal(signal);
                if (deadFor > 0) fixture->QueueNoReplies(deadFor);
                if (deadFor < 0) fixture->drive().QueueFault(SimFault::Unplugged);
            });
        const Run run =
            Cli(QStringList{"--json", "tune", "position", "--apply", "--store"} + extra);
        QCOMPARE(run.code, code);
        const QJsonObject json = run.Json();
        QCOMPARE(json["exit"].toInt(), code);
        QVERIFY2(json["error"].toString().contains(error), qPrintable(run.out));
        QCOMPARE(json["applied"].toBool(), false);
        QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
        const auto& regs = fixture->drive().State().regs;
        if (deadFor < 0) return;
        QVERIFY(json["runs_used"].toInt() <= (code == 5 ? 30 : 3));
        QCOMPARE(json["starting_gains_restored"].toBool(), true);
        QCOMPARE(json["pulser_stopped"].toBool(), true);
        QCOMPARE(int(regs[6]), 300);
        QCOMPARE(int(regs[7]), 10);
        QCOMPARE(int(regs[8]), 400);
        QCOMPARE(int(regs[9]), 0);
        const std::vector<Wire> wire = Requests(*fixture);
        QCOMPARE(Describe({wire.end() - 4, wire.end()}),
                 Describe({{6, 9, 0}, {6, 6, 300}, {6, 7, 10}, {6, 8, 400}}));
    }

    // --csv: every step of the tune in one file, numbered by the run column.
    void tuneCsvHasEveryStep() {
        const QString csv = dir->filePath("tune.csv");
        const Run run = Cli({"--json", "tune", "current", "--amps", "2", "--csv", csv});
        QCOMPARE(run.code, 0);
        const TraceCsv trace = ReadTraceCsv(ReadAll(csv));
        QCOMPARE(trace.header.value(0), QString("run"));
        const int steps = run.Json()["steps_used"].toInt();
        QCOMPARE(int(trace.rows.size()), 200 * steps);
        QCOMPARE(trace.rows.front()[0], 1.0);
        QCOMPARE(trace.rows.back()[0], double(steps));
    }

    void stepReadsTheDrivesGainsWhenNoneAreGiven() {
        fixture->drive().State().regs[0] = 900;
        fixture->drive().State().regs[1] = 40;
        QCOMPARE(Cli({"step", "--amps", "1"}).code, 0);
        QCOMPARE(Describe(Requests(*fixture, 1)).left(44),
                 QString("3/0/1, 3/1/1, 6/0/900, 6/1/40, 6/4/1024, 6/2"));
    }

    // --json gives one object for every command, with its exit code.
    void jsonForEveryCommand_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("ports") << QStringList{"ports"};
        QTest::newRow("probe") << QStringList{"probe"};
        QTest::newRow("read") << QStringList{"read", "0", "3"};
        QTest::newRow("write") << QStringList{"write", "7", "11"};
        QTest::newRow("errors") << QStringList{"errors"};
        QTest::newRow("failure") << QStringList{"read", "70000"};
    }
    void jsonForEveryCommand() {
        QFETCH(QStringList, args);
        const Run run = Cli(QStringList{"--json"} + args);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(run.out));
        QCOMPARE(doc.object()["exit"].toInt(), run.code);
        QCOMPARE(doc.object()["command"].toString(), args[0]);
        QCOMPARE(run.out.count('\n'), 1);
    }

    // Bad input, whatever the command: exit 2 naming what is wrong, before any port is opened,
    // so that nothing reaches the drive. {dir} is a folder of the test's own.
    void badInputSendsNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        const auto row = [](const char* name, const QStringList& args, const QString& err) {
            QTest::newRow(name) << args << err;
        };
        row("no port, bad REG", {"--port", "/nothere", "read", "abc"}, "REG (0..65535)");
        row("bad REG", {"read", "abc"}, "REG (0..65535)");
        row("read, COUNT too large", {"read", "0", "1636"}, "COUNT (1..1635)");
        row("write, VALUE too large", {"write", "1", "99999999"}, "0..65535");
        row("no port, VALUE too large", {"--port", "/nothere", "write", "1", "99999999"},
            "0..65535");
        row("step, amps nan", {"step", "--amps", "nan"}, "--amps is 0 to 5 (A), not nan");
        row("step, amps 7", {"step", "--amps", "7"}, "--amps is 0 to 5 (A), not 7");
        row("step, amps -1", {"step", "--amps", "-1"}, "--amps is 0 to 5 (A), not -1");
        row("step, Kp 70000", {"step", "--amps", "2", "--kp", "70000", "--ki", "5"},
            "--kp is 1 to 65535");
        row("step, Kp 0", {"step", "--amps", "2", "--kp", "0", "--ki", "5"}, "--kp is 1 to 65535");
        row("step, Ki -1", {"step", "--amps", "2", "--kp", "5", "--ki", "-1"},
            "--ki is 0 to 65535");
        row("step, Ki 65535.5", {"step", "--amps", "2", "--kp", "5", "--ki", "65535.5"},
            "--ki is 0 to 65535");
        row("step, Kp without Ki", {"step", "--amps", "2", "--kp", "5"}, "--ki N or neither");
        row("scope, 7ms", {"scope", "--time", "7ms"}, "trace times");
        row("scope, count 0", {"scope", "--count", "0"}, "--count");
        row("scope, unknown option", {"scope", "--bogus"}, "unknown option --bogus");
        row("errors, unknown option", {"errors", "--bogus"}, "--clear or --clear-current");
        row("backup, no file", {"backup"}, "backup expects one FILE");
        row("backup, no folder", {"backup", "{dir}/none/x.tpf"}, "no such folder");
        row("restore, no file", {"restore"}, "restore expects one FILE");
        row("restore, missing file", {"restore", "{dir}/missing.tpf"}, kFileErrorText);
        row("diff, not a parameter file", {"diff", "{dir}/junk.tpf"}, kFileErrorText);
        row("store, an argument", {"store", "now"}, "store takes no arguments");
        row("probe, an argument", {"probe", "x"}, "probe takes no arguments");
        row("COM13", {"--port", "COM13", "probe"}, "COM1 to COM12");
        row("13=DEVICE", {"--port", "13=/dev/null", "probe"}, "COM1 to COM12");
        row("several ports, missing file",
            {"--port", "COM1", "--port", "COM2", "restore", "{dir}/missing.tpf"}, kFileErrorText);
        row("several ports, one link to the other",
            {"--port", "{dir}/device", "--port", "{dir}/link", "probe"},
            "{dir}/device and {dir}/link are the same device");
        row("several ports, a relative name",
            {"--port", "{dir}/device", "--port", "{dir}/../{base}/device", "errors"},
            "are the same device");
        row("tune, no loop", {"tune", "--amps", "2"}, "tune expects current and --amps A");
        row("tune, neither loop", {"tune", "speed"},
            "tune expects current and --amps A, or position");
        row("tune position, budget 2", {"tune", "position", "--budget", "2"},
            "--budget is 3 to 150 pulser runs, not 2");
        row("tune position, budget 151", {"tune", "position", "--budget", "151"},
            "--budget is 3 to 150");
        row("tune position, speed 0", {"tune", "position", "--speed", "0"},
            "--speed is the pulser's top speed in r/min, above 0, not 0");
        row("tune position, distance 1.5", {"tune", "position", "--distance", "1.5"},
            "--distance is the move in pulses");
        row("tune position, interval 0.2", {"tune", "position", "--interval", "0.2"},
            "--interval is the dwell in ms");
        row("tune position, repeat 40000", {"tune", "position", "--repeat", "40000"},
            "--repeat is the moves out and back, 1 to 32767");
        row("tune position, time 1100ms", {"tune", "position", "--time", "1100ms"},
            "--time is one of the position loop window's trace times");
        row("tune position, peak current 0", {"tune", "position", "--peak-current", "0"},
            "--peak-current is a current in A above 0, not 0");
        row("tune position, amps", {"tune", "position", "--amps", "2"}, "unknown option --amps");
        row("tune position, --store without --apply", {"tune", "position", "--store"},
            "--store needs --apply");
        row("tune, no amps", {"tune", "current"}, "tune expects current and --amps A");
        row("tune, amps 0.4", {"tune", "current", "--amps", "0.4"},
            "--amps is 0.5 to 5 (A) for a tune, not 0.4");
        row("tune, amps 6", {"tune", "current", "--amps", "6"}, "--amps is 0.5 to 5");
        row("tune, overshoot -1", {"tune", "current", "--amps", "2", "--overshoot", "-1"},
            "--overshoot is 0 to 20");
        row("tune, overshoot x", {"tune", "current", "--amps", "2", "--overshoot", "x"},
            "--overshoot is 0 to 20");
        row("tune, max-steps 2", {"tune", "current", "--amps", "2", "--max-steps", "2"},
            "--max-steps is 3 or 4, not 2");
        row("tune, max-steps 5", {"tune", "current", "--amps", "2", "--max-steps", "5"},
            "--max-steps is 3 or 4, not 5");
        row("tune, --store without --apply", {"tune", "current", "--amps", "2", "--store"},
            "--store needs --apply");
        row("tune, several ports",
            {"--port", "COM1", "--port", "COM2", "tune", "current", "--amps", "2"},
            "tune runs on one port at a time");
        row("winding, bad key", {"--simulate", "--winding", "bogus=1", "probe"},
            "--winding: unknown winding key");
        row("winding, bad value", {"--simulate", "--winding", "resistance=x", "probe"},
            "--winding: ");
        row("winding without --simulate", {"--winding", "resistance=2", "probe"},
            "--winding is for the simulated drive");
        row("several ports, the same name", {"--port", "COM1", "--port", "COM1", "probe"},
            "each --port may be given once");
    }
    void badInputSendsNothing() {
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        WriteAll(dir->filePath("junk.tpf"), "not a parameter file\r\n");
        WriteAll(dir->filePath("device"), "");
        QVERIFY(QFile::link(dir->filePath("device"), dir->filePath("link")));
        for (QString& a : args)
            a.replace("{dir}", dir->path()).replace("{base}", QFileInfo(dir->path()).fileName());
        err.replace("{dir}", dir->path());
        // Set apart from any drive: a request would still be logged.
        const Run run = Cli(args);
        QVERIFY2(run.code == 2, qPrintable(QString("exit %1: %2").arg(run.code).arg(run.err)));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QCOMPARE(Describe(Requests(*fixture)), QString());
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // A gain with a fraction is rounded as the current loop window rounds it (ties to even), and
    // the run says so; the step amplitude is kept as given.
    void stepRoundsGainsAsTheWindowDoes() {
        const Run run = Cli({"step", "--amps", "1.5", "--kp", "12.5", "--ki", "3.5"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("--kp 12.5 is sent as 12, rounded as the current loop window "
                                  "rounds it"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains("--ki 3.5 is sent as 4"), qPrintable(run.err));
        QCOMPARE(Describe(Requests(*fixture, 1)).left(29),
                 QString("6/0/12, 6/1/4, 6/4/1536, 6/2/"));
    }

    // --json: exactly one object per port on standard output whatever the exit code, with the
    // exit code and the error (null on success).
    void jsonForEveryExitCode_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("signal");  // 0: none
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("objects");
        QTest::addColumn<QString>("error");  // contained in "error"; empty: null
        QTest::newRow("0") << QStringList{"probe"} << Setup::Healthy << 0 << 0 << 1 << "";
        QTest::newRow("1, no drive") << QStringList{"read", "0"} << Setup::DeadDrive << 0 << 1 << 1
                                     << kCommunicationErrorText;
        QTest::newRow("2, bad argument, no port")
            << QStringList{"--port", "/nothere", "read", "abc"} << Setup::Healthy << 0 << 2 << 1
            << "REG (0..65535)";
        QTest::newRow("2, bad file") << QStringList{"restore", "/nonexistent/x.tpf"}
                                     << Setup::Healthy << 0 << 2 << 1 << kFileErrorText;
        QTest::newRow("2, unknown command")
            << QStringList{"frobnicate"} << Setup::Healthy << 0 << 2 << 1 << "unknown command";
        QTest::newRow("2, --port without a value")
            << QStringList{"probe", "--port"} << Setup::Healthy << 0 << 2 << 1 << "--port needs";
        QTest::newRow("2, several ports")
            << QStringList{"--port", "COM1", "--port", "COM2", "diff", "/nonexistent/x.tpf"}
            << Setup::Healthy << 0 << 2 << 2 << kFileErrorText;
        QTest::newRow("3") << QStringList{"--port", "/nonexistent/ttyX", "probe"} << Setup::Healthy
                           << 0 << 3 << 1 << "could not be opened";
        QTest::newRow("4") << QStringList{"diff", "{set}"} << Setup::Healthy << 0 << 4 << 1
                           << "1 of 14 registers differ";
        QTest::newRow("130") << QStringList{"restore", "{set}"} << Setup::Healthy << SIGINT << 130
                             << 1 << "stopped by SIGINT after 3 of 14 writes";
        QTest::newRow("143") << QStringList{"restore", "{set}"} << Setup::Healthy << SIGTERM << 143
                             << 1 << "stopped by SIGTERM after 3 of 14 writes";
    }
    void jsonForEveryExitCode() {
        QFETCH(QStringList, args);
        QFETCH(Setup, setup);
        QFETCH(int, signal);
        QFETCH(int, code);
        QFETCH(int, objects);
        QFETCH(QString, error);
        const QString set = dir->filePath("set.tpf");
        WriteAll(set, SetFile(fixture->drive(), 18, 3000));
        args.replaceInStrings("{set}", set);
        if (setup == Setup::DeadDrive) fixture->QueueNoReplies(1);
        // The signal once the third write has gone out.
        if (signal)
            DoWhen([this] { return fixture->requests().size() >= 4; },
                   [signal] { SetInterruptSignal(signal); });
        const Run run = Cli(QStringList{"--json"} + args);
        QCOMPARE(run.code, code);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), objects);
        for (const QString& line : lines) {
            QJsonParseError parse;
            const QJsonObject json = QJsonDocument::fromJson(line.toUtf8(), &parse).object();
            QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(line));
            QCOMPARE(json["exit"].toInt(-1), code);
            QVERIFY2(json.contains("error"), qPrintable(line));
            if (error.isEmpty())
                QVERIFY2(json["error"].isNull(), qPrintable(line));
            else
                QVERIFY2(json["error"].toString().contains(error), qPrintable(line));
        }
        if (signal) QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
    }

    // Values at the precision of their source: a step of 2 A is 2, and each sample the shortest
    // text of its single-precision value, not a double's seventeen digits.
    void jsonNumbersAsTheDataHoldsThem() {
        const Run run = Cli({"--json", "step", "--amps", "2", "--kp", "600", "--ki", "40"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains("\"amps\":2,"), qPrintable(run.out.left(200)));
        static const QRegularExpression longDigits("[0-9]\\.[0-9]{10,}");
        QVERIFY2(!run.out.contains(longDigits), qPrintable(longDigits.match(run.out).captured()));
        QCOMPARE(run.Json()["samples"].toArray().size(), 200);
    }

    // A reply that a retry mends is no error: one in five garbled, backup and restore succeed in
    // silence; --verbose says each retry. A failure for good is said once.
    void retriedRepliesAreNoError_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("verbose");
        QTest::newRow("backup") << "backup" << false;
        QTest::newRow("backup, verbose") << "backup" << true;
        QTest::newRow("restore") << "restore" << false;
        QTest::newRow("restore, verbose") << "restore" << true;
    }
    void retriedRepliesAreNoError() {
        QFETCH(QString, command);
        QFETCH(bool, verbose);
        const QString file = dir->filePath("set.tpf");
        if (command == "restore") WriteAll(file, SetFile(fixture->drive()));
        fixture->drive().QueueFault(SimFault::None);  // the presence test
        fixture->drive().QueueFault(SimFault::BadCrc);
        fixture->drive().QueueFault(SimFault::None);
        fixture->drive().QueueFault(SimFault::None);
        fixture->drive().QueueFault(SimFault::WrongByteCount);
        fixture->drive().SetRandomFaults(7, 0.2);
        const Run run =
            Cli(verbose ? QStringList{"--verbose", command, file} : QStringList{command, file});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(!run.err.contains(kCommunicationErrorText), qPrintable(run.err));
        QCOMPARE(run.err.contains("retrying register 0\n"), verbose);
        // Nothing else is said but the success of the store command.
        for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line == kDownloadedText || (verbose && line.startsWith("retrying register ")),
                     qPrintable(line));
        QVERIFY(QFile::exists(file));
    }

    // The drive's device disappears in the middle of a restore: the communication error once,
    // saying so, and the registers not written named, no store command.
    void restoreWhoseDeviceDisappearsSaysItOnce() {
        const QString file = dir->filePath("set.tpf");
        WriteAll(file, SetFile(fixture->drive()));
        // Pulled while the write of register 7 (the fifth request) waits for its reply.
        DoWhen([this] { return fixture->requests().size() >= 5; },
               [this] { fixture->drive().QueueFault(SimFault::AdapterPulled); });
        const Run run = Cli({"restore", file});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(kCommunicationErrorText), 1);
        QVERIFY2(run.err.contains("the device is gone"), qPrintable(run.err));
        QVERIFY2(run.err.contains("register(s) 7, 8, 31, 32, 33, 34, 14, 15, 18, 19, 255 failed; "
                                  "the store command was not sent."),
                 qPrintable(run.err));
        QCOMPARE(Count(*fixture, {6, 12, 1}), 0);
    }

    // store: the store command with Download to Drive's waits, the reply read a second later.
    void storeSendsTheStoreCommandWithItsWaits() {
        fixture->drive().State().regs[18] = 2345;
        const int64_t start = NowMicroseconds();
        const Run run = Cli({"store"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.contains(kDownloadedText), qPrintable(run.err));
        QCOMPARE(Describe(Requests(*fixture)), QString("3/0/1, 6/12/1"));
        QCOMPARE(int(fixture->drive().State().stored[18]), 2345);
        QVERIFY(NowMicroseconds() - start >= 1500000);
    }

    // A device that another copy of the tools holds, reached under another name, is refused at
    // open, in the windows' port naming; once it is free it opens.
    void aDeviceHeldElsewhereIsRefused() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        const QString pts = QString::fromLocal8Bit(ptsname(master));
        const QString link = dir->filePath("drive");
        QVERIFY(QFile::link(pts, link));
        Ports().Assign(7, pts);
        SerialPort other;
        other.CommPort = 7;
        QString reason;
        QVERIFY2(other.Open(&reason), qPrintable(reason));

        const auto forget = qScopeGuard([] {
            Ports().Assign(7, {});
            Ports().Assign(2, {});
        });
        const Run run = Cli({"--port", link, "probe"});
        QCOMPARE(run.code, 3);
        const QRegularExpression inUse(QString("COM[0-9]+ \\(%1\\) is in use by another program")
                                           .arg(QRegularExpression::escape(link)));
        QVERIFY2(run.err.contains(inUse), qPrintable(run.err));
        QVERIFY2(!run.err.contains("Permission error"), qPrintable(run.err));
        // The windows' connect goes through the same open.
        Ports().Assign(2, link);
        SerialPort windows;
        windows.CommPort = 2;
        QVERIFY(!windows.Open(&reason));
        QCOMPARE(reason, QString("COM2 (%1) is in use by another program").arg(link));
        other.Close();
        QVERIFY2(windows.Open(&reason), qPrintable(reason));
        windows.Close();
    }

    // Every command of the table can be found, shown and run; adding one needs no other place.
    void commandTableIsComplete() {
        QStringList names;
        for (const CliCommand& c : Commands()) {
            QVERIFY2(!names.contains(c.name), c.name);
            names << c.name;
            QCOMPARE(FindCommand(c.name), &c);
            QVERIFY2(c.synopsis && c.summary && *c.summary && c.details && *c.details, c.name);
            QVERIFY2(c.run, c.name);
            // A command on a port checks its arguments before the port opens.
            QVERIFY2(!c.opensPort || c.plan, c.name);
            QVERIFY2(!c.filePerPort || c.severalPorts, c.name);
        }
        QCOMPARE(FindCommand("frobnicate"), nullptr);
        // Bad arguments of each command are refused before any port opens.
        for (const CliCommand& c : Commands()) {
            if (!c.opensPort) continue;
            fixture->ClearLog();
            const Run run = Cli({c.name, "--no-such-option", "1", "2", "3"});
            QVERIFY2(run.code == kExitUsage, c.name);
            QVERIFY2(fixture->requests().empty(), c.name);
        }
    }

    // The options every command takes: each spelling, before or after the command, and what is
    // said when one is wrong; the command's own arguments keep their order.
    void commonOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("before and after the command")
            << QStringList{"--json", "--port", "COM2", "read", "-v", "0", "--port=COM3", "2"}
            << "command=read args=0|2 ports=COM2|COM3 json verbose";
        QTest::newRow("every switch")
            << QStringList{"--simulate", "--fast-link", "-h", "--winding=noise=0.1", "probe"}
            << "command=probe winding=noise=0.1 simulate fast-link help";
        QTest::newRow("the last winding counts")
            << QStringList{"--winding", "a=1", "probe", "--winding", "resistance=3"}
            << "command=probe winding=resistance=3";
        QTest::newRow("a value that looks like an option")
            << QStringList{"--port", "-v", "probe"} << "command=probe ports=-v";
        QTest::newRow("an empty port") << QStringList{"--port=", "probe"} << "command=probe ports=";
        QTest::newRow("--version and --man before the command only")
            << QStringList{"--man", "--version", "scope", "--version", "--man"}
            << "command=scope args=--version|--man version man";
        QTest::newRow("the command's options stay its own")
            << QStringList{"scope", "--time", "100", "--json=1", "-vh", "--", "-"}
            << "command=scope args=--time|100|--json=1|-vh|--|-";
        QTest::newRow("an empty command word") << QStringList{"", "probe"} << "command=probe";
        QTest::newRow("grouped letters")
            << QStringList{"-vh", "probe"} << "command= error=unknown option -vh";
        QTest::newRow("a switch with a value")
            << QStringList{"--json=1", "probe"} << "command= error=unknown option --json=1";
        QTest::newRow("a double dash")
            << QStringList{"--", "probe"} << "command= error=unknown option --";
        QTest::newRow("case matters")
            << QStringList{"--Port", "COM1", "probe"} << "command= error=unknown option --Port";
        QTest::newRow("ports before an unknown option are kept")
            << QStringList{"--port", "COM1", "--json", "-x", "--port", "COM2", "probe"}
            << "command= ports=COM1 json error=unknown option -x";
        QTest::newRow("port without its value")
            << QStringList{"--port", "COM1", "--port"}
            << "command= ports=COM1 error=--port needs a device or COMn";
        QTest::newRow("winding without its value")
            << QStringList{"probe", "--winding"}
            << "command=probe error=--winding needs KEY=VALUE,...";
    }
    void commonOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, parsed);
        QCOMPARE(ParsedAs(arguments), parsed);
    }

    // A copy of the program for one port gets every argument back as it was given, also one
    // whose bytes are not UTF-8.
    void argumentsForACopyComeBackWhole() {
        const QString odd = FileNameFromBytes("/tmp/drive-\xff\xfe.tpf");
        Invocation inv;
        QString error;
        QVERIFY(ParseInvocation({"--simulate", "--fast-link", "--verbose", "--winding", "delay=1",
                                 "--port", "COM1", "--port", odd, "backup", odd},
                                inv, error));
        const QStringList copy = ArgumentsForPort(inv, odd, inv.args);
        for (const QString& argument : copy)
            QCOMPARE(QString::fromUtf8(argument.toUtf8()), argument);
        Invocation back;
        QVERIFY(ParseInvocation(copy, back, error));
        QCOMPARE(back.ports, QStringList{odd});
        QCOMPARE(back.args, QStringList{odd});
        QCOMPARE(FileNameBytes(back.args[0]), QByteArray("/tmp/drive-\xff\xfe.tpf"));
        QCOMPARE(back.command, QString("backup"));
        QVERIFY(back.json && back.simulate && back.fastLink && back.verbose);
        QCOMPARE(back.winding, QString("delay=1"));
    }

    // --help of each command and the manual page come from one text.
    void helpAndManualPageAgree() {
        const Run help = Cli({"--help"});
        QCOMPARE(help.code, 0);
        const QString man = ManPage();
        for (const CommandHelp& c : Commands()) {
            QVERIFY2(help.out.contains(QString("  %1 ").arg(c.name)) ||
                         help.out.contains(QString("  %1\n").arg(c.name)),
                     c.name);
            const Run one = Cli({c.name, "--help"});
            QCOMPARE(one.code, 0);
            QCOMPARE(one.out, CommandHelpText(c));
            // Every word of the command's help stands in the manual page, in order.
            QString plain = man;
            plain.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "");
            const QString details = QString(c.details).simplified();
            QVERIFY2(plain.simplified().contains(details), c.name);
            QVERIFY2(plain.contains(QString(c.summary)), c.name);
        }
        // The page the build installs is this one.
        QCOMPARE(QString::fromUtf8(ReadAll(SERVOLYN_MAN_PAGE)), man);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(CliCommandsTest)
#include "cli_commands_test.moc"
