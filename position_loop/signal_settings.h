#pragma once
// The command signal settings (register 255) and the six option buttons that show them.
// Bit 0 set: "CW/CCW", clear: "Pulse and Direction"; bit 1 set: "Falling", clear: "Rising";
// bit 2 set: "Positive", clear: "Negative". Other bits stay as the drive reported them.
#include <cstdint>

// Option1 indices.
enum SignalOption {
    OptionRising = 0,
    OptionFalling = 1,
    OptionPulseAndDirection = 2,
    OptionCwCcw = 3,
    OptionNegative = 4,
    OptionPositive = 5,
};

// The settings after the user chose `option`; the value is rounded to an integer first.
int32_t SignalSettingsAfterOption(float settings, int option);

// The options that show `settings`: one per frame.
struct SignalOptions {
    int edge;
    int commandType;
    int directionLogic;
};
SignalOptions OptionsForSignalSettings(float settings);
