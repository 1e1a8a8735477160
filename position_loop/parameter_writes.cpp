// The position loop window's single writes: a parameter box's Enter key, the signal setting
// options, and switching the pulser off.
#include <QLineEdit>

#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/numbers.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_entries.h"
#include "position_loop/signal_settings.h"
#include "shell/status.h"

namespace {
constexpr int kAttempts = 12;
}  // namespace

void Form3::Text1_KeyEnter(int index) {
    if (index < 0 || index >= int(Text1.size()) || !Text1[size_t(index)]) return;
    QLineEdit* box = Text1[size_t(index)];
    const float value = float(LeadingNumber(box->text()));
    if (const ParameterRow* row = ParameterRowOfBox(index)) {
        const float stored = ClampParameter(*row, value);
        *row->stored = stored;
        box->setText(ShortestText(stored));
        const uint16_t reg = row->reg;
        WhenLinkFree(this, [this, reg, stored] { WriteParameter(reg, stored); });
        return;
    }
    float* const entries[] = {&PulserEntryVelocity, &PulserEntryAcceleration, &PulserEntryDistance,
                              &PulserEntryInterval, &PulserEntryRepeat};
    if (index >= 9 && index <= 13) *entries[index - 9] = value;
}

void Form3::WriteParameter(uint16_t reg, float value) {
    if (closing_) return;
    Waiting waiting(this);
    if (!Exchange(kWriteRegister, reg, value, kAttempts)) ReportLinkFailure(this, false);
}

void Form3::Option1_GotFocus(int index) {
    if (closing_) return;
    if (loading_) {
        optionDuringLoad_ = index;  // the other bits are not known yet
        return;
    }
    SignalSettings = float(SignalSettingsAfterOption(SignalSettings, index));
    WhenLinkFree(this, [this] { WriteSignalSettings(); });
}

void Form3::WriteSignalSettings() {
    if (closing_) return;
    Waiting waiting(this);
    SetStatusText(kStatusCommunicating);
    LinkIdle = kFalse;
    if (!Exchange(kWriteRegister, Reg::SignalSettings, SignalSettings, kAttempts)) {
        ReportLinkFailure(this, false);
        return;
    }
    SetStatusText(kStatusReady);
    LinkIdle = kTrue;
}

void Form3::StopPulser() {
    Waiting waiting(this);
    if (Exchange(kWriteRegister, Reg::PulserCommand, 0, kAttempts))
        SetStatusText(kStatusReady);
    else
        ReportLinkFailure(this, false);
}
