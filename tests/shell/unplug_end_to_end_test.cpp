// The adapter pulled out and plugged back, as a user meets it, in real time through the real serial
// port: the program captures on the scope from hvd731-sim, the stand-in is killed in the middle of
// the captures, a new one starts behind the same link path, and the user connects again and
// captures again, without restarting the program.
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "tests/support/test_support.h"

namespace {
// Waits in real time, the interface alive, until `condition` holds or `ms` have passed.
bool WaitFor(const std::function<bool()>& condition, int ms) {
    const int64_t end = NowMs() + ms;
    while (!condition()) {
        if (NowMs() > end) return false;
        Pause(20);
    }
    return true;
}

bool StartStandIn(QProcess& standIn, const QString& link) {
    standIn.start(qEnvironmentVariable("HVD731_SIM"), {"--link", link});
    return standIn.waitForStarted(5000) && standIn.waitForReadyRead(5000);
}

// Open in the connect dialog, again a little later when the presence test found no answer in its
// few milliseconds (a loaded machine can miss them, as a user would click Open again).
bool Connect() {
    for (int attempt = 0; attempt < 10 && !ProgramLink().MSComm1.PortOpen(); ++attempt) {
        if (attempt > 0) Pause(100 * attempt);
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
    }
    return ProgramLink().MSComm1.PortOpen();
}

// What the last box said, to read when a connect failed.
QString LastMessage(TestDrive& fixture) {
    if (fixture.messages().empty()) return QStringLiteral("no message");
    const RecordedMessage& last = fixture.messages().back();
    return last.text + " / " + last.details;
}

int GoneBoxes(TestDrive& fixture) {
    int n = 0;
    for (const RecordedMessage& message : fixture.messages())
        n += message.text == kCommunicationErrorText &&
             message.details.contains("the device is gone");
    return n;
}
}  // namespace

class UnplugEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void scopeCapturesAgainAfterTheStandInIsReplaced() {
        if (qEnvironmentVariableIsEmpty("HVD731_SIM"))
            QSKIP("HVD731_SIM does not name the simulator");
        TestDrive fixture;
        UseVirtualClock(false);
        QTemporaryDir dir;
        const QString link = dir.filePath("hvd731");
        Ports().Assign(1, link);
        int blockReads = 0;
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t count) {
            blockReads += function == kReadRegisters && reg == Reg::TraceBlock &&
                          count == Reg::TraceBlockLength;
        });
        auto window = std::make_unique<MDIForm1>();
        window->show();

        QProcess first;
        QVERIFY(StartStandIn(first, link));
        QVERIFY2(Connect(), qPrintable(LastMessage(fixture)));
        window->Scope->trigger();
        QVERIFY(ScopeWindow());
        ScopeWindow()->Combo1->setCurrentIndex(0);  // "100ms"
        ScopeWindow()->Command1->click();           // Start
        QVERIFY(WaitFor([&] { return blockReads >= 1; }, 10'000));

        // Pulled out in the middle of the captures.
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QVERIFY2(
            WaitFor([&] { return GoneBoxes(fixture) == 1 && !ProgramLink().MSComm1.PortOpen(); },
                    20'000),
            qPrintable(QString::number(fixture.messages().size())));
        QVERIFY(WaitFor([] { return ProgramLink().LinkIdle == kTrue; }, 5'000));
        QVERIFY(!window->mnuDownloadToDrive->isEnabled());
        ShowConnectDialog();
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Open"));
        // Nothing piles up meanwhile: one message, however long the adapter stays out.
        Pause(1500);
        QCOMPARE(GoneBoxes(fixture), 1);

        // Plugged back in: a new stand-in behind the same path; connect and capture again.
        QProcess second;
        QVERIFY(StartStandIn(second, link));
        QVERIFY2(Connect(), qPrintable(LastMessage(fixture)));
        QVERIFY(window->mnuDownloadToDrive->isEnabled());
        if (!ScopeWindow()) window->Scope->trigger();
        Form5* scope = ScopeWindow();
        QVERIFY(scope);
        if (scope->Command1->text() == "Stop") scope->Command1->click();
        QVERIFY(WaitFor([] { return ProgramLink().LinkIdle == kTrue; }, 5'000));
        const int before = blockReads;
        scope->Combo1->setCurrentIndex(0);
        scope->Command1->click();  // Start
        QVERIFY(WaitFor([&] { return blockReads >= before + 2; }, 15'000));
        scope->Command1->click();  // Stop
        QVERIFY(WaitFor([] { return ProgramLink().LinkIdle == kTrue; }, 5'000));
        QCOMPARE(GoneBoxes(fixture), 1);
        QVERIFY(scope->HasTrace);

        ObserveRequests(ProgramLink(), nullptr);
        window.reset();
        ProcessDeferredDeletes();
        second.kill();
        second.waitForFinished(5000);
    }
};

QTEST_MAIN(UnplugEndToEndTest)
#include "unplug_end_to_end_test.moc"
