#pragma once
// Form3, "Position Loop Tuning": the position loop's parameters and signal settings, a test run
// from the drive's internal pulser whose traces (following error, velocity, current) are plotted
// on one surface with a scale per group, and the pointer readout and zoom of that plot.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "analysis/trace_source.h"
#include "platform/action_gate.h"
#include "platform/cancel_token.h"
#include "platform/close_refusal.h"
#include "platform/picture_frame.h"
#include "position_loop/plot_scales.h"
#include "position_loop/position_tuner.h"
#include "position_loop/pulser_trace.h"

enum class CaptureOutcome;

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

class Form3 : public QWidget, public CloseRefusal, public TraceSource {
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
    PulserTraceState Trace;  // this window's own trace, spans and channel flags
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
    bool Busy() const { return gate_.Busy(); }
    // A tune does not refuse a close: the close waits for it to stop and restore (closeEvent).
    bool RefusesClose() const override { return !tuning_ && gate_.RefusesClose(); }

    // The Analysis menu's view of the plot: the last capture in pulses, r/min and mA, a
    // reference drawn dimmed behind the live traces, and cursors A and B.
    const TraceRecord* LastTrace() const override { return lastTrace_ ? &*lastTrace_ : nullptr; }
    QImage PlotPicture(const PictureRequest& request) const override;
    // What the picture is made of: the plot as drawn for it, its axes, legend and caption.
    FramedPlot PictureParts(const PictureRequest& request) const;
    void SetReference(bool keep) override;
    bool HasReference() const override { return reference_.has_value(); }
    void SetOverlays(std::vector<TraceOverlay> overlays) override;
    const std::vector<TraceOverlay>& Overlays() const override { return overlays_; }
    QString FileNamePrefix() const override { return QStringLiteral("position"); }
    bool TakesCursors() const override { return true; }
    CursorPair Cursors() const override { return cursors_; }
    void RefreshPlot() override { RedrawPositionPlot(); }

    // What Analysis > Tune... needs of the window (position_tune_hooks.cpp). The gains in force
    // as last read or sent; the pulser boxes in the drive's units, or what is wrong with them;
    // the trace time of the list.
    PositionGains GainsInForce() const;
    std::optional<PulserMotion> PulserMotionOfBoxes(QString* problem) const;
    int TraceTimeOfList() const;
    // Whether a tune may start now: the window is loaded and idle, no pulser run, and no other
    // window holds the link.
    bool MayTune() const;
    // Runs `tune` as an action of the window: its controls disabled and the link marked busy; a
    // close meanwhile waits until `tune` returns, having stopped the pulser and restored the
    // gains, and then goes ahead. False when the tune could not start (MayTune).
    bool RunTune(const std::function<void()>& tune);
    bool Tuning() const { return tuning_; }
    // A close was asked for during the tune: the tune must stop.
    bool CloseRequested() const { return closeAfterTune_ || gate_.Closing(); }
    // One pulser run of the tune on the plot, as the window's last trace and among its kept runs.
    void ShowTuneRun(const PositionTuneRun& run, int traceTime);
    // The tuned gains into the boxes and to the drive, by the exchanges of typing each and Enter.
    void ApplyGains(const PositionGains& gains);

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
    bool StopCheck();
    bool WriteOrReport(uint16_t reg, float value);
    // The run's link failure; a run whose port has been closed ends as after Stop.
    void ReportRunFailure();
    bool SyncParameters();
    bool SendPulserSettings();
    bool Reject(int box, const char* resetText, const char* message);
    // Start arms the trace among its writes; a tick's capture arms it. Only Start's capture has
    // stop checks.
    enum class CaptureOf { Start, Tick };
    CaptureOutcome Capture(CaptureOf of);
    void SetRunCaptions(const char* caption);
    void SetPulserBoxesEnabled(bool enabled);

    // Parameter writes.
    void WriteParameter(uint16_t reg, float value);
    void WriteSignalSettings();

    // Closes are refused while a handler of this window waits, and while a run (or another
    // window) holds the link: LinkIdle false. A Start or an option chosen during the load, and a
    // Start pressed while a run winds down, go ahead once the window is idle.
    ActionGate gate_{this, ActionGate::WhileBusy::RefuseClose};
    // Stop as the running Start sees it at its stop checks.
    CancelToken stop_;
    // How far Load has read the drive's settings: an option chosen while it reads them is written
    // once they are known, and dropped when the load fails.
    enum class DriveSettings { NotRead, Reading, Read };
    DriveSettings settings_ = DriveSettings::NotRead;

    void KeepCapture();
    // A kept run (the reference or an overlay) behind the live traces, its channels in
    // `colours` (by the plot's channel order) on today's scales of their groups.
    void DrawKeptRun(const TraceRecord& run, int level, const QColor (&colours)[3]);
    void DrawCursors(int level);
    std::optional<TraceRecord> lastTrace_;
    std::optional<TraceRecord> reference_;
    std::vector<TraceOverlay> overlays_;
    CursorPair cursors_;
    bool tuning_ = false;
    bool closeAfterTune_ = false;
};

// Drive > Position Loop: shows the position loop tuning window, loading it first if needed.
void ShowPositionLoopWindow();
// The window while it is open (tests).
Form3* PositionLoopWindow();
