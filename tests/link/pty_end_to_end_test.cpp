// The real serial port path end to end: the tool's link over QSerialPort against hvd731-sim on a
// pseudo-terminal, in real time.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "link/exchange.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tests/support/test_drive.h"

class PtyEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        UseVirtualClock(false);
        const QString program = qEnvironmentVariable("HVD731_SIM");
        if (program.isEmpty()) QSKIP("HVD731_SIM does not name the simulator");
        sim.start(program, {});
        QVERIFY(sim.waitForStarted(5000));
        QVERIFY(sim.waitForReadyRead(5000));
        const QString path = QString::fromUtf8(sim.readLine()).trimmed();
        QVERIFY2(path.startsWith("/dev/"), qPrintable(path));
        Ports().Assign(1, path);
    }
    void cleanup() {
        ProgramLink().MSComm1.Close();
        sim.kill();
        sim.waitForFinished(5000);
        fixture.reset();
    }

    void presenceTestAndWriteOverRealPort() {
        ProgramLink().MSComm1.CommPort = 1;
        ProgramLink().MSComm1.Settings = "38400,n,8,2";
        QString reason;
        QVERIFY2(ProgramLink().MSComm1.Open(&reason), qPrintable(reason));
        ProgramLink().BaudFactor = 38;
        SendRequest(ProgramLink(), 1, 3, 0, 1);
        ReadReply(ProgramLink(), 1, 3);
        QVERIFY2(ProgramLink().LinkErrorCount <= 10,
                 qPrintable(QString::number(ProgramLink().LinkErrorCount)));
        QCOMPARE(ProgramLink().ReplyValues,
                 std::vector<float>{600});  // the drive's current loop Kp

        CheckedWrite(ProgramLink(), 1, 18, 2345);
        QCOMPARE(int(ProgramLink().LinkErrorCount), 0);
        // Read back, allowing the retries every window allows.
        QVERIFY(Exchange(ProgramLink(), 3, 18, 1, 12));
        QCOMPARE(int(ReplyWord(ProgramLink())), 2345);
        QVERIFY(fixture->messages().empty());
    }

    // --link gives whichever stand-in runs one fixed path, as udev's by-id names do for an
    // adapter: after the first is killed outright, a second one takes the link over and the same
    // COM port reaches it. One stopped politely takes its link away.
    void restartedStandInOnTheSameLink() {
        sim.kill();
        sim.waitForFinished(5000);
        QTemporaryDir dir;
        const QString link = dir.filePath("hvd731");
        Ports().Assign(1, link);
        ProgramLink().MSComm1.CommPort = 1;
        ProgramLink().BaudFactor = 38;
        for (int round = 0; round < 2; ++round) {
            QProcess standIn;
            standIn.start(qEnvironmentVariable("HVD731_SIM"), {"--link", link});
            QVERIFY(standIn.waitForStarted(5000));
            QVERIFY(standIn.waitForReadyRead(5000));
            const QString path = QString::fromUtf8(standIn.readLine()).trimmed();
            QCOMPARE(QFileInfo(link).symLinkTarget(), path);
            QString reason;
            QVERIFY2(ProgramLink().MSComm1.Open(&reason), qPrintable(reason));
            QVERIFY(CheckedWrite(ProgramLink(), 1, 18, 1000 + round));
            QVERIFY(Exchange(ProgramLink(), 3, 18, 1, 12));
            QCOMPARE(int(ReplyWord(ProgramLink())), 1000 + round);
            ProgramLink().MSComm1.Close();
            if (round == 0) {
                standIn.kill();
                QVERIFY(standIn.waitForFinished(5000));
                QVERIFY(QFileInfo(link).isSymLink());  // left behind, pointing nowhere
            } else {
                standIn.terminate();
                QVERIFY(standIn.waitForFinished(5000));
                QVERIFY(!QFileInfo(link).isSymLink());
            }
        }
        QVERIFY(fixture->messages().empty());
    }

    // The stand-in killed while the port is open, as an adapter pulled out: the port says its
    // device is gone and an exchange fails without waiting for a reply; reopened on a new
    // stand-in behind the same link, the port works again.
    void standInKilledWhilePortIsOpen() {
        sim.kill();
        sim.waitForFinished(5000);
        QTemporaryDir dir;
        const QString link = dir.filePath("hvd731");
        Ports().Assign(1, link);
        ProgramLink().MSComm1.CommPort = 1;
        ProgramLink().BaudFactor = 38;
        QProcess first;
        first.start(qEnvironmentVariable("HVD731_SIM"), {"--link", link});
        QVERIFY(first.waitForStarted(5000) && first.waitForReadyRead(5000));
        QString reason;
        QVERIFY2(ProgramLink().MSComm1.Open(&reason), qPrintable(reason));
        QVERIFY(Exchange(ProgramLink(), 3, 18, 1, 12));

        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT((Pause(1), ProgramLink().MSComm1.DeviceGone()), 2000);
        SendRequest(ProgramLink(), 1, 3, 18, 1);
        int waits = 0;
        ObservePauses([&](int32_t) { ++waits; });
        ReadReply(ProgramLink(), 1, 3);
        ObservePauses(nullptr);
        QCOMPARE(int(ProgramLink().LinkErrorCount), 12);
        QCOMPARE(waits, 0);  // none of the eleven short waits for a reply
        ProgramLink().MSComm1.Close();

        QProcess second;
        second.start(qEnvironmentVariable("HVD731_SIM"), {"--link", link});
        QVERIFY(second.waitForStarted(5000) && second.waitForReadyRead(5000));
        QVERIFY2(ProgramLink().MSComm1.Open(&reason), qPrintable(reason));
        QVERIFY(!ProgramLink().MSComm1.DeviceGone());
        QVERIFY(Exchange(ProgramLink(), 3, 18, 1, 12));
        ProgramLink().MSComm1.Close();
        second.terminate();
        second.waitForFinished(5000);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
    QProcess sim;
};

QTEST_MAIN(PtyEndToEndTest)
#include "pty_end_to_end_test.moc"
