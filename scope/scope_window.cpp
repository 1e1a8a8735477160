/*
 * Runs the scope window: loads the drive's settings, starts and stops captures, and turns mouse
 * and check box input into redraws. Loading and starting wait for a free link and then hold gate_,
 * so that other actions queue behind them. A Start passes through startPending_ and StartCapturing
 * to Timer1; a Stop cancels StopRequested and withdraws a Start still waiting. Zoom and channel
 * clicks settle ScopeLevel and the labels first and then call Redraw, which scales the traces for
 * that level. A link failure ends in gate_.CloseNow.
 */
#include "scope/scope_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "analysis/kept_runs.h"
#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/area_picture.h"
#include "platform/child_window.h"
#include "platform/picture_frame.h"
#include "scope/scope_link.h"
#include "scope/scope_plot.h"
#include "scope/scope_redraw.h"
#include "scope/scope_zoom.h"
#include "scope/trace_capture.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"
#include "shell/shared_state.h"

namespace {
// Becomes null by itself when the form is deleted on close, so the next ShowScopeWindow builds a
// new one.
QPointer<Form5> scopeWindow;

const QString kStart = QStringLiteral("Start");
const QString kStop = QStringLiteral("Stop");

constexpr int kTraceTimeAtLoad = 12;  // "2000ms"
}  // namespace

Form5* ScopeWindow() { return scopeWindow.data(); }

void ShowScopeWindow() {
    if (Form5* open = ScopeWindow()) {
        BringChildWindowToFront(open);
        return;
    }
    // The form is recorded before Load runs, so a second call in the meantime finds it and brings
    // it to the front instead of creating another.
    auto* form = new Form5();
    scopeWindow = form;
    QMdiSubWindow* frame = OpenToolWindow(form);
    if (frame && frame->mdiArea()) frame->mdiArea()->setActiveSubWindow(frame);
    form->Load();
}

