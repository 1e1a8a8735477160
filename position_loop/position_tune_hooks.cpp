// What the Tune dialog asks of the position loop window: the gains and pulser boxes a tune starts
// from, the window held for the tune's length, each run shown and kept, and the tuned gains sent
// as the Enter key sends them.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cmath>

#include "analysis/kept_runs.h"
#include "link/drive_link.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/numbers.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_settings.h"
#include "position_loop/pulser_trace.h"
#include "position_loop/pulser_tuning.h"
#include "scope/trace_state.h"
#include "shell/status.h"

namespace {
constexpr uint16_t kGainRegisters[] = {Reg::PositionKp, Reg::PositionKi, Reg::PositionKd};

const ParameterRow* RowOf(uint16_t reg) {
    for (const ParameterRow& row : ParameterRows())
        if (row.reg == reg) return &row;
    return nullptr;
}
}  // namespace

PositionGains Form3::GainsInForce() const {
    return {int(PositionSettings().PositionKp), int(PositionSettings().PositionKi),
            int(PositionSettings().PositionKd)};
}

std::optional<PulserMotion> Form3::PulserMotionOfBoxes(QString* problem) const {
    const auto entry = [this](int box) { return LeadingNumber(Text1[size_t(box)]->text()); };
    const float resolution = TraceSettings().EncoderResolution;
    PulserMotion motion;
    motion.velocity = RoundHalfEven(ToPulserVelocity(float(entry(9)), resolution));
    motion.acceleration = RoundHalfEven(ToPulserAcceleration(float(entry(10)), resolution));
    motion.distance = std::round(entry(11));
    motion.dwellTicks = int(ToPulserInterval(float(entry(12))));
    motion.repeat = int(entry(13));
    const char* wrong = nullptr;
    if (!PulserVelocityAccepted(float(motion.velocity)))
        wrong = kBadVelocity.message;
    else if (!PulserAccelerationAccepted(float(motion.acceleration)))
        wrong = kBadAcceleration.message;
    else if (!PulserDistanceAccepted(motion.distance))
        wrong = kBadDistance.message;
    else if (!PulserIntervalAccepted(float(motion.dwellTicks)))
        wrong = kBadInterval.message;
    else if (!PulserRepeatAccepted(float(motion.repeat)))
        wrong = "Please enter a repeat count of 1 to 32767";
    if (!wrong) return motion;
    if (problem) *problem = wrong;
    return std::nullopt;
}

int Form3::TraceTimeOfList() const { return Combo1->currentData().toInt(); }

bool Form3::MayTune() const {
    return !tuning_ && !gate_.Busy() && !gate_.Closing() && !DataSource->isActive() &&
           settings_ == DriveSettings::Read && ProgramLink().LinkIdle != kFalse &&
           !LinkInExchange(ProgramLink());
}

bool Form3::RunTune(const std::function<void()>& tune) {
    if (!MayTune()) return false;
    ActionGate::Hold hold(gate_);
    tuning_ = true;
    closeAfterTune_ = false;
    // The boxes show the gains in force, which the tune starts from and leaves in the drive
    // unless its gains are applied.
    for (uint16_t reg : kGainRegisters)
        if (const ParameterRow* row = RowOf(reg))
            Text1[size_t(row->box)]->setText(ShortestText(*row->stored));
    SSTab1->setEnabled(false);
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    tune();
    tuning_ = false;
    // A link failure was reported by the caller, which freed the link already.
    if (ProgramLink().LinkIdle == kFalse) {
        SetStatusText(kStatusReady);
        ProgramLink().LinkIdle = kTrue;
    }
    SSTab1->setEnabled(true);
    if (closeAfterTune_) {
        closeAfterTune_ = false;
        // Once this handler has let go of the window.
        gate_.WhenIdle([this] {
            QWidget* frame = parentWidget() ? parentWidget() : this;
            frame->close();
        });
    }
    return true;
}

void Form3::ShowTuneRun(const PositionTuneRun& run, int traceTime) {
    std::vector<float> values;
    for (double e : run.trace.error) values.push_back(float(e));
    for (double v : run.trace.velocity) values.push_back(float(v));
    for (double a : run.trace.amps) values.push_back(float(std::round(a * 1024.0)));
    const TraceUnits units{TraceSettings().EncoderResolution, float(traceTime)};
    StorePulserTrace(
        Trace, DecodePulserTrace(values, TraceChannels{}, 3, int(run.trace.error.size()), units));
    SetPlotScales(View, Trace);
    RedrawPositionPlot();
    TraceRecord record = PulserRunRecord(ProgramLink(), run, traceTime, units.encoderResolution);
    // Told apart, as the window's own runs are, by the gains and the pulser's settings (the
    // boxes the tune took its motion from), under the labels the window gives them.
    std::vector<RunSetting> compared = {{"Kp", double(run.gains.kp), {}},
                                        {"Ki", double(run.gains.ki), {}},
                                        {"Kd", double(run.gains.kd), {}}};
    for (int box = 9; box <= 13; ++box) {
        if (!Text1[size_t(box)] || !Label1[size_t(box)]) continue;
        QString label = Label1[size_t(box)]->text();
        if (label.endsWith(':')) label.chop(1);
        const double value = LeadingNumber(Text1[size_t(box)]->text());
        record.settings.push_back({label, ShortestText(value)});
        compared.push_back({label, value, {}});
    }
    // Every run of the tune is kept, once: Keep Capture has nothing more to keep.
    OfferShownCapture(MakeRun(RunWindow::PositionLoop, std::move(compared), record));
    KeepShownCapture(RunWindow::PositionLoop);
    lastTrace_ = std::move(record);
    NotifyTraceChanged(this);
}

void Form3::ApplyGains(const PositionGains& gains) {
    if (gate_.Closing()) return;
    const int values[] = {gains.kp, gains.ki, gains.kd};
    for (int i = 0; i < 3; ++i) {
        const ParameterRow* row = RowOf(kGainRegisters[i]);
        if (!row) continue;
        Text1[size_t(row->box)]->setText(QString::number(values[i]));
        Text1_KeyEnter(row->box);
    }
}
