// The main window: which commands a drive connection enables, the refusals while a tool window
// is open, the about box, help, and the port closed on exit.
#include "shell/main_window.h"

#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "current_loop/current_loop_window.h"
#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/geometry.h"
#include "platform/serial_port.h"
#include "scope/scope_window.h"
#include "shell/about_dialog.h"
#include "shell/shared_state.h"
#include "tests/support/test_support.h"

namespace {
// Every menu item and toolbar button with its enabled state, by name.
QMap<QString, bool> EnabledStates(MDIForm1& window) {
    QMap<QString, bool> states;
    // The result is keyed by object name, so each item needs a distinct one: two items with the
    // same name would leave only the state written last.
    for (QAction* item :
         {window.nmuFileOpen, window.mnuSave, window.mnuSaveAs, window.exit, window.mnuConnect,
          window.I_test, window.P_test, window.mnuDownloadToDrive, window.mnuReset, window.Scope,
          window.ErrCheck, window.productInfo, window.model})
        states[item->objectName()] = item->isEnabled();
    // Toolbar1 is indexed from 1, and these entries join the menu items in the same map, giving 13
    // + 6 = 19 keys.
    for (int i = 1; i <= 6; ++i)
        states[window.Toolbar1[i]->objectName()] = window.Toolbar1[i]->isEnabled();
    return states;
}

// Object names of the 14 items that follow the connection. The other five keys of EnabledStates
// (exit, mnuConnect, productInfo, model and Toolbar1_3, the connect button) are expected to be on
// without a drive. A new command that needs the drive belongs both here and in EnabledStates, or
// the state tests miss it.
const QStringList kDriveCommands = {
    "nmuFileOpen",        "mnuSave",    "mnuSaveAs",  "I_test",    "P_test",
    "mnuDownloadToDrive", "mnuReset",   "Scope",      "ErrCheck",  "Toolbar1_1",
    "Toolbar1_2",         "Toolbar1_4", "Toolbar1_5", "Toolbar1_6"};
}  // namespace

