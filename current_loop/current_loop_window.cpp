#include "current_loop/current_loop_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "analysis/kept_runs.h"
#include "current_loop/current_tuner.h"
#include "current_loop/step_plot.h"
#include "current_loop/step_test.h"
#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_source.h"
#include "platform/area_picture.h"
#include "platform/child_window.h"
#include "platform/geometry.h"
#include "platform/numbers.h"
#include "platform/numeric_box.h"
#include "platform/picture_frame.h"
#include "shell/shared_state.h"
#include "shell/status.h"

namespace {
QPointer<Form1> window;

constexpr int kRedrawMs = 100;

QFont BoxFont() {
    QFont font("Arial");
    font.setPointSize(9);
    return font;
}
}  // namespace

Form1* CurrentLoopWindow() { return window; }

Form1::Form1() {
    setObjectName("Form1");
    setWindowTitle("Current Loop Tuning ");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixels(6705), TwipsToPixels(3990));

    Picture1 = new StepPlot(this);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(TwipsRect(70, 30, 6560, 3090));
    Picture1->setAccessibleName("Current step response");
    Picture1->setAccessibleDescription(
        "Measured current of the last step test against sample number, with the zero line and "
        "the step amplitude");
    Picture1->acceptsMouse = [this] { return ProgramLink().LinkIdle != kFalse && !Busy(); };

    struct Entry {
        const char* caption;
        int labelLeft, labelWidth, boxLeft;
    };
    static const Entry entries[3] = {
        {"Kp:", 120, 375, 480}, {"Ki:", 1320, 375, 1680}, {"Step(A):", 2640, 735, 3480}};
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(entries[i].caption, this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setGeometry(TwipsRect(entries[i].labelLeft, 3480, entries[i].labelWidth, 255));
        Label1[i]->setFont(BoxFont());
        Text1[i] = new NumericBox(this);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->setGeometry(TwipsRect(entries[i].boxLeft, 3465, 735, 330));
        Text1[i]->setFont(BoxFont());
        Text1[i]->setAccessibleName(entries[i].caption);
        Label1[i]->setBuddy(Text1[i]);
        Text1[i]->installEventFilter(this);
    }

    Command1 = new QPushButton("Start", this);
    Command1->setObjectName("Command1");
    Command1->setGeometry(TwipsRect(4680, 3405, 975, 375));
    Command1->setAccessibleName("Start");
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // Tab follows the screen: the three boxes from left to right, then Start.
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Text1[2]);
    setTabOrder(Text1[2], Command1);

    DataSource = new QTimer(this);
    DataSource->setObjectName("DataSource");
    DataSource->setInterval(kRedrawMs);
    DataSource->setTimerType(Qt::PreciseTimer);
    connect(DataSource, &QTimer::timeout, this, &Form1::DataSource_Timer);

    // A close while another window holds the link waits for it (see closeEvent); one during an
    // action of this window is deferred to the action's end instead, and then closes the child
    // window frame with the form, as the user's close does.
    gate_.RefuseCloseWhen([this] { return !gate_.Busy() && LinkInExchange(ProgramLink()); });
    gate_.CloseBy([this] { CloseWindow(); });
}

void Form1::CloseWindow() {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        close();
}

void Form1::Form_Load() {
    Shared().ToolWindowOpen = kTrue;
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    // Until the gains are read, a Start or an Enter would send empty boxes as gains.
    for (QLineEdit* box : Text1) box->setEnabled(false);
    Command1->setEnabled(false);
    WhenLinkFree(ProgramLink(), this, [this] { LoadGains(); });
}

