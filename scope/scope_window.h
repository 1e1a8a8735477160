#pragma once
// Form5, the scope: captures trace after trace of measured current, measured velocity and
// following error while running, shows them on a plot with four labelled axes, and lets the
// user zoom into the last trace once stopped.
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "analysis/trace_source.h"
#include "platform/action_gate.h"
#include "platform/cancel_token.h"
#include "platform/close_refusal.h"
#include "platform/picture_frame.h"
#include "scope/scope_axes.h"
#include "scope/scope_redraw.h"
#include "scope/trace_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class ScopePlot;

class Form5 : public QWidget, public CloseRefusal, public TraceSource {
    Q_OBJECT

  public:
    Form5();
    ~Form5() override;

    // Controls, by their names and indices.
    QWidget* Frame1;
    QWidget* Frame2;
    std::array<QCheckBox*, 4> Check1{};  // 1 current, 2 velocity, 3 following error
    QLabel* Label2;
    QComboBox* Combo1;
    QPushButton* Command1;
    ScopePlot* Picture1;
    std::array<QLabel*, 11> Label3{};  // current axis, A
    std::array<QLabel*, 11> Label4{};  // time axis, ms
    std::array<QLabel*, 11> Label5{};  // position axis, pulses
    std::array<QLabel*, 11> Label6{};  // velocity axis, r/min
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QTimer* Timer1;  // one capture per tick while running
    QTimer* err;     // the deferred close after a failed load

    // Window state (16-bit booleans).
    int16_t Stopped = 0;
    // The window's one stop flag, by its described name: set by Stop and by a failed load, cleared
    // at load and by Start, asked at each stop check of a capture and by err.
    CancelToken StopRequested;
    int16_t HasTrace = 0;
    int16_t ScopeLevel = 0;
    ScopeTraceState Trace;  // this window's own trace, spans, view levels and channel flags
    float DragStartX = 0, DragStartY = 0, DragEndX = 0, DragEndY = 0;

    // Event handlers.
    void Load();
    void Command1Click();
    void Timer1Tick();
    void ErrTick();
    void Check1Click(int index);
    void Picture1MouseDown(int buttons, float x, float y);
    void Picture1MouseMove(int buttons, float x, float y);
    void Picture1MouseUp(int buttons, float x, float y);

    // The full view's labels, and back to level 0.
    void LabelScopeAxes();
    void Redraw();

    // True while one of the window's own handlers is inside a wait.
    bool Busy() const { return gate_.Busy(); }
    bool RefusesClose() const override { return gate_.RefusesClose(); }

    // The Analysis menu's view of the plot: the last trace in A, r/min and pulses, a reference
    // drawn dimmed behind the live traces, and cursors A and B.
    const TraceRecord* LastTrace() const override { return lastTrace_ ? &*lastTrace_ : nullptr; }
    QImage PlotPicture(const PictureRequest& request) const override;
    // What the picture is made of: the plot as drawn for it, its axes, legend and caption.
    FramedPlot PictureParts(const PictureRequest& request) const;
    void SetReference(bool keep) override;
    bool HasReference() const override { return reference_.has_value(); }
    void SetOverlays(std::vector<TraceOverlay> overlays) override;
    const std::vector<TraceOverlay>& Overlays() const override { return overlays_; }
    QString FileNamePrefix() const override { return QStringLiteral("scope"); }
    bool TakesCursors() const override { return true; }
    CursorPair Cursors() const override { return cursors_; }
    void RefreshPlot() override { Redraw(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();
    void LoadFromDrive();
    void BeginPendingStart();
    void StartCapturing();
    void SetRunningControls(bool running);
    bool StopCheck();
    void GiveUp();
    void ShowAxisTexts(const ScopeAxisTexts& texts);

    // Closes are refused while a handler waits and while an exchange is under way (LinkIdle
    // false); a failure closes the window itself.
    ActionGate gate_{this, ActionGate::WhileBusy::RefuseClose};
    // A Start the user asked for that has not yet reached the drive; Stop withdraws it.
    bool startPending_ = false;
    bool dragging_ = false;

    void KeepCapture();
    void DrawCursors();
    std::optional<TraceRecord> lastTrace_;
    std::optional<ScopeReference> reference_;
    std::vector<TraceOverlay> overlays_;
    std::vector<ScopeReference> overlayRuns_;  // the overlays in the scope's physical units
    CursorPair cursors_;
};

// The open scope window, if any.
Form5* ScopeWindow();

// Tool > Scope: shows the scope window, loading it first if needed.
void ShowScopeWindow();
