// The real servolyn-cli against hvd731-sim on pseudo-terminals, in real time: the commissioning
// loop on one drive, and two drives restored at once by one command.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

extern char** environ;

namespace {
struct Ran {
    int code = -1;
    QString out;
    QString err;
};

Ran RunOnce(const QStringList& args) {
    QProcess p;
    p.start(qEnvironmentVariable("SERVOLYN_CLI"), args);
    Ran ran;
    if (!p.waitForFinished(120000)) return ran;
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    return ran;
}

// The link's waits are those of the windows, a few milliseconds: on a machine busy with other
// work the simulator on the pseudo-terminal may answer late, and a command (or one port of it)
// then ends with exit 1 as it should. Such a run is made again (each command here may be repeated
// safely); any other code counts at once.
Ran RunCli(const QStringList& args) {
    Ran ran;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ran = RunOnce(args);
        if (ran.code != 1 && !ran.out.contains("failed: the drive did not answer")) break;
    }
    return ran;
}

QString Show(const Ran& r) { return QString("exit %1\n%2\n%3").arg(r.code).arg(r.out, r.err); }

// Runs the program with arguments given as bytes, exactly (QProcess would pass them as UTF-8), its
// output discarded. The exit code, or -1 when it had not ended after `seconds` and was killed.
int RunWithBytes(const QList<QByteArray>& args, int seconds) {
    const QByteArray program = qgetenv("SERVOLYN_CLI");
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -2;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > seconds * 1000) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        QTest::qSleep(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// The names in `folder`, as bytes.
QList<QByteArray> NamesIn(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* d = opendir(folder.constData());
    if (!d) return names;
    while (const dirent* e = readdir(d))
        if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..") names << e->d_name;
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

class CliEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (qEnvironmentVariable("SERVOLYN_CLI").isEmpty() ||
            qEnvironmentVariable("HVD731_SIM").isEmpty())
            QSKIP("SERVOLYN_CLI and HVD731_SIM must name the programs");
        QVERIFY(dir.isValid());
    }
    void cleanup() {
        for (auto& sim : sims) {
            sim->kill();
            sim->waitForFinished(5000);
        }
        sims.clear();
    }

    // Both programs read --winding for their simulated drive before any port or window opens:
    // text the winding parser refuses, or a winding without --simulate, ends with exit 2 and the
    // parser's message.
    void windingIsCheckedBeforeAnythingOpens_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        const QStringList probe{"probe"};
        QTest::newRow("servolyn, bad key")
            << "SERVOLYN" << QStringList{"--simulate", "--winding", "bogus=1"}
            << "servolyn: --winding: unknown winding key";
        QTest::newRow("servolyn, no --simulate")
            << "SERVOLYN" << QStringList{"--winding", "resistance=2"}
            << "servolyn: --winding: it is for the simulated drive";
        QTest::newRow("servolyn-cli, bad key")
            << "SERVOLYN_CLI" << QStringList{"--simulate", "--winding", "bogus=1", "probe"}
            << "servolyn-cli: --winding: unknown winding key";
    }
    void windingIsCheckedBeforeAnythingOpens() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        if (qEnvironmentVariable(qPrintable(program)).isEmpty()) QSKIP("the program is not named");
        QProcess p;
        p.start(qEnvironmentVariable(qPrintable(program)), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(said.contains(err), qPrintable(said));
    }

    void backupWriteDiffRestoreDiff() {
        const QString port = StartSim();
        QVERIFY(!port.isEmpty());
        const QString file = dir.filePath("good.tpf");
        Ran r = RunCli({"--port", port, "backup", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        QVERIFY(QFile::exists(file));

        r = RunCli({"--port", port, "write", "18", "2345"});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        r = RunCli({"--port", port, "diff", file});
        QVERIFY2(r.code == 4, qPrintable(Show(r)));
        QVERIFY2(r.out.contains("Following Error Limit, register 18: drive 2345, file 4000\n"),
                 qPrintable(r.out));

        r = RunCli({"--port", port, "restore", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        r = RunCli({"--port", port, "diff", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
    }

    // One command, two drives: a copy of the program per port, one line per port, and the
    // largest exit code.
    void twoDrivesRestoredInParallel() {
        const QString a = StartSim(), b = StartSim();
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString file = dir.filePath("set.tpf");
        Ran r = RunCli({"--port", a, "backup", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        for (const QString& port : {a, b}) {
            r = RunCli({"--port", port, "write", "7", "99"});
            QVERIFY2(r.code == 0, qPrintable(Show(r)));
        }
        r = RunCli({"--port", a, "--port", b, "diff", file});
        QVERIFY2(r.code == 4, qPrintable(Show(r)));
        // Each port's line names the registers that differ, as the windows label them.
        QCOMPARE(r.out.count("differ from " + file + ": Ki (position loop), register 7\n"), 2);

        r = RunCli({"--port", a, "--port", b, "restore", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        const QStringList lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(a + "\tok") && lines[1].startsWith(b + "\tok"),
                 qPrintable(r.out));

        r = RunCli({"--json", "--port", a, "--port", b, "diff", file});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        QCOMPARE(r.out.trimmed().split('\n').size(), 2);

        // A port that cannot be opened makes the whole command exit 3, the other drive still done.
        r = RunCli({"--port", a, "--port", "/nonexistent/tty0", "probe"});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.out.contains(a + "\tok"), qPrintable(r.out));
    }

    // Ctrl+C (SIGINT) during a series of captures: the program ends by itself at the next stop
    // check, with exit 130, not killed by the signal; the file holds every capture that came in
    // before, each whole, and nothing else is left beside it.
    void ctrlCDuringScopeKeepsWholeCaptures() {
        const QString port = StartSim();
        QVERIFY(!port.isEmpty());
        QTemporaryDir own;
        const QString csv = own.filePath("trace.csv");
        QProcess p;
        p.start(qEnvironmentVariable("SERVOLYN_CLI"),
                {"--port", port, "scope", "--time", "1000ms", "--count", "20", "--csv", csv});
        QVERIFY(p.waitForStarted(5000));
        // The first capture is on disk while the program is still capturing.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(csv).size() > 0; }, 30000));
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"trace.csv"});
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> rows;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith('#')) rows << line;
        QCOMPARE(rows.value(0),
                 QByteArray("capture,time_ms,current_A,velocity_rpm,following_error_p"));
        rows.removeFirst();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.size() % 200, 0);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QList<QByteArray> cells = rows[i].split(',');
            QCOMPARE(cells.size(), 5);
            QCOMPARE(cells[0].toInt(), int(i / 200 + 1));
        }
    }

    // A file name that is not UTF-8 reaches the file system as given: backup writes exactly that
    // name, and restore and diff read it.
    void namesThatAreNotUtf8KeepTheirBytes() {
        QTemporaryDir own;
        const QByteArray folder = QFile::encodeName(own.path());
        const QByteArray backup = folder + "/b\xff.tpf";
        QCOMPARE(RunWithBytes({"--simulate", "--fast-link", "backup", backup}, 60), 0);
        QCOMPARE(NamesIn(folder), QList<QByteArray>{"b\xff.tpf"});
        const QByteArray restore = folder + "/r\xff.tpf";
        QCOMPARE(::rename(backup.constData(), restore.constData()), 0);
        QCOMPARE(RunWithBytes({"--simulate", "--fast-link", "restore", restore}, 60), 0);
        QCOMPARE(RunWithBytes({"--simulate", "--fast-link", "diff", restore}, 60), 0);
    }

    // Several ports: the copies of the program get the name's bytes too.
    void namesThatAreNotUtf8ReachEveryCopy() {
        const QString a = StartSim(), b = StartSim();
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QTemporaryDir own;
        const QByteArray folder = QFile::encodeName(own.path());
        const QByteArray pattern = folder + "/d\xff-{port}.tpf";
        int code = -1;
        for (int attempt = 0; attempt < 4 && code != 0; ++attempt)
            code =
                RunWithBytes({"--port", a.toUtf8(), "--port", b.toUtf8(), "backup", pattern}, 120);
        QCOMPARE(code, 0);
        QList<QByteArray> expected{"d\xff-" + QFileInfo(a).fileName().toUtf8() + ".tpf",
                                   "d\xff-" + QFileInfo(b).fileName().toUtf8() + ".tpf"};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(NamesIn(folder), expected);
        for (const QByteArray& name : expected) ::unlink((folder + '/' + name).constData());
    }

    // A FIFO given as the file to read: refused at once (exit 2), not waited on for ever.
    void aFifoToReadIsRefusedAtOnce() {
        const QByteArray fifo = QFile::encodeName(dir.filePath("f"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        for (const char* command : {"diff", "restore"})
            QCOMPARE(RunWithBytes({"--simulate", command, fifo}, 20), 2);
    }

    // SIGINT or SIGTERM to the program, with one port or several, during restore and during
    // backup: every port ends at its next stop point, no store command follows the signal on the
    // wire, no file (not even a partial one) is left, the exit code is the signal's, and one line
    // per port says where it stopped.
    void signalEndsEveryPort_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("ports");
        QTest::addColumn<QString>("command");
        for (const int signal : {SIGINT, SIGTERM})
            for (const int ports : {1, 2})
                for (const char* command : {"restore", "backup"})
                    QTest::addRow("%s, %d port(s), %s", signal == SIGINT ? "SIGINT" : "SIGTERM",
                                  ports, command)
                        << signal << ports << QString(command);
    }
    void signalEndsEveryPort() {
        QFETCH(int, signal);
        QFETCH(int, ports);
        QFETCH(QString, command);
        const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        QTemporaryDir own;
        QStringList args, logs;
        for (int i = 0; i < ports; ++i) {
            logs << own.filePath(QString("wire%1.log").arg(i));
            const QString port = StartSim({"--log", logs.back()});
            QVERIFY(!port.isEmpty());
            args << "--port" << port;
        }
        // A set for restore; backup's files go to a folder of their own.
        const QString set = own.filePath("set.tpf");
        QFile file(set);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int reg : {0, 1, 6, 7, 8, 31, 32, 33, 34, 14, 15, 18, 19, 255})
            file.write(QByteArray::number(reg) + "& 10\r\n");
        file.close();
        QVERIFY(QDir(own.path()).mkdir("out"));
        const QString out = own.filePath(ports > 1 ? "out/drive-{port}.tpf" : "out/drive.tpf");
        args << command << (command == "restore" ? set : out);

        QProcess p;
        p.start(qEnvironmentVariable("SERVOLYN_CLI"), args);
        QVERIFY(p.waitForStarted(5000));
        // The signal once each drive has had the presence test and three requests of the command.
        const auto requests = [](const QString& log) {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        QElapsedTimer waited;
        waited.start();
        while (!std::all_of(logs.begin(), logs.end(),
                            [&](const QString& log) { return requests(log) >= 4; })) {
            QVERIFY2(waited.elapsed() < 20000, "the drives saw no requests");
            QVERIFY(p.state() == QProcess::Running);
            QThread::msleep(2);
        }
        QVERIFY(p.state() == QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        const QString shown = stdOut + "\n" + stdErr;
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 128 + signal, qPrintable(shown));
        // Where each port stopped.
        QCOMPARE(stdErr.count(QString("stopped by %1").arg(name)), ports);
        if (ports > 1) {
            const QStringList lines = stdOut.trimmed().split('\n');
            QCOMPARE(lines.size(), ports);
            for (const QString& line : lines)
                QVERIFY2(line.contains(QString("\tinterrupted\tstopped by %1").arg(name)),
                         qPrintable(shown));
        }
        const QString where =
            command == "restore" ? "writes; the store command was not sent" : "no file written";
        QCOMPARE(stdErr.count(where), ports);
        for (const QString& log : logs) {
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("6 12 1\n"), "a store command after the signal");
        }
        QCOMPARE(QDir(own.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // A second program on the same drive through another name (a symbolic link) is refused at
    // open while the first one restores; the first one is not disturbed.
    void aSecondProgramOnTheSameDeviceIsRefused() {
        QTemporaryDir own;
        const QString link = own.filePath("hvd731");
        const QString port = StartSim({"--link", link});
        QVERIFY(!port.isEmpty());
        const QString set = own.filePath("set.tpf");
        Ran r = RunCli({"--port", port, "backup", set});
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        QProcess first;
        first.start(qEnvironmentVariable("SERVOLYN_CLI"), {"--port", port, "restore", set});
        QVERIFY(first.waitForStarted(5000));
        QThread::msleep(500);
        QVERIFY(first.state() == QProcess::Running);
        const Ran second = RunOnce({"--port", link, "probe"});
        QVERIFY2(second.code == 3, qPrintable(Show(second)));
        QVERIFY2(second.err.contains(QString("(%1) is in use by another program").arg(link)),
                 qPrintable(second.err));
        QVERIFY(first.waitForFinished(30000));
        QVERIFY2(first.exitCode() == 0 || first.exitCode() == 1,
                 qPrintable(first.readAllStandardError()));
    }

  private:
    QString StartSim(const QStringList& options = {}) {
        auto sim = std::make_unique<QProcess>();
        sim->start(qEnvironmentVariable("HVD731_SIM"), options);
        if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) return {};
        const QString path = QString::fromUtf8(sim->readLine()).trimmed();
        sims.push_back(std::move(sim));
        return path.startsWith("/dev/") ? path : QString();
    }

    std::vector<std::unique_ptr<QProcess>> sims;
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(CliEndToEndTest)
#include "end_to_end_test.moc"
