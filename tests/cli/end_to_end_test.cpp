// The real servolyn-cli against hvd731-sim on pseudo-terminals, in real time: the commissioning
// loop on one drive, and two drives restored at once by one command.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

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
        QVERIFY2(r.out.contains("18\t4000\t2345\tdiffers"), qPrintable(r.out));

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

  private:
    QString StartSim() {
        auto sim = std::make_unique<QProcess>();
        sim->start(qEnvironmentVariable("HVD731_SIM"), {});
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
