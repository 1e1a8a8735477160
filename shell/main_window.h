#pragma once
// MDIForm1: the one top-level window. It holds every other window as a child, owns the status
// bar and the toolbar, and carries the menus from which everything is reached.
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>

class AnalysisMenu;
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
};

inline constexpr const char* kCloseWindowsFirst = "Please close all the Windows first";
inline constexpr const char* kCloseWindowsInterface = "Please close all the Windows interface";
