/*
 * Builds the program's main window, with its menus, toolbar, nine status panels and MDI area, and
 * runs the change journal and the Exit. Menu items and toolbar buttons end in the same handlers,
 * and those for files, download and reset first check that no tool window is open. The journal has
 * to start before the menus are built, because one item takes its check mark from the writer. An
 * Exit that cannot finish yet is remembered in exitPending_ and tried again when a running action
 * ends. The callbacks handed to other modules hold a QPointer, so they do nothing once the window
 * is gone.
 */
#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "config/file_command_state.h"
#include "config/file_commands.h"
#include "current_loop/current_loop_window.h"
#include "error_trace/error_trace_window.h"
#include "link/connect_dialog.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/write_journal.h"
#include "link/write_source.h"
#include "platform/child_window.h"
#include "platform/close_refusal.h"
#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/about_dialog.h"
#include "shell/analysis_menu.h"
#include "shell/changes_window.h"
#include "shell/icons.h"
#include "shell/link_failure_report.h"
#include "shell/program_state.h"
#include "shell/shared_state.h"
#include "shell/status.h"

namespace {
// The parent owns the returned action and deletes it with itself. Without a shortcut argument the
// action keeps Qt's empty default.
QAction* NamedAction(QObject* parent, const char* name, const QString& caption,
                     const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

// Handed out by reference, so SwitchOffJournalForThisRun, StartJournal and KeepJournal share one
// flag. It lives as long as the process and is not stored, so the next run starts with false
// again.
bool& JournalOffForRun() {
    static bool off = false;
    return off;
}

}  // namespace

// Read by StartJournal, so it has to be called before the main window is constructed. It does not
// stop a writer that is already running.
void SwitchOffJournalForThisRun() { JournalOffForRun() = true; }

MDIForm1::MDIForm1() {
    setObjectName("MDIForm1");
    setWindowTitle(kProductTitle);
    setWindowIcon(AppIcon());
    resize(TwipsToPixels(12555), TwipsToPixels(10080));
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MDIClient");
    mdiArea_->setAccessibleName("Windows");
    setCentralWidget(mdiArea_);
    // Before BuildMenus, which asks journal_ whether it is off. The status panels are still null
    // here, which is why StartJournal tests panel 4 before showing anything in it.
    StartJournal();
    BuildMenus();
    BuildToolbar();
    BuildStatusBar();
    SetDialogParent(this);
    SetChildWindowArea(mdiArea_, AppIcon());
    // Status text, drive commands and link failures reach this window while it exists.
    const QPointer<MDIForm1> self(this);
    SetStatusSink([self](const QString& text) {
        if (self) self->SetStatusPanelText(text);
    });
    SetDriveCommandsHandler([self](int16_t enable) {
        if (self) self->SetDriveCommandsEnabled(enable);
    });
    linkReporter_ = std::make_unique<MainWindowLinkReporter>();
    SetLinkReporter(linkReporter_.get());

    // Load: shared state first, then only Connect, Exit, the help items and button 3 usable.
    InitSharedState();
    // These two calls come back through the sink and the handler installed above and touch panels
    // and buttons, so the toolbar and the status bar must exist by now.
    SetStatusText(QString());
    EnableDriveCommands(kFalse);
}

// The journal and the reporter are uninstalled only while they are still this window's own, so
// objects installed by someone else since then stay in place. This has to happen in the body:
// journal_ and linkReporter_ are destroyed right after it, and the global pointers would outlive
// them.
MDIForm1::~MDIForm1() {
    ProgramLink().MSComm1.Close();
    if (InstalledWriteJournal() == journal_.get()) {
        SetWriteJournal(nullptr);
        SetJournalListener({});
    }
    if (&ActiveLinkReporter() == linkReporter_.get()) SetLinkReporter(nullptr);
}

// Creates the actions, places them in their menus and connects them. It needs mdiArea_ and
// journal_ to be set already. SetDriveCommandsEnabled later switches the same actions through the
// member pointers.
void MDIForm1::BuildMenus() {
    nmuFileOpen = NamedAction(this, "nmuFileOpen", "&Open", QKeySequence("Ctrl+O"));
    mnuSave = NamedAction(this, "mnuSave", "&Save", QKeySequence("Ctrl+S"));
    mnuSaveAs = NamedAction(this, "mnuSaveAs", "Save &As");
    exit = NamedAction(this, "exit", "&Exit", QKeySequence("Ctrl+X"));
    mnuConnect = NamedAction(this, "mnuConnect", "&Connect to Drive", QKeySequence("Ctrl+N"));
    I_test = NamedAction(this, "I_test", "Current Loop");
    P_test = NamedAction(this, "P_test", "Position Loop");
    mnuDownloadToDrive = NamedAction(this, "mnuDownloadToDrive", "Download to Drive");
    mnuReset = NamedAction(this, "mnuReset", "Reset Drvie");
    Scope = NamedAction(this, "Scope", "Scope");
    ErrCheck = NamedAction(this, "ErrCheck", "Error Tracing");
    productInfo = NamedAction(this, "productInfo", "Contents...");
    model = NamedAction(this, "model", "About Vantorix Servolyn...");

    auto* file = menuBar()->addMenu("File");
    file->setObjectName("operation");
    file->addAction(nmuFileOpen);
    file->addAction(mnuSave);
    file->addAction(mnuSaveAs);
    file->addSeparator()->setObjectName("num");
    file->addAction(exit);

    auto* drive = menuBar()->addMenu("Drive");
    drive->setObjectName("graphic");
    drive->addAction(mnuConnect);
    drive->addSeparator()->setObjectName("munm");
    drive->addAction(I_test);
    drive->addAction(P_test);
    drive->addSeparator()->setObjectName("nummm");
    drive->addAction(mnuDownloadToDrive);
    drive->addAction(mnuReset);

    auto* tools = menuBar()->addMenu("Tool");
    tools->setObjectName("mnuTools");
    tools->addAction(Scope);
    tools->addAction(ErrCheck);

    // An addition of this tool, after the described menus' Tool and before Help.
    analysis = new AnalysisMenu(this, mdiArea_);
    // What an export or a picture wrote goes in status panel 4, empty in the described window.
    analysis->reportWritten = [this](const QString& text, const QString& fileName) {
        // Kept in panel4Text_ and not just shown, so that ShowPanel4 can put it beside a journal
        // message and show it again later.
        panel4Text_ = text;
        ShowPanel4();
        // The full path goes in the tooltip and the accessible description, since the panel has
        // room for a short text. An empty file name clears both.
        StatusPanels[4]->setToolTip(fileName);
        StatusPanels[4]->setAccessibleDescription(fileName);
    };

    // The change journal's items close the Analysis menu.
    analysis->menu->addSeparator()->setObjectName("mnuAnalysisSeparatorJournal");
    mnuChanges = NamedAction(this, "mnuChanges", "Changes...");
    mnuChanges->setToolTip("Changes");
    analysis->menu->addAction(mnuChanges);
    mnuKeepJournal = NamedAction(this, "mnuKeepJournal", "Keep Change Journal");
    mnuKeepJournal->setToolTip("Keep Change Journal");
    mnuKeepJournal->setCheckable(true);
    // Set before toggled is connected below; otherwise the starting state could call KeepJournal
    // and overwrite the stored setting. After --no-journal the item starts unchecked while the
    // setting stays as it was.
    mnuKeepJournal->setChecked(!journal_->IsOff());
    analysis->menu->addAction(mnuKeepJournal);
    connect(mnuChanges, &QAction::triggered, this, &MDIForm1::ShowChanges);
    connect(mnuKeepJournal, &QAction::toggled, this, &MDIForm1::KeepJournal);

    auto* help = menuBar()->addMenu("Help");
    help->setObjectName("about");
    help->addAction(productInfo);
    help->addSeparator()->setObjectName("hop");
    help->addAction(model);

    connect(nmuFileOpen, &QAction::triggered, this, &MDIForm1::FileOpen);
    connect(mnuSave, &QAction::triggered, this, &MDIForm1::FileSave);
    connect(mnuSaveAs, &QAction::triggered, this, &MDIForm1::FileSaveAs);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(mnuConnect, &QAction::triggered, this, &MDIForm1::ShowConnectDialog);
    connect(I_test, &QAction::triggered, this, [] { ShowCurrentLoopWindow(); });
    connect(P_test, &QAction::triggered, this, [] { ShowPositionLoopWindow(); });
    connect(mnuDownloadToDrive, &QAction::triggered, this, &MDIForm1::DownloadToDrive);
    connect(mnuReset, &QAction::triggered, this, &MDIForm1::ResetDrive);
    connect(Scope, &QAction::triggered, this, [] { ShowScopeWindow(); });
    connect(ErrCheck, &QAction::triggered, this, [] { ShowErrorTracingWindow(); });
    connect(productInfo, &QAction::triggered, this, &MDIForm1::ShowHelpContents);
    connect(model, &QAction::triggered, this, &MDIForm1::ShowAboutBox);
}

void MDIForm1::BuildToolbar() {
    auto* toolbar = addToolBar("Toolbar1");
    toolbar->setObjectName("Toolbar1");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    // Slot 0 is a filler, so that the index is the button number used by Toolbar1 and
    // ToolbarClick. The tooltip keeps the trailing blank of "Open ", while the caption and the
    // accessible name are trimmed.
    static const char* const tips[] = {
        "", "Open ", "Save", "Connect to Drive", "Current Loop", "Position Loop", "Scope"};
    for (int index = 1; index <= 6; ++index) {
        auto* button = new QAction(ToolbarIcon(index), QString(tips[index]).trimmed(), this);
        button->setObjectName(QStringLiteral("Toolbar1_%1").arg(index));
        button->setToolTip(tips[index]);
        toolbar->addAction(button);
        // The accessible name belongs to the tool button that the toolbar made for the action, not
        // to the action, so it can be set only after addAction.
        if (auto* widget = toolbar->widgetForAction(button))
            widget->setAccessibleName(QString(tips[index]).trimmed());
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(button, &QAction::triggered, this, [this, index] { ToolbarClick(index); });
        Toolbar1[index] = button;
    }
}

// Panel 2 takes the status text, 3 the open port, 4 the export and journal messages, 7 the date
// and 9 the time. Panels 1, 5, 6 and 8 keep the fixed texts given here.
void MDIForm1::BuildStatusBar() {
    auto* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    static const char* const texts[] = {
        "", "    Status:", "", "", "", "Vantorix Technology  ", " Date:", "", " Time:", ""};
    static const int widths[] = {0, 70, 160, 60, 60, 160, 50, 90, 50, 80};
    for (int panel = 1; panel <= 9; ++panel) {
        auto* label = new QLabel(texts[panel], bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        label->setMinimumWidth(widths[panel]);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAccessibleName(QStringLiteral("Status panel %1").arg(panel));
        // Stretch 1 goes to panel 3 alone, so a long port description gets the spare width of the
        // bar.
        bar->addWidget(label, panel == 3 ? 1 : 0);
        StatusPanels[panel] = label;
    }
    // Only while it is on: the default link's status bar stays as it has always been.
    if (FastLink(ProgramLink())) {
        auto* fast = new QLabel(QStringLiteral("Fast link"), bar);
        fast->setObjectName("FastLinkPanel");
        fast->setAccessibleName(QStringLiteral("Fast link on"));
        fast->setToolTip(QStringLiteral("Waits end as soon as each reply is complete"));
        fast->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addPermanentWidget(fast);
    }
    clock_ = new QTimer(this);
    clock_->setObjectName("StatusClock");
    connect(clock_, &QTimer::timeout, this, &MDIForm1::UpdateClock);
    clock_->start(1000);
    // Fills in date and time at once; the timer's first tick comes a second later.
    UpdateClock();
}

// The date is set on each tick too, so it changes at midnight while the program runs.
void MDIForm1::UpdateClock() {
    StatusPanels[7]->setText(QDate::currentDate().toString("yyyy-MM-dd"));
    StatusPanels[9]->setText(QTime::currentTime().toString("HH:mm:ss"));
}

void MDIForm1::SetStatusPanelText(const QString& text) { StatusPanels[2]->setText(text); }

namespace {
// Status panel 3 while the port is open: "COM3: /dev/ttyUSB0".
QString OpenPortText() {
    const SerialPort& port = ProgramLink().MSComm1;
    if (!port.PortOpen()) return {};
    const QString name = QStringLiteral("COM%1").arg(port.CommPort);
    const QString device = Ports().Entry(port.CommPort).description;
    // A port without a description shows its bare name, such as "COM3". A closed port has already
    // returned an empty text, which blanks the panel.
    return device.isEmpty() ? name : name + ": " + device;
}
}  // namespace

// Applies one flag to buttons and menu items, then lets the Analysis menu and the Changes window
// follow. Connect, Exit and the help items are left out, so they stay usable without a drive.
void MDIForm1::SetDriveCommandsEnabled(int16_t enable) {
    // The connect dialog and a vanished device switch the drive commands as the port opens and
    // closes; the transfers switch them with the port open all along.
    StatusPanels[3]->setText(OpenPortText());
    const bool on = enable != kFalse;
    for (int index : {1, 2, 4, 5, 6}) Toolbar1[index]->setEnabled(on);
    // Button 3 opens the connect dialog, the way to get a port at all, so it stays enabled
    // whatever the flag says.
    Toolbar1[3]->setEnabled(true);
    for (QAction* item : {mnuSave, I_test, P_test, ErrCheck, nmuFileOpen, mnuSaveAs, Scope,
                          mnuDownloadToDrive, mnuReset})
        item->setEnabled(on);
    if (analysis) analysis->UpdateCommands();
    // Stored before the refresh, because the callback given to the Changes window reads it. In the
    // other order that callback would still see the previous state.
    driveCommandsOn_ = on;
    if (changes_) changes_->Refresh();
}

// Calls the same methods as the menu items, so Open and Save keep their check for open tool
// windows. An index outside 1 to 6 does nothing.
void MDIForm1::ToolbarClick(int index) {
    switch (index) {
        case 1:
            FileOpen();
            break;
        case 2:
            FileSave();
            break;
        case 3:
            ShowConnectDialog();
            break;
        case 4:
            ShowCurrentLoopWindow();
            break;
        case 5:
            ShowPositionLoopWindow();
            break;
        case 6:
            ShowScopeWindow();
            break;
        default:
            break;
    }
}

// Returns true when it has refused and told the user why; the callers run their command on false.
bool MDIForm1::RefuseWhileToolWindowOpen(const char* message) {
    if (Shared().ToolWindowOpen == kFalse) return false;
    ShowMessage(message, kProductTitle, MessageIcon::Error);
    return true;
}

// The leading :: reaches the free function. Without it the method would call itself without end.
// ShowAboutBox needs it for the same reason.
void MDIForm1::ShowConnectDialog() { ::ShowConnectDialog(); }

void MDIForm1::FileOpen() {
    if (!RefuseWhileToolWindowOpen(kCloseWindowsFirst)) OpenCommand();
}

void MDIForm1::FileSave() {
    if (!RefuseWhileToolWindowOpen(kCloseWindowsFirst)) SaveCommand();
}

void MDIForm1::FileSaveAs() {
    if (!RefuseWhileToolWindowOpen(kCloseWindowsFirst)) SaveAsCommand();
}

void MDIForm1::DownloadToDrive() {
    if (!RefuseWhileToolWindowOpen(kCloseWindowsFirst)) DownloadToDriveCommand();
}

void MDIForm1::ResetDrive() {
    if (!RefuseWhileToolWindowOpen(kCloseWindowsInterface)) ResetDriveCommand();
}

void MDIForm1::ShowHelpContents() {
#ifdef Q_OS_WIN
    OpenDocument(QApplication::applicationDirPath() + "/help.CHM");
#else
    // The compiled help format exists only on Windows; elsewhere the manual is a web page, beside
    // the program in the build folder and in the shared data folder once installed.
    const QString besideProgram = QApplication::applicationDirPath() + "/help/index.html";
    const QString installed = InstalledDataPath("help/index.html");
    // The installed manual is chosen only when it exists and the one beside the program does not.
    // With neither present, the path beside the program is still the one passed on.
    OpenDocument(!QFileInfo(besideProgram).isFile() && QFileInfo(installed).isFile()
                     ? installed
                     : besideProgram);
#endif
}

void MDIForm1::ShowAboutBox() { ::ShowAboutBox(); }

// Ends in one of three ways: refused with nothing pending, accepted with the port closed, or
// ignored for now and handed to WaitToExit. RetryExit comes through here again, so a delayed Exit
// passes the same checks as a first one.
void MDIForm1::closeEvent(QCloseEvent* event) {
    // A window that refuses to close (it holds the link) refuses the Exit as a whole, and nothing
    // stays pending. Otherwise nothing is torn down under a running action: a file command or an
    // exchange finishes first, and child windows still talking to the drive close when their
    // action ends; the program then ends as asked, without a second request.
    exitPending_ = false;
    if (AnyChildRefusesClose()) {
        event->ignore();
        return;
    }
    mdiArea_->closeAllSubWindows();
    if (AnyChildRefusesClose()) {  // a handler that ran inside an unload's wait took the link
        event->ignore();
        return;
    }
    // Children are looked at again because closeAllSubWindows only asks them to close. One that
    // ignored the request is still visible and makes the Exit wait.
    if (!FileCommandRunning() && !LinkInExchange(ProgramLink()) && !AnyChildOpen()) {
        ProgramLink().MSComm1.Close();
        event->accept();
        return;
    }
    event->ignore();
    WaitToExit();
}

// Hooks RetryExit to whatever still runs. Several of these may report, but the first one clears
// exitPending_. The close it triggers looks at everything afresh and returns here if something
// else is still busy.
void MDIForm1::WaitToExit() {
    // Set before the callbacks are registered: one that ran at once would find it false and be
    // dropped by RetryExit.
    exitPending_ = true;
    // The unique connection keeps a second Exit request from hooking the same child twice.
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        connect(child, &QObject::destroyed, this, &MDIForm1::RetryExit, Qt::UniqueConnection);
    if (LinkInExchange(ProgramLink())) WhenLinkFree(ProgramLink(), this, [this] { RetryExit(); });
    if (FileCommandRunning()) WhenNoFileCommand(this, [this] { RetryExit(); });
}

void MDIForm1::RetryExit() {
    if (!exitPending_) return;
    // Cleared before the close is queued, so further reports do nothing until closeEvent decides
    // to wait again.
    exitPending_ = false;
    // Out of the ending action's own call chain: it is still on the stack when it reports.
    QTimer::singleShot(0, this, [this] {
        // The window may have been closed or hidden before the timer fires, and then there is
        // nothing left to do.
        if (isVisible()) close();
    });
}

// Frame and inner widget both have to be visible. A frame whose widget is hidden or gone does not
// hold up the Exit.
bool MDIForm1::AnyChildOpen() const {
    const auto children = mdiArea_->subWindowList();
    return std::any_of(children.begin(), children.end(), [](QMdiSubWindow* child) {
        return child->isVisible() && child->widget() && child->widget()->isVisible();
    });
}

// Only a visible child whose widget implements CloseRefusal can refuse. For other widgets, and for
// a frame without one, the cast gives null and the child counts as willing.
bool MDIForm1::AnyChildRefusesClose() const {
    const auto children = mdiArea_->subWindowList();
    return std::any_of(children.begin(), children.end(), [](QMdiSubWindow* child) {
        const auto* form = dynamic_cast<const CloseRefusal*>(child->widget());
        return child->isVisible() && form && form->RefusesClose();
    });
}

// Runs from the constructor and again from KeepJournal. The records of a writer about to be
// replaced are copied to earlierRecords_ first, because the assignment below destroys that writer.
void MDIForm1::StartJournal() {
    if (journal_)
        earlierRecords_.insert(earlierRecords_.end(), journal_->ThisRun().begin(),
                               journal_->ThisRun().end());
    journal_ = std::make_unique<JournalWriter>();
    // The new writer starts without the old reason; otherwise panel 4 would go on saying that the
    // journal is off.
    journalOff_.clear();
    // The switch for this run is tested before the stored setting, so it wins when both apply, and
    // the reason names it.
    if (JournalOffForRun())
        journal_->SwitchOff("switched off by --no-journal");
    else if (ProgramSettings().value(kJournalOffSetting, false).toBool())
        journal_->SwitchOff("switched off in the Analysis menu");
    // Said in status panel 4 for the rest of the run, never in a box: the work goes on.
    const QPointer<MDIForm1> self(this);
    // Until this call the installed pointer may still name the writer destroyed above, so nothing
    // that records a write may be put in between.
    SetWriteJournal(journal_.get(), [self](const QString& reason) {
        if (!self) return;
        self->journalOff_ = "Journal off: " + reason;
        self->ShowPanel4();
    });
    SetJournalListener([self](const JournalRecord&) {
        if (self && self->changes_) self->changes_->Refresh();
    });
    if (StatusPanels[4]) ShowPanel4();
}

// Joins the journal message and the last export message, the journal first: "Journal off: disk
// full" and "Wrote a.csv" show as "Journal off: disk full; Wrote a.csv". With one of them empty,
// the other stands alone without the separator.
void MDIForm1::ShowPanel4() {
    if (journalOff_.isEmpty())
        StatusPanels[4]->setText(panel4Text_);
    else
        StatusPanels[4]->setText(panel4Text_.isEmpty() ? journalOff_
                                                       : journalOff_ + "; " + panel4Text_);
    if (changes_)
        changes_->SetWhere(journal_->IsOff()
                               ? "Journal off: " + journal_->OffReason()
                               : "Kept in " + QDir::toNativeSeparators(journal_->FilePath()));
}

// Earlier writers' records come before the current writer's, which keeps the list oldest first.
// The caller gets a copy, so a later write does not change it.
std::vector<JournalRecord> MDIForm1::JournalThisRun() const {
    std::vector<JournalRecord> records = earlierRecords_;
    records.insert(records.end(), journal_->ThisRun().begin(), journal_->ThisRun().end());
    return records;
}

void MDIForm1::KeepJournal(bool on) {
    ProgramSettings().setValue(kJournalOffSetting, !on);
    // True when the writer is already as asked: on with a running writer compares true with true,
    // off with a stopped one false with false. The setting has been stored by then in either case.
    if (on == !journal_->IsOff()) return;
    if (on) {
        // Asked for again: a new writer tries the file afresh.
        JournalOffForRun() = false;
        StartJournal();
    } else {
        journal_->SwitchOff("switched off in the Analysis menu");
        ShowPanel4();
    }
}

ChangesWindow* MDIForm1::Changes() const { return changes_; }

// The window is built at the first request and kept, so later calls just refresh it and bring it
// to the front.
void MDIForm1::ShowChanges() {
    if (!changes_) {
        const QPointer<MDIForm1> self(this);
        changes_ = new ChangesWindow(
            this, [self] { return self ? self->JournalThisRun() : std::vector<JournalRecord>(); },
            [self] {
                // Undo is a drive command: offered only while the main window's are.
                if (!self || !self->driveCommandsOn_ || !ProgramLink().MSComm1.PortOpen())
                    return QString();
                return ProgramLink().MSComm1.DeviceName();
            });
        changes_->undoRequested = [this](const JournalRecord& record) { UndoChange(record); };
        changes_->reportWritten = analysis->reportWritten;
    }
    // Tells the window where the journal is kept or why it is off. ShowPanel4 skips that part
    // while changes_ is null, so a new window has not heard it yet.
    ShowPanel4();
    changes_->Refresh();
    changes_->show();
    changes_->raise();
    changes_->activateWindow();
}

void MDIForm1::UndoChange(const JournalRecord& record) {
    // Refused as File > Open is while a tool window is open.
    if (RefuseWhileToolWindowOpen(kCloseWindowsFirst)) return;
    // A record without a register or without an earlier value has nothing that could be written
    // back.
    if (!ProgramLink().MSComm1.PortOpen() || !record.reg || !record.before) return;
    // Register and value are copied out because the write may have to wait for the link, and the
    // record is only a reference that may be gone by then.
    const uint16_t reg = *record.reg;
    const float value = float(*record.before);
    WhenLinkFree(ProgramLink(), this, [reg, value] {
        // A file command may have started during the wait. The undo is then dropped, not queued
        // behind it.
        if (FileCommandRunning()) return;
        // Counts as a file command while it writes, so an Exit asked for meanwhile waits for its
        // end, and the drive commands are off for the same time.
        BeginFileCommand();
        EnableDriveCommands(kFalse);
        {
            // The inner braces end this object's life right after the write, before other commands
            // are enabled again.
            const WriteSource source(kUndoSource);
            CheckedWrite(ProgramLink(), kDriveAddress, reg, value);
        }
        // The port is asked again because it may have closed during the write, and then the
        // commands stay off.
        EnableDriveCommands(ProgramLink().MSComm1.PortOpen() ? kTrue : kFalse);
        // Comes last, since an Exit waiting in WhenNoFileCommand may be told here and should find
        // the undo finished.
        EndFileCommand();
    });
}