Form5::Form5() {
    setAttribute(Qt::WA_DeleteOnClose);
    // Never while an exchange of this window or of another is under way.
    gate_.RefuseCloseWhen([] { return ProgramLink().LinkIdle == kFalse; });
    BuildLayout();
    connect(Command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    for (int i = 1; i <= 3; ++i)
        connect(Check1[size_t(i)], &QCheckBox::clicked, this, [this, i] { Check1Click(i); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Tick(); });
    connect(err, &QTimer::timeout, this, [this] { ErrTick(); });
    Picture1->MouseDown = [this](int b, float x, float y) { Picture1MouseDown(b, x, y); };
    Picture1->MouseMove = [this](int b, float x, float y) { Picture1MouseMove(b, x, y); };
    Picture1->MouseUp = [this](int b, float x, float y) { Picture1MouseUp(b, x, y); };
}

Form5::~Form5() = default;

// Resets the run state before any exchange. LinkIdle goes false at once, not only in
// LoadFromDrive, so that the close refusal set in the constructor already holds while the load
// waits for its turn on the link.
void Form5::Load() {
    Stopped = kFalse;
    HasTrace = kFalse;
    ScopeLevel = 0;
    StopRequested.Reset();
    ProgramLink().LinkIdle = kFalse;
    SizeScopeBuffers(Trace);
    MoveChildWindow(this, 0, 0);
    Shared().ToolWindowOpen = kTrue;
    Combo1->clear();
    for (const TraceTimeItem& item : kTraceTimes)
        Combo1->addItem(QString::fromLatin1(item.text), item.value);
    Combo1->setCurrentIndex(kTraceTimeAtLoad);
    ShowAxisTexts(InitialScopeAxisTexts());
    // Closing stays refused (LinkIdle false) until the drive has answered, or the failed load's
    // close is due.
    WhenLinkFree(ProgramLink(), this, [this] { LoadFromDrive(); });
}

// Needs two exchanges to succeed in order: reading the encoder resolution, then writing the
// channel selection. Only then does LinkIdle become true, which lets the window be closed again.
void Form5::LoadFromDrive() {
    ActionGate::Hold hold(gate_);
    ProgramLink().LinkIdle = kFalse;
    bool loaded = false;
    if (const auto resolution = Exchange(ProgramLink(), kReadRegisters, Reg::EncoderResolution, 1,
                                         kWindowAttempts, kScopeExchange)) {
        // Kept in the shared settings, from which KeepCapture copies it into each trace record.
        TraceSettings().EncoderResolution = float(resolution->Word());
        if (Exchange(ProgramLink(), kWriteRegister, Reg::TraceChannelSelect,
                     float(TraceChannelMaskValue), kWindowAttempts, kScopeExchange)) {
            ProgramLink().LinkIdle = kTrue;
            loaded = true;
        } else {
            ShowCommunicationError();
        }
    }
    if (!loaded) {
        // LinkIdle stays false, so the window stays until err closes it.
        StopRequested.Cancel();
        err->start();
    }
}

// Acts on StopRequested: still cancelled after a failed load, the window is closed; cleared
// meanwhile by StartCapturing, capturing goes on through Timer1.
void Form5::ErrTick() {
    // Stopped first: the message waits for the user, and err must not fire again meanwhile.
    err->stop();
    if (!StopRequested.Cancelled()) {
        Timer1->start();
        return;
    }
    // While the message waits, nothing of this window may start or close it; then the failed
    // load closes the window, and a Start asked meanwhile never reaches the drive.
    ActionGate::Hold hold(gate_);
    ShowCommunicationError();
    // Released before closing, because the refusal condition from the constructor holds as long as
    // LinkIdle is false.
    ProgramLink().LinkIdle = kTrue;
    gate_.CloseNow();
}

// The caption is more than a label: Command1Click reads it to tell a Start from a Stop, so the
// text must change together with the enabled states. Trace time and channels are locked while
// running.
void Form5::SetRunningControls(bool running) {
    Command1->setText(running ? kStop : kStart);
    Command1->setAccessibleName(Command1->text());
    for (int i = 1; i <= 3; ++i) Check1[size_t(i)]->setEnabled(!running);
    Combo1->setEnabled(!running);
    Label2->setEnabled(!running);
}

// Switches the controls at once and leaves the drive's part for later, so the button answers even
// while a capture or another exchange is under way.
void Form5::Command1Click() {
    if (Command1->text() == kStart) {
        SetRunningControls(true);
        Stopped = kFalse;
        // The drive is asked once the link is free and any capture still finishing has ended.
        startPending_ = true;
        gate_.WhenIdle([this] { BeginPendingStart(); });
    } else {
        SetRunningControls(false);
        // Cancelling ends a running capture at its next stop check, stopping the timer prevents
        // another tick, and clearing startPending_ makes a Start still queued return without
        // touching the drive.
        StopRequested.Cancel();
        Timer1->stop();
        Stopped = kTrue;
        startPending_ = false;
        // The capture shown once stopped is kept (a capture still running finishes first).
        gate_.WhenIdle([this] {
            if (lastTrace_) KeepShownCapture(RunWindow::Scope);
        });
    }
}

// Waits for the link and the gate, and tests startPending_ again after each wait, since a Stop may
// have come in between. If the gate is taken once the link is free, the whole sequence is queued
// again.
void Form5::BeginPendingStart() {
    if (!startPending_) return;
    WhenLinkFree(ProgramLink(), this, [this] {
        if (!startPending_) return;
        // A load or capture that took the window meanwhile ends first.
        if (gate_.Busy()) {
            gate_.WhenIdle([this] { BeginPendingStart(); });
            return;
        }
        // Cleared before starting, so that Start, Stop and Start in quick succession, which queue
        // two callbacks, lead to one start: the second callback finds the flag false.
        startPending_ = false;
        StartCapturing();
    });
}

void Form5::StartCapturing() {
    ActionGate::Hold hold(gate_);
    // An earlier Stop leaves the flag cancelled. It is cleared before the exchange and not after
    // it, so that a Stop pressed during the exchange is not lost.
    StopRequested.Reset();
    float& traceTime = TraceSettings().TraceTime;
    traceTime = Combo1->currentData().toFloat();
    // A tenth of traceTime * 100, in ms: a setting of 4 gives 400 ms and a tick of 40 ms.
    // ZoomTimeAxis divides by this tick at the first zoom, so it must not be 0.
    Trace.ScopeLevels[0].TimeTick = traceTime * 100 / 10;
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::TraceTime, traceTime, kWindowAttempts,
                  kScopeExchangeThenWait)) {
        GiveUp();
        return;
    }
    // Started even when Stop came during these waits: the first tick arms a trace and ends at its
    // stop check, which turns the timer off again.
    Timer1->start();
}

