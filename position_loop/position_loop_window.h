#pragma once
// Form3, "Position Loop Tuning": the position loop's parameters and signal settings, a test run
// from the drive's internal pulser whose traces (following error, velocity, current) are plotted
// on one surface with a scale per group, and the pointer readout and zoom of that plot.
#include <QWidget>
#include <array>
#include <cstdint>

#include "platform/close_refusal.h"
#include "position_loop/plot_scales.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTimer;
class PlotSurface;

class Form3 : public QWidget, public CloseRefusal {
  public:
    Form3();
    ~Form3() override;

    // Controls, by their index; entries without a control stay null.
    std::array<QLabel*, 10> StatusBar1{};  // panels 1..9
    PlotSurface* Picture1 = nullptr;
    QWidget* SSTab1 = nullptr;
    QTabBar* SSTab1Tabs = nullptr;
    std::array<QWidget*, 4> SSTab1Pages{};
    std::array<QLabel*, 14> Label1{};
    std::array<QLineEdit*, 14> Text1{};
    std::array<QPushButton*, 3> Command1{};
    std::array<QCheckBox*, 9> Check1{};
    QLabel* Label2 = nullptr;
    QComboBox* Combo1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<QGroupBox*, 2> Frame2{};
    std::array<QRadioButton*, 6> Option1{};
    QTimer* DataSource = nullptr;

    // Window state.
    int16_t PlotActive = 0;
    int32_t CycleEstimate = 0;
    int64_t LastCaptureTime = 0;
    PositionPlotView View;
    DragRectangle Drag;

    // Event handlers, callable directly (tests call the timer's tick this way).
    void Load();
    void Text1_KeyEnter(int index);
    void Option1_GotFocus(int index);
    void Command1_Click(int index);
    void DataSource_Timer();
    void Check1_Click(int index);
    void Picture1_MouseDown(int button, float x, float y);
    void Picture1_MouseMove(int button, float x, float y);
    void Picture1_MouseUp(int button, float x, float y);

    void StopPulser();
    void RedrawPositionPlot();

    // True while one of this window's own actions is inside a wait.
    bool Busy() const { return waitDepth_ > 0; }
    bool RefusesClose() const override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildStatusBar();
    void BuildTabs();
    void BuildParameterTab(QWidget* page);
    void BuildPulserTab(QWidget* page);
    void BuildScopeTab(QWidget* page);
    void BuildSignalTab(QWidget* page);
    void SetTabOrder();
    void KeepOptionTabStops();
    void ShowTab(int index);
    bool LoadFromDrive();

    // Test run.
    void Start(int pressed);
    void Stop();
    bool StopRequested(int pressed) const;
    bool StopCheck(int pressed);
    bool WriteOrReport(uint16_t reg, float value);
    bool SyncParameters(int pressed);
    bool SendPulserSettings(int pressed);
    bool Reject(int box, const char* resetText, const char* message);
    enum class CaptureOutcome { Done, Stopped, Failed };
    CaptureOutcome Capture(int pressed);
    void SetRunCaptions(const char* caption);
    void SetPulserBoxesEnabled(bool enabled);
    void FinishRunAction();

    // Parameter writes.
    void WriteParameter(uint16_t reg, float value);
    void WriteSignalSettings();

    int waitDepth_ = 0;          // own handlers inside a wait
    bool runBusy_ = false;       // a Start or a timer capture is under way
    bool startWaiting_ = false;  // a Start press waits for that to end
    int startWaitingButton_ = 0;
    int stopCount_ = 0;  // Stop presses so far; a Start notices a new one
    int runStopCount_ = 0;
    bool closing_ = false;
    bool loading_ = false;       // Load is filling the boxes
    int optionDuringLoad_ = -1;  // an option chosen meanwhile

    // Marks one of this window's handlers as inside a wait for as long as it lives.
    struct Waiting {
        explicit Waiting(Form3* form) : form_(form) { ++form_->waitDepth_; }
        ~Waiting() { --form_->waitDepth_; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        Form3* form_;
    };
};

// Drive > Position Loop: shows the position loop tuning window, loading it first if needed.
void ShowPositionLoopWindow();
// The window while it is open (tests).
Form3* PositionLoopWindow();
