// The main window: which commands a drive connection enables, the refusals while a tool window
// is open, the about box, help, and the port closed on exit.
#include "shell/main_window.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/serial_port.h"
#include "shell/about_dialog.h"
#include "shell/shared_state.h"
#include "tests/support/test_support.h"

namespace {
// Every menu item and toolbar button with its enabled state, by name.
QMap<QString, bool> EnabledStates(MDIForm1& window) {
    QMap<QString, bool> states;
    for (QAction* item :
         {window.nmuFileOpen, window.mnuSave, window.mnuSaveAs, window.exit, window.mnuConnect,
          window.I_test, window.P_test, window.mnuDownloadToDrive, window.mnuReset, window.Scope,
          window.ErrCheck, window.productInfo, window.model})
        states[item->objectName()] = item->isEnabled();
    for (int i = 1; i <= 6; ++i)
        states[window.Toolbar1[i]->objectName()] = window.Toolbar1[i]->isEnabled();
    return states;
}

const QStringList kDriveCommands = {
    "nmuFileOpen",        "mnuSave",    "mnuSaveAs",  "I_test",    "P_test",
    "mnuDownloadToDrive", "mnuReset",   "Scope",      "ErrCheck",  "Toolbar1_1",
    "Toolbar1_2",         "Toolbar1_4", "Toolbar1_5", "Toolbar1_6"};
}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        window = std::make_unique<MDIForm1>();
        window->show();
    }
    void cleanup() {
        window.reset();
        fixture.reset();
    }

    void layoutAndTexts() {
        QCOMPARE(window->windowTitle(), QString("Vantorix Servolyn"));
        QStringList menus;
        for (QAction* a : window->menuBar()->actions()) menus << a->text();
        QCOMPARE(menus, QStringList({"File", "Drive", "Tool", "Help"}));
        QCOMPARE(window->nmuFileOpen->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(window->mnuSave->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(window->exit->shortcut(), QKeySequence("Ctrl+X"));
        QCOMPARE(window->mnuConnect->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(window->mnuReset->text(), QString("Reset Drvie"));
        QCOMPARE(window->Toolbar1[1]->toolTip(), QString("Open "));
        QCOMPARE(window->StatusPanels[1]->text(), QString("    Status:"));
        QCOMPARE(window->StatusPanels[5]->text(), QString("Vantorix Technology  "));
        QCOMPARE(window->StatusPanels[6]->text(), QString(" Date:"));
        QCOMPARE(window->StatusPanels[8]->text(), QString(" Time:"));
        QVERIFY(!window->StatusPanels[7]->text().isEmpty());
        QCOMPARE(window->StatusPanels[2]->text(), QString());
    }

    void startStateAndEnableDriveCommands() {
        auto states = EnabledStates(*window);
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
        QVERIFY(!window->mnuConnect->isEnabled());
    }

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
        ToolWindowOpen = kTrue;
        window->findChild<QAction*>(command)->trigger();
        QCOMPARE(fixture->messages().size(), size_t(1));
        QCOMPARE(fixture->messages()[0].text, text);
        QCOMPARE(fixture->messages()[0].title, QString("Vantorix Servolyn"));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::Error);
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
        const QPoint where = about->parentWidget()->pos();
        about->parentWidget()->move(where + QPoint(50, 30));
        QCOMPARE(about->parentWidget()->pos(), where);
    }

    void helpOpensManualBesideProgram() {
        window->productInfo->trigger();
        QCOMPARE(Recorder().openedDocuments.size(), size_t(1));
        QCOMPARE(Recorder().openedDocuments[0],
                 QCoreApplication::applicationDirPath() + "/help/index.html");
    }

    void exitClosesThePort() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QVERIFY(MSComm1().PortOpen());
        window->exit->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(!MSComm1().PortOpen());
    }

    // Exit during Save As: the parameters are still read and written to the file, and the
    // program ends right after, with the port closed.
    void exitDuringAFileCommandWaitsForIt() {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
        QTemporaryDir dir;
        const QString file = dir.filePath("set.tpf");
        Recorder().fileAnswers.push_back(file);
        bool openWhenAsked = false;
        QTimer::singleShot(0, [&] {
            window->exit->trigger();
            openWhenAsked = window->isVisible() && MSComm1().PortOpen();
        });
        window->mnuSaveAs->trigger();
        QVERIFY(openWhenAsked);
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(fixture->messages().empty());
        for (int i = 0; i < 5 && window->isVisible(); ++i) QTest::qWait(50);
        QVERIFY(!window->isVisible());
        QVERIFY(!MSComm1().PortOpen());
    }

  private:
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> window;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