// The timer is stopped before the failure is reported, so that no further capture begins on a link
// that has just failed.
void Form5::GiveUp() {
    Timer1->stop();
    ReportLinkFailure(this, false);
    // The failure ends the window, although the failed action still holds its gate.
    gate_.CloseNow();
}

// Changes what is shown, not what is captured. LabelScopeAxes goes first because it returns to
// level 0, which Redraw then uses; a click on a channel therefore also leaves any zoom.
void Form5::Check1Click(int index) {
    const int16_t shown = Check1[size_t(index)]->isChecked() ? kTrue : kFalse;
    switch (index) {
        case 1:
            Trace.TraceMeasuredCurrent = shown;
            break;
        case 2:
            Trace.TraceMeasuredVelocity = shown;
            break;
        case 3:
            Trace.TraceFollowingError = shown;
            break;
        default:
            break;
    }
    LabelScopeAxes();
    Redraw();
}

// Fills eleven labels per axis, the ends of ten divisions. Each label is resized to its new text,
// and the accessible name follows the text so that the two never differ.
void Form5::ShowAxisTexts(const ScopeAxisTexts& texts) {
    for (size_t i = 0; i <= 10; ++i) {
        const std::pair<QLabel*, const QString*> labels[] = {{Label3[i], &texts.current[i]},
                                                             {Label4[i], &texts.time[i]},
                                                             {Label5[i], &texts.position[i]},
                                                             {Label6[i], &texts.velocity[i]}};
        for (const auto& [label, text] : labels) {
            label->setText(*text);
            label->setAccessibleName(*text);
            label->adjustSize();
        }
    }
}

// Sets the labels, level and view table but paints nothing; the caller has to follow with Redraw.
void Form5::LabelScopeAxes() {
    const ScopeView& full = Trace.ScopeLevels[0];
    ShowAxisTexts(LevelZeroAxisTexts(full.CurrentSpan, full.VelocitySpan, full.ErrorSpan,
                                     TraceSettings().TraceTime));
    ScopeLevel = 0;
    ResetScopeView(Trace.ScopeLevels);
}

// Scales the live traces from the current level's factors before painting, because RedrawScope
// draws them unscaled. The cursors come last, since RedrawScope clears the surface.
void Form5::Redraw() {
    if (HasTrace) {
        const ScopeView& view = Trace.ScopeLevels[size_t(ScopeLevel)];
        ScaleScopeTraces(Trace, view.CurrentFactor, view.VelocityFactor, view.ErrorFactor);
    }
    RedrawScope(*Picture1, Trace, HasTrace != kFalse, ScopeLevel,
                reference_ ? &*reference_ : nullptr, overlayRuns_);
    if (HasTrace && CursorsOn()) DrawCursors();
}

// Cursor positions are kept in samples, not pixels, so a cursor stays on its sample when the view
// changes. Each line spans the full height of the current scale.
void Form5::DrawCursors() {
    const UserScale s = Picture1->Scale();
    if (cursors_.a)
        Picture1->DrawLine(QPointF(*cursors_.a, s.top), QPointF(*cursors_.a, s.top + s.height),
                           QColor(0xFF, 0xFF, 0x00));
    if (cursors_.b)
        Picture1->DrawLine(QPointF(*cursors_.b, s.top), QPointF(*cursors_.b, s.top + s.height),
                           QColor(0x00, 0xFF, 0xFF));
}

