// The adapter pulled out in the middle of every window action that exchanges with the drive: the
// action fails as on a dead link, the box says which port's device is gone and that the drive may
// still be moving, the port is closed as by Close (drive commands off, the connect dialog offering
// Open), and plugging back in and connecting again brings the drive commands back.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "config/file_commands.h"
#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_actions.h"

namespace {
// Whether the action sends anything, as its golden log on a dead drive shows (a pulled adapter
// lets nothing reach the drive's log).
bool SendsRequests(const QString& action) {
    QFile log(QStringLiteral(SERVOLYN_SOURCE_DIR "/tests/golden/") + action + "_dead.log");
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("\n> ");
}

int GoneMessages(TestDrive& fixture) {
    int n = 0;
    for (const RecordedMessage& message : fixture.messages())
        n += message.text == kCommunicationErrorText && message.details.contains("COM1") &&
             message.details.contains("the device is gone") &&
             message.details.contains("press Stop");
    return n;
}
}  // namespace

class UnpluggedTest : public QObject {
    Q_OBJECT

  private slots:
    void adapterPulledOutDuringAnAction_data() {
        QTest::addColumn<int>("action");
        for (int a = 0; a < int(Actions().size()); ++a)
            if (Actions()[size_t(a)].connect && SendsRequests(Actions()[size_t(a)].name))
                QTest::newRow(Actions()[size_t(a)].name) << a;
    }
    void adapterPulledOutDuringAnAction() {
        QFETCH(int, action);
        const Action& a = Actions()[size_t(action)];
        TestDrive fixture;
        QTemporaryDir dir;
        auto window = std::make_unique<MDIForm1>();
        window->show();
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        Scene scene{fixture, *window, dir};
        a.setup(scene);
        fixture.ClearLog();
        fixture.drive().QueueFault(SimFault::AdapterPulled);

        const int64_t start = NowMicroseconds();
        a.act(scene);
        if (Form5* scope = ScopeWindow(); scope && scope->err->isActive()) scope->ErrTick();
        const int64_t elapsedMs = (NowMicroseconds() - start) / 1000;
        ProcessDeferredDeletes();

        QCOMPARE(GoneMessages(fixture), 1);
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(!window->mnuDownloadToDrive->isEnabled());
        // Twelve quick attempts, not twelve waits for a reply (Download to Drive waits 1.5 s
        // an attempt whatever comes back).
        QVERIFY2(elapsedMs < 20'000, qPrintable(QString::number(elapsedMs)));
        StopRunningWindows();
        ShowConnectDialog();
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Open"));
        QCOMPARE(ConnectDialog()->openPort->accessibleName(), QString("Open"));

        // Plugged back in: Open connects again.
        fixture.drive().Plug();
        ConnectDialog()->openPort->click();
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Close"));
        QVERIFY(window->mnuDownloadToDrive->isEnabled());
        window.reset();
        ProcessDeferredDeletes();
        QFile::remove(DefaultParameterFilePath());
    }

    // A test run whose adapter is pulled out between two captures ends on the tool's side as
    // after Stop: one message, the timer off (no message every few seconds), the window usable.
    void pulserRunEndsWhenTheAdapterIsPulled() {
        TestDrive fixture;
        auto window = std::make_unique<MDIForm1>();
        window->show();
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        window->P_test->trigger();
        Form3* form = PositionLoopWindow();
        QVERIFY(form);
        form->Text1[13]->setText("3");  // Repeat Times: the run goes on after Start
        form->Command1[1]->click();
        QVERIFY(form->DataSource->isActive());
        QCOMPARE(form->Command1[1]->text(), QString("Stop"));

        fixture.drive().QueueFault(SimFault::AdapterPulled);
        AdvanceVirtualClock(20'000'000);  // the next tick captures
        form->DataSource_Timer();
        QCOMPARE(GoneMessages(fixture), 1);
        QCOMPARE(int(fixture.messages().size()), 1);
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        QVERIFY(!form->DataSource->isActive());
        QVERIFY(form->isVisible());
        for (QPushButton* button : form->Command1) QCOMPARE(button->text(), QString("Start"));
        QVERIFY(form->Text1[13]->isEnabled());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        window.reset();
        ProcessDeferredDeletes();
    }
};

QTEST_MAIN(UnpluggedTest)
#include "unplugged_test.moc"
