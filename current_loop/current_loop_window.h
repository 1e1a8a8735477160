#pragma once
// Form1, "Current Loop Tuning ": reads and sets the two gains of the drive's current loop and runs
// the current step test, whose response the plot Picture1 shows and the DataSource timer redraws.
#include <QWidget>
#include <array>
#include <cstdint>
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
    void RunStepTest();
    void Form_Unload();
    void CloseWindow();
    void KeepStepTest();
    bool Minimised() const;

    // Held by Load, an Enter and Start while they talk to the drive: a close meanwhile is carried
    // out when they end.
    ActionGate gate_{this, ActionGate::WhileBusy::DeferClose};
    std::optional<TraceRecord> lastTrace_;
};

// Drive > Current Loop: shows the current loop tuning window, loading it first if needed.
void ShowCurrentLoopWindow();
// The window while it is loaded.
Form1* CurrentLoopWindow();