// Builds the record from the unscaled buffers and the settings in force, so zooming does not alter
// it. lastTrace_ is set before the listeners are told, as they may read it through LastTrace.
void Form5::KeepCapture() {
    const SharedTraceSettings& shared = TraceSettings();
    lastTrace_ =
        ScopeTraceRecord(Trace.FollowingErrorRaw, Trace.VelocityRaw, Trace.CurrentRaw,
                         size_t(kTraceSamples), shared.TraceTime, shared.EncoderResolution);
    OfferShownCapture(MakeRun(RunWindow::Scope, SettingsOf(*lastTrace_), *lastTrace_));
    NotifyTraceChanged(this);
}

QImage Form5::PlotPicture(const PictureRequest& request) const {
    return FramePicture(PictureParts(request), request.scale);
}

FramedPlot Form5::PictureParts(const PictureRequest& request) const {
    const int scale = std::max(1, request.scale);
    FramedPlot parts;
    // The plot alone: the picture's own axes take the place of the labels around it.
    parts.plot = PictureOfArea(Frame2, Picture1->geometry(), scale);
    if (HasTrace) {
        const UserScale s = Picture1->Scale();
        // Half of TraceTime is the time between samples: a setting of 4 gives 2 ms, so samples 0
        // to 100 are labelled 0 to 200 ms.
        const double sampleMs = TraceSettings().TraceTime * 0.5;
        parts.across = {{"samples", s.left, s.left + s.width},
                        {"ms", s.left * sampleMs, (s.left + s.width) * sampleMs}};
        const ScopeView& view = Trace.ScopeLevels[size_t(ScopeLevel)];
        const double bottom = s.top + s.height, top = s.top;
        // Divides the plot's edges by a channel's factor to get back physical values: a top edge
        // of 1000 with a factor of 0.5 reads 2000. A factor of 0 would divide by zero, so that
        // channel gets no axis.
        const auto axis = [&](const char* unit, double perUnit, unsigned rgb) {
            if (perUnit != 0)
                parts.up.push_back({unit, bottom / perUnit, top / perUnit, QColor(QRgb(rgb))});
        };
        // Current in amperes, as the scope's own labels give it.
        if (Trace.TraceMeasuredCurrent) axis("A", double(view.CurrentFactor) * 1000, kCurrentColor);
        if (Trace.TraceMeasuredVelocity) axis("r/min", view.VelocityFactor, kVelocityColor);
        if (Trace.TraceFollowingError) axis("pulses", view.ErrorFactor, kFollowingErrorColor);
        const std::pair<int16_t, PictureLegendEntry> traces[] = {
            {Trace.TraceFollowingError,
             {"following error (pulses)", QColor(QRgb(kFollowingErrorColor))}},
            {Trace.TraceMeasuredVelocity, {"velocity (r/min)", QColor(QRgb(kVelocityColor))}},
            {Trace.TraceMeasuredCurrent, {"current (A)", QColor(QRgb(kCurrentColor))}}};
        for (const auto& [shown, entry] : traces)
            if (shown) parts.legend.push_back(entry);
        if (reference_)
            parts.legend.push_back({"reference (darker)", QColor(QRgb(kCurrentColor)).darker(250)});
    }
    // Uses the same index and palette call as RedrawScope, so each name gets the colour of its
    // run.
    for (size_t i = 0; i < overlays_.size(); ++i)
        parts.legend.push_back({overlays_[i].name, OverlayColour(int(i), true)});
    parts.caption = PictureCaption(windowTitle(), lastTrace_ ? lastTrace_->port : QString(),
                                   TakenOrNow(lastTrace_));
    return parts;
}

// Converts each overlay once, here, rather than at every redraw. overlayRuns_ must keep the order
// and length of overlays_, because the position in the list chooses the colour in both plot and
// legend.
void Form5::SetOverlays(std::vector<TraceOverlay> overlays) {
    overlays_ = std::move(overlays);
    overlayRuns_.clear();
    for (const TraceOverlay& overlay : overlays_)
        overlayRuns_.push_back(
            {ChannelValuesIn(overlay.trace, ChannelRole::FollowingError, "pulses"),
             ChannelValuesIn(overlay.trace, ChannelRole::Velocity, "r/min"),
             ChannelValuesIn(overlay.trace, ChannelRole::Current, "mA")});
    Redraw();
}

