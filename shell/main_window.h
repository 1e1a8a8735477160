#pragma once
// MDIForm1: the one top-level window. It holds every other window as a child, owns the status
// bar and the toolbar, and carries the menus from which everything is reached.
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/journal.h"

class AnalysisMenu;
class ChangesWindow;
class QAction;
class MainWindowLinkReporter;
class QLabel;
class QMdiArea;
class QTimer;

class MDIForm1 : public QMainWindow {
    Q_OBJECT

  public:
    MDIForm1();
    ~MDIForm1() override;

    QMdiArea* ClientArea() const { return mdiArea_; }

    // Menu items by name, and toolbar buttons 1..6.
    QAction* nmuFileOpen;
    QAction* mnuSave;
    QAction* mnuSaveAs;
    QAction* exit;
    QAction* mnuConnect;
    QAction* I_test;
    QAction* P_test;
    QAction* mnuDownloadToDrive;
    QAction* mnuReset;
    QAction* Scope;
    QAction* ErrCheck;
    QAction* productInfo;
    QAction* model;
    std::array<QAction*, 7> Toolbar1{};      // index 1..6
    std::array<QLabel*, 10> StatusPanels{};  // index 1..9
    AnalysisMenu* analysis = nullptr;        // the menu after Tool, before Help
    QAction* mnuChanges = nullptr;           // Analysis > Changes...
    QAction* mnuKeepJournal = nullptr;       // Analysis > Keep Change Journal, a check item

    void SetStatusPanelText(const QString& text);
    // An Exit waits for running actions to end.
    bool ExitPending() const { return exitPending_; }

    // Menu and toolbar actions.
    void ShowConnectDialog();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    void DownloadToDrive();
    void ResetDrive();
    void ShowHelpContents();
    void ShowAboutBox();
    void ToolbarClick(int index);
    // The change journal: this run's records (oldest first), the Changes window, and Undo, a
    // drive command that writes a record's value before back and stores nothing.
    std::vector<JournalRecord> JournalThisRun() const;
    const JournalWriter& Journal() const { return *journal_; }
    void ShowChanges();
    ChangesWindow* Changes() const;
    void UndoChange(const JournalRecord& record);
    void KeepJournal(bool on);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildToolbar();
    void BuildStatusBar();
    void UpdateClock();
    // What EnableDriveCommands does while this window exists.
    void SetDriveCommandsEnabled(int16_t enable);
    bool RefuseWhileToolWindowOpen(const char* message);
    bool AnyChildOpen() const;
    bool AnyChildRefusesClose() const;

    QMdiArea* mdiArea_;
    QTimer* clock_;
    // An Exit that only waits for running actions to end is carried out after them: each of those
    // ends (the link freed, the file command over, a child window gone) tries it again.
    bool exitPending_ = false;
    void WaitToExit();
    void RetryExit();
    std::unique_ptr<MainWindowLinkReporter> linkReporter_;

    void StartJournal();
    void ShowPanel4();
    std::unique_ptr<JournalWriter> journal_;
    // The records of writers this run replaced (the journal switched on again).
    std::vector<JournalRecord> earlierRecords_;
    QString journalOff_;  // "Journal off: ..." for the rest of the run; empty while it works
    QString panel4Text_;  // what the exports last said there
    ChangesWindow* changes_ = nullptr;
    bool driveCommandsOn_ = false;
};

// The setting that keeps the change journal off (Analysis > Keep Change Journal unchecked).
inline constexpr const char* kJournalOffSetting = "ChangeJournalOff";
// servolyn --no-journal: off for this run whatever the setting says.
void SwitchOffJournalForThisRun();

inline constexpr const char* kCloseWindowsFirst = "Please close all the Windows first";
inline constexpr const char* kCloseWindowsInterface = "Please close all the Windows interface";