void Form1::LoadGains() {
    ActionGate::Hold hold(gate_);
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        const auto reply = Exchange(ProgramLink(), kReadRegisters,
                                    i == 0 ? Reg::CurrentKp : Reg::CurrentKi, 1, kWindowAttempts);
        ok = reply.has_value();
        if (!ok) break;
        const uint16_t gain = reply->Word();
        (i == 0 ? CurrentKp : CurrentKi) = gain;
        Text1[i]->setText(QString::number(gain));
    }
    if (ok) {
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
    } else {
        ReportLinkFailure(this, false);
    }
    for (QLineEdit* box : Text1) box->setEnabled(true);
    Command1->setEnabled(true);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < 3; ++i) {
            if (watched != Text1[i]) continue;
            auto* key = static_cast<QKeyEvent*>(event);
            // Tab and Shift+Tab move the focus before the box sees a key; they type nothing.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            // The filter is about typed characters: Ctrl+A, Ctrl+V and the like edit the box.
            if (IsEditingShortcut(key)) return false;
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Keys that type nothing (arrows, Delete, Home) move and edit as in any box.
            const QString text = key->text();
            if (!enter && key->key() != Qt::Key_Backspace && (text.isEmpty() || text == QChar(127)))
                return false;
            return Text1_KeyPress(i, key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::Text1_KeyPress(int index, QKeyEvent* event) {
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || gate_.Closing()) {
        const bool passes = !enter && NumericKeyPasses(event);
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
        return !passes;
    }
    if (index == 2) {
        // The amplitude goes to the drive with the next step test.
        StepAmps = ClampStepAmps(LeadingNumber(Text1[index]->text()));
        Text1[2]->setText(ShortestText(StepAmps));
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
        return true;
    }
    EnterGain(index);
    return true;
}

void Form1::EnterGain(int index) {
    const float gain = ClampGainOnEnter(LeadingNumber(Text1[index]->text()));
    (index == 0 ? CurrentKp : CurrentKi) = gain;
    Text1[index]->setText(ShortestText(gain));
    WhenLinkFree(ProgramLink(), this, [this, index, gain] { CommitGain(index, gain); });
}

void Form1::CommitGain(int index, float value) {
    ActionGate::Hold hold(gate_);
    const WriteSource source("current loop window");
    if (Exchange(ProgramLink(), kWriteRegister, index == 0 ? Reg::CurrentKp : Reg::CurrentKi, value,
                 kWindowAttempts)) {
        (index == 0 ? writtenKp_ : writtenKi_) = value;
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
    } else {
        ReportLinkFailure(this, false);
    }
}

void Form1::Command1_Click() {
    if (gate_.Closing()) return;
    Command1->setEnabled(false);
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    WhenLinkFree(ProgramLink(), this, [this] { RunStepTest(); });
}

void Form1::RunStepTest() {
    ActionGate::Hold hold(gate_);
    const WriteSource source("current loop window");
    // A failure leaves the plot, its view and the timer as they were, and Start disabled until
    // the window is opened again.
    const auto fail = [this] { ReportLinkFailure(this, false); };

    // What the step ran with: the gains last written before its command (an Enter during the
    // waits writes its gain between two of Start's exchanges) and the amplitude Start sent.
    float sentAmps = 0;
    std::optional<std::pair<float, float>> ranWith;
    const auto block = RunStepExchanges(
        ProgramLink(), {
                           .kp =
                               [this] {
                                   CurrentKp = ClampGainOnEnter(LeadingNumber(Text1[0]->text()));
                                   Text1[0]->setText(ShortestText(CurrentKp));
                                   return writtenKp_ = CurrentKp;
                               },
                           .ki =
                               [this] {
                                   CurrentKi = ClampKiOnStart(LeadingNumber(Text1[1]->text()));
                                   Text1[1]->setText(ShortestText(CurrentKi));
                                   return writtenKi_ = CurrentKi;
                               },
                           .stepCounts =
                               [this, &sentAmps] {
                                   StepAmps = ClampStepAmps(LeadingNumber(Text1[2]->text()));
                                   Text1[2]->setText(ShortestText(StepAmps));
                                   StepCounts = StepCountsOf(StepAmps);
                                   sentAmps = StepAmps;
                                   return StepCounts;
                               },
                           .commanded =
                               [this, &ranWith] {
                                   ranWith = {writtenKp_, writtenKi_};
                               },
                       });
    if (!block) return fail();
    const std::vector<float>& samples = *block;

    HalfRange = HalfRangeOf(StepAmps);
    ResetToFullView(Picture1->views, HalfRange);
    for (int i = 0; i < kStepSamples; ++i) StepResponse[i] = CountsToAmps(samples[i]);
    if (!DataSource->isActive()) DataSource->start();
    KeepStepTest(ranWith->first, ranWith->second, sentAmps);

    SetStatusText(kStatusReady);
    ProgramLink().LinkIdle = kTrue;
    Command1->setEnabled(true);
}

void Form1::KeepStepTest(float kp, float ki, float amps) {
    lastTrace_ =
        StepTraceRecord(ProgramLink(), {StepResponse.begin(), StepResponse.end()}, amps, kp, ki);
    KeepRun(MakeRun(RunWindow::CurrentLoop, SettingsOf(*lastTrace_), *lastTrace_));
    NotifyTraceChanged(this);
}

QImage Form1::PlotPicture(const PictureRequest& request) const {
    return FramePicture(PictureParts(request), request.scale);
}

FramedPlot Form1::PictureParts(const PictureRequest& request) const {
    StepPlot& plot = *Picture1;
    const int scale = std::max(1, request.scale);
    FramedPlot parts;
    const auto frame = [&] {
        parts.plot = PictureOfArea(const_cast<Form1*>(this), plot.geometry(), scale);
        const StepViews& v = plot.views;
        const double left = v.Left(), right = left + v.Width();
        parts.across.push_back({"samples", left, right});
        if (request.stepSampleMs > 0)
            parts.across.push_back(
                {"ms", left * request.stepSampleMs, right * request.stepSampleMs});
        parts.up.push_back({"A", double(v.Top() + v.Height()), double(v.Top())});
    };
    // A fitted picture is drawn in a view of its own, and the plot is put back as it was.
    if (request.fitToTrace && lastTrace_)
        plot.DrawnInView(plot.FittedViews(StepResponse, StepAmps), StepResponse, StepAmps, frame);
    else
        frame();
    parts.legend = {{"step response (A)", StepPlot::TraceColour()},
                    {"step command", StepPlot::StepLineColour()}};
    if (plot.reference) parts.legend.push_back({"reference", StepPlot::ReferenceColour()});
    for (size_t i = 0; i < plot.overlays.size(); ++i)
        parts.legend.push_back({plot.overlays[i].name, OverlayColour(int(i), false)});
    parts.caption = PictureCaption(windowTitle(), lastTrace_ ? lastTrace_->port : QString(),
                                   TakenOrNow(lastTrace_));
    return parts;
}

void Form1::SetOverlays(std::vector<TraceOverlay> overlays) {
    Picture1->overlays = std::move(overlays);
    // Back to the full view of the step, which the next redraw widens for the overlays.
    ResetToFullView(Picture1->views, HalfRange != 0 ? HalfRange : HalfRangeOf(StepAmps));
    if (Busy() || Minimised()) return;
    if (DataSource->isActive())
        Picture1->Redraw(StepResponse, StepAmps);
    else
        Picture1->DrawOverlaysAlone();  // no step test yet: kept runs can still be compared
}

const std::vector<TraceOverlay>& Form1::Overlays() const { return Picture1->overlays; }

void Form1::SetReference(bool keep) {
    if (keep && lastTrace_)
        Picture1->reference = lastTrace_->channels.front().values;
    else
        Picture1->reference.reset();
    NotifyTraceChanged(this);
}

bool Form1::HasReference() const { return Picture1->reference.has_value(); }

float Form1::StepAmpsOfBox() const { return ClampStepAmps(LeadingNumber(Text1[2]->text())); }

void Form1::SetStepAmps(float amps) {
    StepAmps = ClampStepAmps(amps);
    Text1[2]->setText(ShortestText(StepAmps));
}

bool Form1::MayTune() const {
    return !tuning_ && !gate_.Busy() && !gate_.Closing() && !gate_.ClosePending() &&
           ProgramLink().LinkIdle != kFalse && !LinkInExchange(ProgramLink());
}

void Form1::SetControlsEnabled(bool on) {
    for (QLineEdit* box : Text1) box->setEnabled(on);
    Command1->setEnabled(on);
}

bool Form1::RunTune(const std::function<void()>& tune) {
    if (!MayTune()) return false;
    ActionGate::Hold hold(gate_);
    const WriteSource source("tuner");
    tuning_ = true;
    // The boxes show the gains in force, which the tune starts from and leaves in the drive
    // unless its gains are applied.
    Text1[0]->setText(ShortestText(CurrentKp));
    Text1[1]->setText(ShortestText(CurrentKi));
    SetControlsEnabled(false);
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    tune();
    tuning_ = false;
    // A link failure was reported by the caller, which freed the link already.
    if (ProgramLink().LinkIdle == kFalse) {
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
    }
    SetControlsEnabled(true);
    return true;
}

void Form1::ShowTuneStep(const TuneRun& run, float amps) {
    const auto& recorded = run.outcome.amps;
    for (int i = 0; i < kStepSamples; ++i)
        StepResponse[i] = i < int(recorded.size()) ? float(recorded[i]) : 0.0f;
    StepAmps = amps;
    HalfRange = HalfRangeOf(StepAmps);
    ResetToFullView(Picture1->views, HalfRange);
    if (!DataSource->isActive()) DataSource->start();
    // The timer skips its redraws while the window is busy: the tune's steps are drawn here.
    if (!Minimised()) Picture1->Redraw(StepResponse, StepAmps);
    lastTrace_ = StepTraceRecord(ProgramLink(), {StepResponse.begin(), StepResponse.end()},
                                 StepAmps, float(run.kp), float(run.ki));
    KeepRun(MakeRun(RunWindow::CurrentLoop, SettingsOf(*lastTrace_), *lastTrace_));
    NotifyTraceChanged(this);
}

void Form1::ApplyGains(int kp, int ki) {
    if (gate_.Closing()) return;
    for (int index : {0, 1}) {
        Text1[index]->setText(QString::number(index == 0 ? kp : ki));
        SetStatusText(kStatusCommunicating);
        ProgramLink().LinkIdle = kFalse;
        EnterGain(index);
    }
}

bool Form1::MayApplyGains() const {
    return !tuning_ && !gate_.Busy() && !gate_.Closing() && Text1[0]->isEnabled();
}

void Form1::ApplyRunGains(float kp, float ki) {
    if (!MayApplyGains()) return;
    // Each written by an Enter's exchange, but clamped as Start clamps it: a Ki of 0 stays 0.
    const float gains[2] = {ClampGainOnEnter(kp), ClampKiOnStart(ki)};
    for (int index : {0, 1}) {
        // A close asked for during the first write is carried out when it ends.
        if (gate_.Closing() || gate_.ClosePending()) return;
        const float gain = gains[index];
        (index == 0 ? CurrentKp : CurrentKi) = gain;
        Text1[index]->setText(ShortestText(gain));
        SetStatusText(kStatusCommunicating);
        ProgramLink().LinkIdle = kFalse;
        WhenLinkFree(ProgramLink(), this, [this, index, gain] { CommitGain(index, gain); });
    }
}

bool Form1::Minimised() const {
    const QWidget* frame = parentWidget();
    return (frame && frame->isMinimized()) || isMinimized();
}

void Form1::DataSource_Timer() {
    // Never inside Start or an Enter of this window: the tick waits for the next one.
    if (Busy() || Minimised()) return;
    Picture1->Redraw(StepResponse, StepAmps);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (gate_.Closing()) {
        event->ignore();  // the unload's own exchange is still running
        return;
    }
    // Never destroyed inside one of its own waits: the gate defers the close to the action's end.
    if (gate_.MayClose(event)) {
        Form_Unload();
        event->accept();
        return;
    }
    // Another window holds the link: the unload's write waits its turn. Of several closes that
    // waited, the first unloads the window and the others find it unloading.
    if (gate_.RefusesClose()) WhenLinkFree(ProgramLink(), this, [this] { CloseWindow(); });
}

void Form1::Form_Unload() {
    Shared().ToolWindowOpen = kFalse;
    DataSource->stop();
    // Ends step test mode.
    if (EndStepTestMode(ProgramLink()))
        SetStatusText(kStatusReady);
    else
        ReportLinkFailure(this, false);
}

void ShowCurrentLoopWindow() {
    if (window) {
        BringChildWindowToFront(window);
        return;
    }
    window = new Form1();
    OpenToolWindow(window);
    window->Form_Load();
}
