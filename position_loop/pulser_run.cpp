// The internal pulser test run: Start sends the changed parameters and the pulser settings,
// starts the pulser and captures a trace; the DataSource timer captures again once per motion
// cycle until Stop.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "analysis/kept_runs.h"
#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/trace_capture.h"
#include "link/write_source.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/plot_scales.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/pulser_entries.h"
#include "position_loop/pulser_settings.h"
#include "position_loop/pulser_trace.h"
#include "scope/trace_state.h"
#include "shell/status.h"

namespace {
constexpr int kMaxNotReadyPolls = 16;  // the 17th not-ready poll gives up
}  // namespace

void Form3::Command1_Click(int index) {
    if (gate_.Closing() || index < 0 || index > 2) return;
    if (Command1[size_t(index)]->text() == "Start")
        WhenLinkFree(ProgramLink(), this, [this, index] { Start(index); });
    else
        WhenLinkFree(ProgramLink(), this, [this] { Stop(); });
}

void Form3::SetRunCaptions(const char* caption) {
    for (QPushButton* button : Command1) {
        button->setText(caption);
        button->setAccessibleName(caption);
    }
}

void Form3::SetPulserBoxesEnabled(bool enabled) {
    Combo1->setEnabled(enabled);
    for (int i = 9; i <= 13; ++i) Text1[size_t(i)]->setEnabled(enabled);
}

bool Form3::StopCheck() {
    // Stop, pressed during one of the waits, has already switched the pulser off once; the run
    // does it again and ends.
    if (!stop_.Cancelled()) return false;
    StopPulser();
    ProgramLink().LinkIdle = kTrue;
    return true;
}

void Form3::ReportRunFailure() {
    ReportLinkFailure(this, false);
    // The port was closed because its device went away: the run ends here as after Stop, with
    // nothing sent, so that the timer does not fail again every few seconds.
    if (ProgramLink().MSComm1.PortOpen()) return;
    DataSource->stop();
    PlotActive = kTrue;
    SetRunCaptions("Start");
    SetPulserBoxesEnabled(true);
    ProgramLink().LinkIdle = kTrue;
    SetStatusText(kStatusReady);
}

bool Form3::WriteOrReport(uint16_t reg, float value) {
    const WriteSource source("position loop window");
    if (Exchange(ProgramLink(), kWriteRegister, reg, value, kWindowAttempts)) return true;
    ReportRunFailure();
    return false;
}

void Form3::Start(int pressed) {
    if (gate_.Closing()) return;
    if (gate_.Busy()) {
        // The window is still loading, or a run stopped during one of its waits (or a capture,
        // or another action of the window) has yet to come back from it; this press starts the
        // run from the event loop once the window is idle. Only a press that still reads "Start"
        // then starts a run: a run that carried on has made it a second press of the running one.
        gate_.WhenIdle([this, pressed] {
            QTimer::singleShot(0, this, [this, pressed] {
                if (!gate_.Closing() && Command1[size_t(pressed)]->text() == "Start")
                    Command1_Click(pressed);
            });
        });
        return;
    }
    ActionGate::Hold hold(gate_);
    stop_.Reset();

    PlotActive = kTrue;
    ProgramLink().LinkIdle = kFalse;
    SetStatusText(kStatusCommunicating);
    SetRunCaptions("Stop");
    SetPulserBoxesEnabled(false);

    if (!SyncParameters()) return;
    if (!SendPulserSettings()) return;
    float& traceTime = TraceSettings().TraceTime;
    traceTime = Combo1->currentData().toFloat();
    if (!WriteOrReport(Reg::TraceTime, traceTime) || StopCheck()) return;
    if (!WriteOrReport(Reg::TraceChannelSelect, TraceChannelMaskValue) || StopCheck()) return;
    if (!WriteOrReport(Reg::TraceBlock, kCaptureSamples) || StopCheck()) return;
    if (!WriteOrReport(Reg::PulserCommand, 2)) return;
    LastCaptureTime = NowMs();
    if (StopCheck()) return;
    const CaptureOutcome outcome = Capture(CaptureOf::Start);
    if (outcome == CaptureOutcome::Stopped) {
        StopCheck();
        return;
    }
    if (outcome == CaptureOutcome::Failed) return;
    // The first capture of each run is kept; the ticks' repeats only when the run stops.
    KeepShownCapture(RunWindow::PositionLoop);
    SetStatusText(kStatusReady);
    SetPlotScales(View, Trace);
    RedrawPositionPlot();
    if (StopCheck()) return;
    ProgramLink().LinkIdle = kTrue;
    DataSource->start();
}

bool Form3::SyncParameters() {
    for (const ParameterRow& row : ParameterRows()) {
        QLineEdit* box = Text1[size_t(row.box)];
        // Clamped as the Enter key clamps, so the box shows what the drive holds.
        const float value = ClampParameter(row, float(LeadingNumber(box->text())));
        box->setText(ShortestText(value));
        if (value != *row.stored) {
            *row.stored = value;
            if (!WriteOrReport(row.reg, value)) return false;
        }
        if (StopCheck()) return false;
    }
    return true;
}

bool Form3::Reject(int box, const char* resetText, const char* message) {
    Text1[size_t(box)]->setText(resetText);
    ShowMessage(message, kProductTitle, MessageIcon::None, MessageButtons::Ok);
    return false;
}