// Copies the samples, so later captures leave the reference unchanged. Asking to keep one without
// a trace clears the reference, just as `keep` false does.
void Form5::SetReference(bool keep) {
    if (keep && HasTrace) {
        const auto shown = [](const std::vector<float>& raw) {
            // The smaller of the two counts is copied, so a buffer shorter than kTraceSamples is
            // not read past its end.
            return std::vector<float>(raw.begin(),
                                      raw.begin() + std::min<ptrdiff_t>(kTraceSamples, raw.size()));
        };
        reference_ = ScopeReference{shown(Trace.FollowingErrorRaw), shown(Trace.VelocityRaw),
                                    shown(Trace.CurrentRaw)};
    } else {
        reference_.reset();
    }
    Redraw();
    NotifyTraceChanged(this);
}

// Places a cursor, A or with Shift B, or begins a zoom drag. Cursors can also be set while the
// scope runs; a drag cannot begin then.
void Form5::Picture1MouseDown(int buttons, float x, float y) {
    if (buttons == kLeftButton && CursorsOn()) {
        // Cursors take the left button from the zoom while they are on.
        if (!HasTrace) return;
        (Picture1->PressModifiers() & Qt::ShiftModifier ? cursors_.b : cursors_.a) = x;
        Redraw();
        NotifyTraceChanged(this);
        return;
    }
    // Zooming needs a stopped scope; without a trace the release only relabels the full view.
    if (buttons != kLeftButton || !Stopped || ScopeLevel >= kScopeLevelCount) return;
    DragStartX = x;
    DragStartY = y;
    dragging_ = true;
}

// Only moves the outline. The end point is not limited to the view here; ReleaseScopeDrag clamps
// it on release.
void Form5::Picture1MouseMove(int buttons, float x, float y) {
    if (buttons != kLeftButton || !Stopped || !dragging_) return;
    DragEndX = x;
    DragEndY = y;
    Picture1->MoveRectangle({QLineF(DragStartX, DragStartY, DragEndX, DragStartY),
                             QLineF(DragEndX, DragEndY, DragStartX, DragEndY),
                             QLineF(DragStartX, DragStartY, DragStartX, DragEndY),
                             QLineF(DragEndX, DragStartY, DragEndX, DragEndY)});
}

// Ends a drag that Picture1MouseDown accepted; dragging_ keeps out releases whose press went to a
// cursor or was refused. The new level must be known before the labels are chosen, and Redraw
// comes last.
void Form5::Picture1MouseUp(int buttons, float x, float y) {
    if (buttons != kLeftButton || !Stopped || !dragging_) return;
    dragging_ = false;
    // With no trace there is nothing to zoom into: a click or a drag shows the full view's
    // labels for the spans there are, as a check box click does.
    if (HasTrace)
        ScopeLevel = int16_t(
            ReleaseScopeDrag(Trace, ScopeLevel, DragStartX, DragStartY, x, y, DragEndX, DragEndY));
    const float traceTime = TraceSettings().TraceTime;
    if (ScopeLevel == 0) {
        const ScopeView& full = Trace.ScopeLevels[0];
        ShowAxisTexts(
            LevelZeroAxisTexts(full.CurrentSpan, full.VelocitySpan, full.ErrorSpan, traceTime));
    } else {
        ShowAxisTexts(
            ZoomedAxisTexts(Trace.ScopeLevels[size_t(ScopeLevel)], ScopeLevel, traceTime));
    }
    Redraw();
}

// Once closing is allowed, both timers are stopped and a waiting Start is withdrawn, so that
// nothing begins on a form about to be deleted.
void Form5::closeEvent(QCloseEvent* event) {
    if (!gate_.MayClose(event)) return;
    Timer1->stop();
    err->stop();
    startPending_ = false;
    Shared().ToolWindowOpen = kFalse;
    event->accept();
}
