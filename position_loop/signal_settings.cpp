/*
 * Translates between the settings value and the option buttons: a chosen option sets or clears one
 * bit, and reading back picks one option for each of the three bits.
 */
#include "position_loop/signal_settings.h"

#include "link/protocol.h"

namespace {
struct OptionBit {
    int32_t bit;
    bool set;
};

OptionBit BitOf(int option) {
    switch (option) {
        case OptionRising:
            return {2, false};
        case OptionFalling:
            return {2, true};
        case OptionPulseAndDirection:
            return {1, false};
        case OptionCwCcw:
            return {1, true};
        case OptionNegative:
            return {4, false};
        case OptionPositive:
            return {4, true};
        default:
            // A zero mask leaves the value unchanged for an unknown option.
            return {0, false};
    }
}
}  // namespace

int32_t SignalSettingsAfterOption(float settings, int option) {
    const int32_t value = RoundHalfEven(settings);
    const OptionBit change = BitOf(option);
    // Settings 5 with OptionFalling give 5 | 2 = 7; OptionRising then clears that bit and returns
    // to 5.
    return change.set ? (value | change.bit) : (value & ~change.bit);
}

SignalOptions OptionsForSignalSettings(float settings) {
    const int32_t value = RoundHalfEven(settings);
    return {(value & 2) ? OptionFalling : OptionRising,
            (value & 1) ? OptionCwCcw : OptionPulseAndDirection,
            (value & 4) ? OptionPositive : OptionNegative};
}