// Tests work the window as a user does, by triggering actions and clicking buttons, then read the
// outcome from the widgets, the requests and messages kept by the fixture, and the lists in
// Recorder().
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and each data row, so no row inherits a window
    // or drive from the one before.
    void init() {
        fixture = std::make_unique<TestDrive>();
        window = std::make_unique<MDIForm1>();
        window->show();
    }
    // Runs after a failed check too. The window goes first, so that whatever its destruction does
    // still finds the fixture in place.
    void cleanup() {
        window.reset();
        fixture.reset();
    }

    // The fast link says so in the status bar; the default link's status bar has no such panel.
    void fastLinkShownInTheStatusBarOnlyWhenOn() {
        QVERIFY(!window->findChild<QLabel*>("FastLinkPanel"));
        // The window from init() was built with the default link, so it is replaced by one built
        // after the switch. What a window already open does when the link changes is not tested.
        window.reset();
        SetFastLink(ProgramLink(), true);
        window = std::make_unique<MDIForm1>();
        window->show();
        auto* panel = window->findChild<QLabel*>("FastLinkPanel");
        QVERIFY(panel);
        // Qt reports a child as visible only when its ancestors are shown, so this check depends
        // on the show() above.
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->text(), QString("Fast link"));
    }

    void layoutAndTexts() {
        QCOMPARE(window->windowTitle(), QString("Vantorix Servolyn"));
        // Every menu and its items in order, a separator as "-", a shortcut after a tab.
        QStringList menus;
        // Each entry of the menu bar must own a submenu, since its items are read through
        // menu->menu(). An item with a shortcut reads "&Open\tCtrl+O", one without is just its
        // text, and toString() gives the portable spelling, the same on each platform.
        for (QAction* menu : window->menuBar()->actions()) {
            QStringList items;
            for (QAction* item : menu->menu()->actions()) {
                const QString shortcut = item->shortcut().toString();
                items << (item->isSeparator()
                              ? QString("-")
                              : item->text() + (shortcut.isEmpty() ? "" : "\t" + shortcut));
            }
            menus << menu->text() + ": " + items.join(" | ");
        }
        // Whole lists are compared, so order, separators, ampersands and trailing dots all count:
        // adding or moving a menu item means changing this text.
        QCOMPARE(
            menus,
            QStringList({
                "File: &Open\tCtrl+O | &Save\tCtrl+S | Save &As | - | &Exit\tCtrl+X",
                "Drive: &Connect to Drive\tCtrl+N | - | Current Loop | Position Loop | - "
                "| Download to Drive | Reset Drvie",
                "Tool: Scope | Error Tracing",
                // The one addition, before Help.
                "Analysis: Export Trace (CSV)...\tCtrl+Shift+E | Save Picture...\tCtrl+Shift+P "
                "| Copy Picture\tCtrl+Shift+C | Pictures at Twice the Size "
                "| Fit Picture to Trace | - "
                "| Metrics\tCtrl+M | Tune... | Runs... | Keep Capture\tCtrl+Shift+K | - "
                "| Set Reference\tCtrl+R "
                "| Clear Reference\tCtrl+Shift+R | - | Cursors\tCtrl+K "
                "| - | Changes... | Keep Change Journal",
                "Help: Contents... | - | About Vantorix Servolyn...",
            }));
        QStringList tips;
        for (int i = 1; i <= 6; ++i) tips << window->Toolbar1[i]->toolTip();
        // Exact comparison again: the space after "Open " is part of the expected tip.
        QCOMPARE(tips, QStringList({"Open ", "Save", "Connect to Drive", "Current Loop",
                                    "Position Loop", "Scope"}));
        QCOMPARE(window->StatusPanels[1]->text(), QString("    Status:"));
        QCOMPARE(window->StatusPanels[5]->text(), QString("Vantorix Technology  "));
        QCOMPARE(window->StatusPanels[6]->text(), QString(" Date:"));
        QCOMPARE(window->StatusPanels[8]->text(), QString(" Time:"));
        // The panel after the " Date:" caption is tested only for having some text, so no fixed
        // value has to be kept here.
        QVERIFY(!window->StatusPanels[7]->text().isEmpty());
        QCOMPARE(window->StatusPanels[2]->text(), QString());
        for (int panel : {3, 4}) QCOMPARE(window->StatusPanels[panel]->text(), QString());
    }

    // Status panel 3 names the open port while connected, through the transfers that switch the
    // drive commands off and on, and is empty again once the port is closed.
    void statusPanel3ShowsTheOpenPort() {
        ConnectByDialog();
        const QString open = "COM1: Simulated HVD731";
        QCOMPARE(window->StatusPanels[3]->text(), open);
        // Disabling the commands must not be taken for a disconnect: the panel follows the port,
        // not the enabled state.
        EnableDriveCommands(kFalse);  // as a transfer does while it writes
        QCOMPARE(window->StatusPanels[3]->text(), open);
        EnableDriveCommands(kTrue);
        // The button that opened the port closes it on the second click.
        ConnectDialog()->openPort->click();  // Close
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        QCOMPARE(window->StatusPanels[3]->text(), QString());
    }

    void startStateAndEnableDriveCommands() {
        auto states = EnabledStates(*window);
        // One comparison tests both directions: Scope is in the list and must be off (false ==
        // !true), exit is not and must be on (true == !false).
        for (auto it = states.begin(); it != states.end(); ++it)
            QVERIFY2(it.value() == !kDriveCommands.contains(it.key()), qPrintable(it.key()));
        EnableDriveCommands(kTrue);
        states = EnabledStates(*window);
        for (auto it = states.begin(); it != states.end(); ++it)
            QVERIFY2(it.value(), qPrintable(it.key()));
        window->mnuConnect->setEnabled(false);  // never touched by EnableDriveCommands
        EnableDriveCommands(kFalse);
        states = EnabledStates(*window);
        for (auto it = states.begin(); it != states.end(); ++it)
            if (it.key() != "mnuConnect")
                QVERIFY2(it.value() == !kDriveCommands.contains(it.key()), qPrintable(it.key()));
        // Switched off by hand above so that a call which wrote "enabled" to it would show. Had it
        // been left on, such a write would change nothing visible. The loop skips it because it is
        // now off without being a drive command.
        QVERIFY(!window->mnuConnect->isEnabled());
    }

    // Each command is the object name of a QAction. Reset has a refusal text of its own, and the
    // toolbar buttons must refuse just as their menu items do.
    void refusalsWhileToolWindowOpen_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("open") << "nmuFileOpen" << kCloseWindowsFirst;
        QTest::newRow("save") << "mnuSave" << kCloseWindowsFirst;
        QTest::newRow("save as") << "mnuSaveAs" << kCloseWindowsFirst;
        QTest::newRow("download") << "mnuDownloadToDrive" << kCloseWindowsFirst;
        QTest::newRow("reset") << "mnuReset" << kCloseWindowsInterface;
        QTest::newRow("toolbar open") << "Toolbar1_1" << kCloseWindowsFirst;
        QTest::newRow("toolbar save") << "Toolbar1_2" << kCloseWindowsFirst;
    }
    void refusalsWhileToolWindowOpen() {
        QFETCH(QString, command);
        QFETCH(QString, text);
        fixture->OpenPort();
        EnableDriveCommands(kTrue);
        // The flag alone stands for an open tool window; none is created. With the port open and
        // the commands enabled, it is the condition under test.
        Shared().ToolWindowOpen = kTrue;
        window->findChild<QAction*>(command)->trigger();
        QCOMPARE(fixture->messages().size(), size_t(1));
        QCOMPARE(fixture->messages()[0].text, text);
        QCOMPARE(fixture->messages()[0].title, QString("Vantorix Servolyn"));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::Error);
        // The refusal has to come before any work: nothing sent to the drive and no file request
        // made.
        QVERIFY(fixture->requests().empty());
        QVERIFY(Recorder().fileRequests.empty());
    }

    void aboutBoxShowsCurrentYear() {
        window->model->trigger();
        auto* about = window->findChild<Dialog*>();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QString("Vantorix Servolyn"));
        QCOMPARE(about->Label3[0]->text(), QString("Copyright \u00A9 2009-%1 Vantorix Technology")
                                               .arg(QDate::currentDate().year()));
        QCOMPARE(about->Label1->text(), QString("Vantorix Servolyn for HVD731"));
        QVERIFY(about->Label1->font().bold());
        QCOMPARE(about->Label3[2]->text(), QString("Version: 1.1"));
        // The parent widget is the frame that carries the position. Moving it by (50, 30) must
        // leave it where it was, so the box cannot be shifted.
        const QPoint where = about->parentWidget()->pos();
        about->parentWidget()->move(where + QPoint(50, 30));
        QCOMPARE(about->parentWidget()->pos(), where);
    }

    // A size given for a dialog is its outer size, frame and title included; its controls lie
    // inside what is left.
    void dialogsMeasureTheirOuterSize_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QSize>("outerTwips");
        // Twips are 1/1440 inch. At 96 dpi, 15 of them make a pixel, so 4020 x 2565 would be 268 x
        // 171 pixels.
        QTest::newRow("connect dialog") << "Form2" << QSize(4020, 2565);
        QTest::newRow("about box") << "Dialog" << QSize(5190, 2280);
    }
    void dialogsMeasureTheirOuterSize() {
        QFETCH(QString, which);
        QFETCH(QSize, outerTwips);
        if (which == "Form2")
            window->mnuConnect->trigger();
        else
            window->model->trigger();
        // The data column serves twice: it picks the menu item above and is the object name of the
        // form it opens.
        auto* form = window->findChild<QWidget*>(which);
        QVERIFY(form && form->parentWidget());
        QCOMPARE(form->parentWidget()->size(),
                 QSize(TwipsToPixels(outerTwips.width()), TwipsToPixels(outerTwips.height())));
        // Strictly smaller, because the title has to be taken out of the outer height and not
        // added to it.
        QVERIFY(form->height() < form->parentWidget()->height());
        // Direct children only: geometry() is relative to the parent, so a nested control's
        // rectangle could not be compared with the form's.
        for (auto* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(form->rect().contains(control->geometry()), qPrintable(control->objectName()));
    }

    void helpOpensManualBesideProgram() {
        window->productInfo->trigger();
        QCOMPARE(Recorder().openedDocuments.size(), size_t(1));
        QCOMPARE(Recorder().openedDocuments[0],
                 QCoreApplication::applicationDirPath() + "/help/index.html");
    }

    // Installed, the manual lies in the shared data folder (bin/../share/servolyn); the one beside
    // the program wins in the build folder.
    void helpOpensInstalledManual_data() {
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("installed only") << false;
        QTest::newRow("beside the program too") << true;
    }
    void helpOpensInstalledManual() {
        QFETCH(bool, besideProgram);
        const QString dir = QCoreApplication::applicationDirPath();
        const QString installed = dir + "/../share/servolyn/help/index.html";
        const QString beside = dir + "/help/index.html";
        QVERIFY(QDir().mkpath(dir + "/../share/servolyn/help"));
        // Removes the folders even when a check below returns early. A manual left behind could
        // decide which path a later row or run finds.
        const auto cleanup = qScopeGuard([&] {
            QDir(dir + "/../share/servolyn").removeRecursively();
            if (besideProgram) QDir(dir + "/help").removeRecursively();
        });
        // Opening for writing creates an empty file, which is enough because only the recorded
        // path is compared.
        const auto touch = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        QVERIFY(touch(installed));
        if (besideProgram) QVERIFY(QDir().mkpath(dir + "/help") && touch(beside));
        window->productInfo->trigger();
        QCOMPARE(Recorder().openedDocuments.size(), size_t(1));
        // The installed path is expected with its ".." resolved, for example
        // /opt/bin/../share/servolyn as /opt/share/servolyn. The other holds no ".." and is
        // compared as built.
        QCOMPARE(Recorder().openedDocuments[0],
                 besideProgram ? beside : QDir::cleanPath(installed));
    }

    void exitClosesThePort() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        // With nothing in progress, the window is hidden and the port closed by the time trigger()
        // returns; the checks give the event loop no turn.
        window->exit->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // Exit during Save As: the parameters are still read and written to the file, and the
    // program ends right after, with the port closed.
    void exitDuringAFileCommandWaitsForIt() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QTemporaryDir dir;
        const QString file = dir.filePath("set.tpf");
        // Queued in advance as the answer to the file dialog that Save As will ask for.
        Recorder().fileAnswers.push_back(file);
        bool openWhenAsked = false;
        // A zero timer fires only when events are next processed, which here has to happen inside
        // the Save As below. If the command ran without processing events, openWhenAsked would
        // stay false and the test would fail.
        QTimer::singleShot(0, [&] {
            window->exit->trigger();
            openWhenAsked = window->isVisible() && ProgramLink().MSComm1.PortOpen();
        });
        window->mnuSaveAs->trigger();
        QVERIFY(openWhenAsked);
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(fixture->messages().empty());
        // The postponed exit is completed from the event loop, so it gets up to 5 x 50 = 250 ms,
        // and the loop stops as soon as the window is gone.
        for (int i = 0; i < 5 && window->isVisible(); ++i) QTest::qWait(50);
        QVERIFY(!window->isVisible());
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
    }

    // Exit while the scope captures: the scope refuses to close, so the Exit is refused as a whole
    // and nothing of it stays pending: the program goes on after Stop.
    void exitRefusedByABusyWindowLeavesNothingPending() {
        ConnectByDialog();
        window->Scope->trigger();
        Form5* scope = ScopeWindow();
        QVERIFY(scope);
        scope->Command1->click();  // Start
        // Set up before the tick is run by hand, so that Exit comes once a single TraceStatus
        // request is in the log, with the capture still on.
        DoWhen(
            [&] {
                return Count(*fixture, {3, Reg::TraceStatus, 1}) == 1;
            },
            [&] { window->exit->trigger(); });
        scope->Timer1Tick();
        QVERIFY(window->isVisible());
        QVERIFY(ScopeWindow());
        QVERIFY(!window->ExitPending());
        scope->Command1->click();  // Stop
        // Stop is the moment at which a remembered Exit would take effect. Events are processed to
        // give it the chance, then window, port and scope must all still be there.
        QCoreApplication::processEvents();
        QVERIFY(window->isVisible());
        QVERIFY(ProgramLink().MSComm1.PortOpen());
        QVERIFY(ScopeWindow());
        QVERIFY(!window->ExitPending());
    }

    // Exit during a step test: the current loop window closes when its test is over (its unload
    // still switches the test off), and the program ends right after.
    void exitWaitsForADeferredClose() {
        ConnectByDialog();
        window->I_test->trigger();
        Form1* form = CurrentLoopWindow();
        QVERIFY(form);
        // Without this, requests logged while connecting or opening the window would satisfy the
        // condition below before the test has started.
        fixture->ClearLog();
        bool openWhenAsked = false;
        DoWhen([&] { return !fixture->requests().empty(); },
               [&] {
                   window->exit->trigger();
                   openWhenAsked = window->isVisible() && ProgramLink().MSComm1.PortOpen();
               });
        form->Command1->click();  // Start
        // Exit has returned with the window and port still open, so the close was put off and did
        // not cut the step test short.
        QVERIFY(openWhenAsked);
        for (int i = 0; i < 5 && window->isVisible(); ++i) QTest::qWait(50);
        QVERIFY(!window->isVisible());
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        // The last request on the wire writes 0 to CurrentStepTest: the test is switched off
        // before the port closes, and nothing follows it.
        QCOMPARE(Requests(*fixture).back(), (Wire{6, Reg::CurrentStepTest, 0}));
    }

  private:
    // Connects as the user does, through the dialog, and leaves the port open. The dialog stays
    // reachable through ConnectDialog() for a later Close.
    void ConnectByDialog() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QVERIFY(ProgramLink().MSComm1.PortOpen());
    }

    // Members are destroyed in reverse order, so declaring the fixture first keeps it alive longer
    // than the window here too.
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> window;
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
