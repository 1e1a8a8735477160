#pragma once
// The winding and current controller behind the simulated drive's step test, as numbers a test
// or a user can change, so that a tuner meets plants it was not written against. The defaults are
// the drive the tool has always been tried on.
#include <cstdint>
#include <string>

struct Winding {
    double resistance = 4.0;    // ohm, one phase
    double inductance = 0.016;  // henry
    double period = 125e-6;     // s: the controller's period, one recorded sample a period
    // The drive's unknown scaling of its gains: volts per ampere of error for one count of Kp,
    // and volts added to the integrator each period per ampere of error for one count of Ki.
    double kpScale = 1.0 / 40;
    double kiScale = 1.0 / 256;
    // First-order filter on the measured current: the share of each new sample that enters the
    // filtered value (1 is no filter).
    double filter = 0.5;
    // Periods by which the computed voltage is late beyond the one every drive has.
    int extraDelay = 0;
    // RMS noise on the measured current (ampere), Gaussian, from a fixed seed.
    double noise = 0;
    uint32_t noiseSeed = 1;
    double voltageLimit = 310.0;  // V: the DC bus of a 230 V supply
    double tripAmps = 9.0;        // the over-current trip
};

// Reads "resistance=2,inductance=0.008,filter=1,delay=1,noise=0.01,..." over `winding` (keys:
// resistance, inductance, period, kp-scale, ki-scale, filter, delay, noise, seed). Returns an
// empty string, or what is wrong with the text.
std::string ParseWinding(const std::string& text, Winding& winding);
// The text ParseWinding reads back into the same winding.
std::string WindingText(const Winding& winding);
