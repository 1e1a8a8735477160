#pragma once
// MDIForm1: the one top-level window. It holds every other window as a child, owns the status
// bar and the toolbar, and carries the menus from which everything is reached.
#include <QMainWindow>
#include <QPointer>
#include <QSizeF>
#include <array>
#include <cstdint>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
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

    void SetStatusPanelText(const QString& text);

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
    bool RefuseWhileToolWindowOpen(const char* message);
    bool AnyChildOpen() const;
    bool AnyChildRefusesClose() const;

    QMdiArea* mdiArea_;
    QTimer* clock_;
    // An Exit that only waits for running actions to end is carried out after them.
    QTimer* closeRetry_;
};

// The main window, while it exists.
MDIForm1* MainWindow();

// Enables (-1) or disables (0) every command that needs a connected drive.
void EnableDriveCommands(int16_t enable);

// A child window with a fixed border: title and close button, no minimise or maximise box.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

// Shows `form` as a fixed-size child window of the main window. `flags` are the child window's
// title bar hints. With `outerTwips` the window measures that much frame and title included, and
// the form gets what is left inside; without it the form's own size is kept. Returns the child
// window frame.
QMdiSubWindow* AddChildWindow(QWidget* form, Qt::WindowFlags flags, QSizeF outerTwips = {});
// Moves a child window to a position in 1/1440 inch within the main window's client area.
void MoveChildWindow(QWidget* form, double leftTwips, double topTwips);

inline constexpr const char* kProductTitle = "Vantorix Servolyn";
inline constexpr const char* kCloseWindowsFirst = "Please close all the Windows first";
inline constexpr const char* kCloseWindowsInterface = "Please close all the Windows interface";
