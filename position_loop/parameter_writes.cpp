// The position loop window's single writes: a parameter box's Enter key, the signal setting
// options, and switching the pulser off.
#include <QLineEdit>
#include <QRadioButton>

#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_source.h"
#include "platform/numbers.h"
#include "position_loop/parameter_clamps.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_entries.h"
#include "position_loop/signal_settings.h"
#include "shell/status.h"

// A parameter box is clamped, stored, shown back and sent to the drive; the pulser boxes 9 to 13
// only store their number.
void Form3::Text1_KeyEnter(int index) {
    // Text1 has a gap at index 3, where no box is built, so the pointer is tested too.
    if (index < 0 || index >= int(Text1.size()) || !Text1[size_t(index)]) return;
    QLineEdit* box = Text1[size_t(index)];
    const float value = float(LeadingNumber(box->text()));
    if (const ParameterRow* row = ParameterRowOfBox(index)) {
        const float stored = ClampParameter(*row, value);
        *row->stored = stored;
        box->setText(ShortestText(stored));
        const uint16_t reg = row->reg;
        // The register and value are captured as copies, so a write that has to wait still sends
        // what was entered now.
        WhenLinkFree(ProgramLink(), this, [this, reg, stored] { WriteParameter(reg, stored); });
        return;
    }
    float* const entries[] = {
        &PositionSettings().PulserEntryVelocity, &PositionSettings().PulserEntryAcceleration,
        &PositionSettings().PulserEntryDistance, &PositionSettings().PulserEntryInterval,
        &PositionSettings().PulserEntryRepeat};
    // The entries follow the box order: box 11 stores entries[2], the distance. No limits are
    // applied here.
    if (index >= 9 && index <= 13) *entries[index - 9] = value;
}

void Form3::WriteParameter(uint16_t reg, float value) {
    // The write may have waited for the link, and the window may have begun to close meanwhile.
    if (gate_.Closing()) return;
    ActionGate::Hold hold(gate_);
    const WriteSource source("position loop window");
    if (!Exchange(ProgramLink(), kWriteRegister, reg, value, kWindowAttempts))
        ReportLinkFailure(this, false);
}

void Form3::Option1_GotFocus(int index) {
    if (gate_.Closing()) return;
    if (settings_ == DriveSettings::Reading) {
        // The other bits are not known yet: the choice is made again once the load has read them.
        gate_.WhenIdle([this, index] {
            // After a failed load the other bits remain unknown, so the choice is dropped.
            if (settings_ != DriveSettings::Read) return;
            // The load has meanwhile checked the options the drive reported. Checking a button
            // moves no focus, so the handler is called directly.
            Option1[size_t(index)]->setChecked(true);
            Option1_GotFocus(index);
        });
        return;
    }
    PositionSettings().SignalSettings =
        float(SignalSettingsAfterOption(PositionSettings().SignalSettings, index));
    // Unlike a parameter write, this one reads the setting when it runs, so a delayed write
    // carries choices made in the meantime.
    WhenLinkFree(ProgramLink(), this, [this] { WriteSignalSettings(); });
}

void Form3::WriteSignalSettings() {
    if (gate_.Closing()) return;
    ActionGate::Hold hold(gate_);
    const WriteSource source("position loop window");
    SetStatusText(kStatusCommunicating);
    ProgramLink().LinkIdle = kFalse;
    if (!Exchange(ProgramLink(), kWriteRegister, Reg::SignalSettings,
                  PositionSettings().SignalSettings, kWindowAttempts)) {
        ReportLinkFailure(this, false);
        return;
    }
    SetStatusText(kStatusReady);
    ProgramLink().LinkIdle = kTrue;
}

// Sends 0 at once, without queueing for the link or asking whether the window is closing.
void Form3::StopPulser() {
    ActionGate::Hold hold(gate_);
    if (Exchange(ProgramLink(), kWriteRegister, Reg::PulserCommand, 0, kWindowAttempts))
        SetStatusText(kStatusReady);
    else
        ReportLinkFailure(this, false);
}