bool Form3::SendPulserSettings() {
    auto entry = [this](int box) { return LeadingNumber(Text1[size_t(box)]->text()); };
    auto write = [this](uint16_t reg, float value) {
        return WriteOrReport(reg, value) && !StopCheck();
    };

    const float velocity = ToPulserVelocity(float(entry(9)), TraceSettings().EncoderResolution);
    if (!PulserVelocityAccepted(velocity))
        return Reject(9, kBadVelocity.resetText, kBadVelocity.message);
    PositionSettings().PulserVelocity = velocity;
    if (!write(Reg::PulserVelocity, PositionSettings().PulserVelocity)) return false;

    const float acceleration =
        ToPulserAcceleration(float(entry(10)), TraceSettings().EncoderResolution);
    if (!PulserAccelerationAccepted(acceleration))
        return Reject(10, kBadAcceleration.resetText, kBadAcceleration.message);
    PositionSettings().PulserAcceleration = acceleration;
    if (!write(Reg::PulserAcceleration, PositionSettings().PulserAcceleration)) return false;

    const double distance = entry(11);
    if (!PulserDistanceAccepted(distance))
        return Reject(11, kBadDistance.resetText, kBadDistance.message);
    const PulserDistanceWords words = SplitPulserDistance(distance);
    PositionSettings().PulserDistanceHigh = words.high;
    if (!write(Reg::PulserDistanceHigh, PositionSettings().PulserDistanceHigh)) return false;
    PositionSettings().PulserDistanceLow = words.low;
    if (!write(Reg::PulserDistanceLow, PositionSettings().PulserDistanceLow)) return false;

    const float interval = ToPulserInterval(float(entry(12)));
    if (!PulserIntervalAccepted(interval))
        return Reject(12, kBadInterval.resetText, kBadInterval.message);
    PositionSettings().PulserInterval = interval;
    if (!write(Reg::PulserDwell, PositionSettings().PulserInterval)) return false;

    const float repeat = float(entry(13));
    if (!PulserRepeatAccepted(repeat)) return Reject(13, kBadRepeat.resetText, kBadRepeat.message);
    PositionSettings().PulserRepeat = repeat;
    return write(Reg::PulserRepeat, PositionSettings().PulserRepeat);
}

CaptureOutcome Form3::Capture(CaptureOf of) {
    TraceCaptureSteps steps;
    if (of == CaptureOf::Tick) {
        steps.arm = ExchangeOptions{};
        steps.recorded = [this] { LastCaptureTime = NowMs(); };
    } else {
        // Noticed only; Start then switches the pulser off through StopCheck.
        steps.stop = [this] { return stop_.Cancelled(); };
    }
    // The poll's exchange waits once more after a good reply; a poll that finds the trace still
    // being recorded waits the trace time.
    steps.pollStops = TraceCaptureSteps::PollStops::AfterReply;
    steps.notReadyWaitMs = [](const DriveLink&) {
        return RoundHalfEven(TraceSettings().TraceTime * 100);
    };
    steps.notReadyLimit = kMaxNotReadyPolls + 1;
    // The block read has attempts of its own.
    steps.blockReadSharesFailures = false;
    const CapturedBlock captured = CaptureTrace(ProgramLink(), steps);
    if (captured.outcome == CaptureOutcome::Failed) {
        ReportRunFailure();
        return CaptureOutcome::Failed;
    }
    if (captured.outcome == CaptureOutcome::Stopped) return CaptureOutcome::Stopped;
    // The block always holds all three channels; the boxes only decide what is shown.
    StorePulserTrace(Trace, DecodePulserTrace(captured.values, TraceChannels{}, 3, kCaptureSamples,
                                              CurrentTraceUnits()));
    KeepCapture();
    Trace.TraceMeasuredCurrent = Check1[1]->isChecked() ? kTrue : kFalse;
    Trace.TraceMeasuredVelocity = Check1[4]->isChecked() ? kTrue : kFalse;
    Trace.TraceFollowingError = Check1[6]->isChecked() ? kTrue : kFalse;
    return CaptureOutcome::Captured;
}

void Form3::DataSource_Timer() {
    // Never inside a wait of this window (Start or another capture among them), nor between
    // another exchange's request and reply.
    if (gate_.Closing() || gate_.Busy() || LinkInExchange(ProgramLink())) return;
    CycleEstimate = EstimateCycleTime();
    if (NowMs() - LastCaptureTime < 2 * int64_t(CycleEstimate)) return;

    ActionGate::Hold hold(gate_);
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    if (Capture(CaptureOf::Tick) == CaptureOutcome::Captured) {
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
        SetPlotScales(View, Trace);
        RedrawPositionPlot();
    }
}

void Form3::Stop() {
    if (gate_.Closing()) return;
    ActionGate::Hold hold(gate_);
    stop_.Cancel();
    PlotActive = kTrue;
    DataSource->stop();
    SetStatusText(kStatusCommunicating);
    SetRunCaptions("Start");
    SetPulserBoxesEnabled(true);
    // The capture shown once the run has stopped (a capture still running finishes first).
    gate_.WhenIdle([this] {
        if (lastTrace_) KeepShownCapture(RunWindow::PositionLoop);
    });
    if (!WriteOrReport(Reg::PulserCommand, 0)) return;
    SetStatusText(kStatusReady);
    ProgramLink().LinkIdle = kTrue;
}
