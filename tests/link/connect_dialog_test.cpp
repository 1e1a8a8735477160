// The connect dialog on the main window: its start state, a found drive, no answer, no port,
// and closing the port again.
#include "link/connect_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "shell/main_window.h"
#include "sim/simulated_port.h"
#include "tests/support/test_support.h"

// Drives the real main window and connect dialog against a simulated drive, clicking the widgets
// and then reading the link state, the menus and the logged messages. QtTest runs init before and
// cleanup after every test and data row, so a test starts with a closed port, COM1 on the
// simulated drive and a new window. Opening the port from the dialog runs a presence test, one
// read request whose result decides whether the port stays open. The dialog, ProgramLink() and
// Ports() are reached through global functions, so the tests share them with the code under test.
class ConnectDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        // Emptying COM2 to COM12 keeps ports of the machine running the test out of the result;
        // COM1 stays with the simulated drive. It has to happen before a dialog is shown, because
        // the dialog fills its list from these assignments.
        for (int n = 2; n <= 12; ++n) Ports().Assign(n, QString());
        window = std::make_unique<MDIForm1>();
        window->show();
    }
    void cleanup() {
        // The window goes first, while the drive and the port it may still use exist; init builds
        // them in the opposite order.
        window.reset();
        fixture.reset();
    }

    void freshDialog() {
        ShowConnectDialog();
        Form2* dialog = ConnectDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Connect To Drive"));
        QCOMPARE(dialog->combo1[0]->count(), 12);
        QCOMPARE(dialog->combo1[0]->currentText(), QString("COM1"));
        // The item data holds the port number, one more than the index: index 11 is COM12.
        QCOMPARE(dialog->combo1[0]->itemData(11).toInt(), 12);
        QCOMPARE(dialog->combo1[1]->currentText(), QString("38400"));
        QVERIFY(!dialog->combo1[1]->isEnabled());
        QVERIFY(dialog->combo1[0]->isEnabled());
        QCOMPARE(dialog->openPort->text(), QString("Open"));
        QCOMPARE(dialog->Label2->text(),
                 QString("Please select the right serial port to connect the drive to your "
                         "computer"));
        QCOMPARE(ProgramLink().PortNumber, uint8_t(1));
        QCOMPARE(ProgramLink().PortSettings, QString("38400,n,8,2"));
    }

    void connectFindsDriveOnChosenPort() {
        Ports().AssignBackend(3, "Simulated HVD731", [] { return MakeSimulatedPort(); });
        // With COM1 emptied too, only COM3 can answer, so a found drive proves that the chosen
        // port was used.
        Ports().Assign(1, QString());
        // Zeroed so that the 38 checked below can only have been set by this connect.
        ProgramLink().BaudFactor = 0;
        window->Toolbar1[3]->trigger();
        Form2* dialog = ConnectDialog();
        // Index 2 is COM3, and the choice reaches the link at once, before Open is clicked.
        dialog->combo1[0]->setCurrentIndex(2);
        QCOMPARE(ProgramLink().PortNumber, uint8_t(3));
        dialog->openPort->click();
        // The presence test is a single read of one register from register 0, and the first answer
        // is enough.
        QCOMPARE(fixture->requests().size(), size_t(1));
        QCOMPARE(Hex(fixture->requests()[0].frame), QString("01 03 00 00 00 01 84 0A"));
        QCOMPARE(ProgramLink().BaudFactor, int16_t(38));
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        QVERIFY(!dialog->isVisible());
        QVERIFY(window->I_test->isEnabled());
        QVERIFY(fixture->messages().empty());
    }

    // The system's ports are looked up again each time the dialog is shown while no port is
    // open: an adapter plugged in after the start is offered, one pulled out no longer is.
    void systemPortsLookedUpEachTime() {
        QStringList system;
        // The lister holds a reference to the local list, so changing `system` changes what the
        // next lookup finds.
        SetSystemPortLister([&system] { return system; });
        ShowConnectDialog();
        Form2* dialog = ConnectDialog();
        QVERIFY(!dialog->combo1[0]->itemData(1, Qt::ToolTipRole).isValid());

        system = {"/dev/ttyUSB0"};
        ShowConnectDialog();
        // Showing the dialog again reuses the loaded one and refreshes its list, which keeps the
        // pointer valid below.
        QCOMPARE(ConnectDialog(), dialog);
        QCOMPARE(dialog->combo1[0]->itemData(1, Qt::ToolTipRole).toString(),
                 QString("/dev/ttyUSB0"));
        dialog->combo1[0]->setCurrentIndex(1);
        QCOMPARE(dialog->DeviceLabel->text(), QString("/dev/ttyUSB0"));

        system.clear();
        ShowConnectDialog();
        // COM2 is still the selected entry when its device disappears, so the label has to change
        // without a new selection.
        QVERIFY(!dialog->combo1[0]->itemData(1, Qt::ToolTipRole).isValid());
        QCOMPARE(dialog->DeviceLabel->text(), QString("(no device)"));
        // A lookup replaces only what the system supplied; the backend assigned to COM1 stays.
        QCOMPARE(dialog->combo1[0]->itemData(0, Qt::ToolTipRole).toString(),
                 QString("Simulated HVD731"));
        // The lister outlives this function, so it is replaced before the list it refers to goes
        // out of scope.
        SetSystemPortLister([] { return QStringList(); });
    }

    void noAnswerClosesThePort() {
        fixture->drive().QueueFault(SimFault::Unplugged);
        ShowConnectDialog();
        const int64_t start = NowMicroseconds();
        ConnectDialog()->openPort->click();
        const int64_t waited = NowMicroseconds() - start;
        // Eight bytes 1 ms apart, then eleven short waits of 1 ms.
        QVERIFY(waited >= 19000 && waited < 21000);
        // One message for the whole failed attempt, although the wait for the reply was repeated
        // eleven times.
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Open"));
        QVERIFY(ConnectDialog()->openPort->isEnabled());
        QVERIFY(ConnectDialog()->isVisible());
        QVERIFY(!window->I_test->isEnabled());
    }

    // A reply that needs a few short waits still proves the drive is there.
    void slowReplyStillFindsDrive() {
        fixture->drive().SetLatency(5000);
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        // Each look that finds the reply incomplete adds one to the count, so a count above 0 does
        // not mean failure here. Total silence would give 12.
        QVERIFY(ProgramLink().LinkErrorCount > 0 && ProgramLink().LinkErrorCount <= 10);
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        QVERIFY(window->I_test->isEnabled());
    }

    void missingPortFailsAtOnce() {
        ShowConnectDialog();
        // Index 4 is COM5, which init left without a device, so opening fails before a byte is
        // sent.
        ConnectDialog()->combo1[0]->setCurrentIndex(4);
        ConnectDialog()->openPort->click();
        QVERIFY(fixture->requests().empty());
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QVERIFY(!fixture->messages()[0].details.isEmpty());  // the system's reason
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Open"));
        QVERIFY(!window->mnuSave->isEnabled());
    }

    void reopenWhileConnectedThenClose() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QVERIFY(!ConnectDialog()->isVisible());
        // The port is still open here, so the dialog comes up with Close and a locked port list.
        window->mnuConnect->trigger();
        Form2* dialog = ConnectDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->openPort->text(), QString("Close"));
        QVERIFY(!dialog->combo1[0]->isEnabled());
        dialog->openPort->click();
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->openPort->text(), QString("Open"));
        QVERIFY(dialog->combo1[0]->isEnabled());
        QVERIFY(!window->mnuReset->isEnabled());
        QVERIFY(!window->mnuDownloadToDrive->isEnabled());
        // Connect has to stay available after closing, or there would be no way back to the drive.
        QVERIFY(window->Toolbar1[3]->isEnabled());
    }

    // Cancel unloads the dialog but leaves the port open; the next load shows "Close".
    void cancelKeepsPortOpen() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        ShowConnectDialog();
        ConnectDialog()->Command1->click();
        // Deferred deletion waits for an event loop that the test does not return to, so the event
        // is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!ConnectDialog());
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        ShowConnectDialog();
        QCOMPARE(ConnectDialog()->openPort->text(), QString("Close"));
        QCOMPARE(ConnectDialog()->openPort->accessibleName(), QString("Close"));
    }

    // Cancel or the close box while the presence test waits for its reply: the dialog goes only
    // when the test is over, and the test ends as it would have without the close.
    void closeDuringPresenceTest_data() {
        QTest::addColumn<bool>("viaCancel");
        QTest::addColumn<bool>("driveAnswers");
        // The four rows combine both ways of closing with both outcomes of the test.
        QTest::newRow("Cancel, drive found") << true << true;
        QTest::newRow("close box, drive found") << false << true;
        QTest::newRow("Cancel, no answer") << true << false;
        QTest::newRow("close box, no answer") << false << false;
    }
    void closeDuringPresenceTest() {
        QFETCH(bool, viaCancel);
        QFETCH(bool, driveAnswers);
        if (!driveAnswers) fixture->drive().QueueFault(SimFault::Unplugged);
        ShowConnectDialog();
        // The guarded pointer turns null when the dialog is destroyed, which a plain pointer could
        // not show.
        QPointer<Form2> dialog = ConnectDialog();
        bool destroyedInsideTest = false;
        // Records whether the link was still in an exchange at the moment of destruction, since
        // afterwards it can no longer be told.
        connect(dialog, &QObject::destroyed,
                [&] { destroyedInsideTest = LinkInExchange(ProgramLink()); });
        // Must be set up before the click below, which returns only when the presence test is
        // over.
        DoWhen([] { return LinkInExchange(ProgramLink()); },
               [&] {
                   if (viaCancel)
                       dialog->Command1->click();
                   else
                       CloseByUser(dialog);
               });
        dialog->openPort->click();
        ProcessDeferredDeletes();
        QVERIFY(!destroyedInsideTest);
        QVERIFY(!dialog);
        QVERIFY(!ConnectDialog());
        // Closing the dialog does not cancel the connect: a drive that answers leaves the port
        // open and the menus enabled.
        QCOMPARE(ProgramLink().MSComm1.PortOpen(), driveAnswers);
        QCOMPARE(window->I_test->isEnabled(), driveAnswers);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), driveAnswers ? 0 : 1);
        ShowConnectDialog();
        QCOMPARE(ConnectDialog()->openPort->text(), QString(driveAnswers ? "Close" : "Open"));
    }

  private:
    // Declared before the window, so that member destruction in reverse order also removes the
    // window first.
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> window;
};

QTEST_MAIN(ConnectDialogTest)
#include "connect_dialog_test.moc"
