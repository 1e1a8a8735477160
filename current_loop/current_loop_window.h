#pragma once
// Form1, "Current Loop Tuning ": reads and sets the two gains of the drive's current loop and runs
// the current step test, whose response the plot Picture1 shows and the DataSource timer redraws.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "analysis/trace_source.h"
#include "current_loop/current_loop_math.h"
#include "platform/action_gate.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class StepPlot;
struct TuneRun;

class Form1 : public QWidget, public TraceSource {
    Q_OBJECT

  public:
    Form1();

    StepPlot* Picture1;
    std::array<QLabel*, 3> Label1{};
    std::array<QLineEdit*, 3> Text1{};  // Kp, Ki, step amplitude in amperes
    QPushButton* Command1;              // Start
    QTimer* DataSource;                 // redraws the plot every 100 ms after the first test

    float CurrentKp = 0;
    float CurrentKi = 0;
    float StepAmps = 0;
    float StepCounts = 0;
    std::array<float, kStepSamples> StepResponse{};
    float HalfRange = 0;

    // Handlers.
    void Form_Load();
    // A key in box `index`; true when the key is taken here and must not reach the box.
    bool Text1_KeyPress(int index, QKeyEvent* event);
    void Command1_Click();
    void DataSource_Timer();

    // True while one of this window's actions is running (a close waits for it to end), and
    // while the window unloads.
    bool Busy() const { return gate_.Busy() || gate_.Closing(); }

    // What Analysis > Tune... needs of the window. The gains in force (as last read or sent) and
    // the step amplitude of its box, clamped as Start clamps it.
    int GainKpInForce() const { return int(CurrentKp); }
    int GainKiInForce() const { return int(CurrentKi); }
    float StepAmpsOfBox() const;
    void SetStepAmps(float amps);
    // Whether a tune may start now: the window is loaded and idle, and no other window holds the
    // link (a scope capture or a pulser run keeps it from one exchange to the next).
    bool MayTune() const;
    // Runs `tune` as an action of the window: its controls disabled and the link marked busy; a
    // close meanwhile is deferred until `tune` returns, having stopped and restored. False when
    // the tune could not start (MayTune).
    bool RunTune(const std::function<void()>& tune);
    bool Tuning() const { return tuning_; }
    // A close was asked for during the tune: the tune must stop.
    bool CloseRequested() const { return gate_.ClosePending() || gate_.Closing(); }
    // One step test of the tune on the plot and as the window's last trace.
    void ShowTuneStep(const TuneRun& run, float amps);
    // The tuned gains into the boxes and to the drive, by the exchanges of typing each and Enter.
    void ApplyGains(int kp, int ki);
    // A kept run's gains into the boxes and to the drive, as Start writes them (a Ki of 0 stays
    // 0), each with an Enter's exchange; only while MayApplyGains: the gains are loaded and no
    // action of the window runs.
    bool MayApplyGains() const;
    void ApplyRunGains(float kp, float ki);

    // The Analysis menu's view of the plot: the last step test in amperes per sample, and a
    // reference the timer's next redraw puts behind it.
    const TraceRecord* LastTrace() const override { return lastTrace_ ? &*lastTrace_ : nullptr; }
    QImage PlotPicture(int scale) const override;
    void SetReference(bool keep) override;
    bool HasReference() const override;
    QString FileNamePrefix() const override { return QStringLiteral("step"); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void LoadGains();
    void CommitGain(int index, float value);
    void EnterGain(int index);
    void SetControlsEnabled(bool on);
    void RunStepTest();
    void Form_Unload();
    void CloseWindow();
    void KeepStepTest(float kp, float ki, float amps);
    bool Minimised() const;

    // Held by Load, an Enter and Start while they talk to the drive: a close meanwhile is carried
    // out when they end.
    ActionGate gate_{this, ActionGate::WhileBusy::DeferClose};
    std::optional<TraceRecord> lastTrace_;
    bool tuning_ = false;
    // The gains this window last wrote to the drive, which a step test runs with.
    float writtenKp_ = 0;
    float writtenKi_ = 0;
};

// Drive > Current Loop: shows the current loop tuning window, loading it first if needed.
void ShowCurrentLoopWindow();
// The window while it is loaded.
Form1* CurrentLoopWindow();
