#pragma once
// The drive's parameter set: 14 registers in a fixed order, the index texts of the parameter
// file, and the values last read or loaded.
#include <QString>
#include <array>
#include <cstdint>

inline constexpr int kParameterCount = 14;
// Entry order 0..13: current Kp, Ki; position Kp, Ki, Kd; three hidden; pole pairs; gear
// numerator, denominator; following error limit; encoder resolution; signal settings.
inline constexpr std::array<uint16_t, kParameterCount> kParameterRegisters = {
    0, 1, 6, 7, 8, 31, 32, 33, 34, 14, 15, 18, 19, 255};

extern std::array<QString, kParameterCount> IndexList;
extern std::array<float, kParameterCount> WorkingSet;
extern std::array<float, kParameterCount> FactorySet;
// 1 at start; Save shows the file dialog while it is below 3 (see SaveParameterFile).
extern int16_t SaveCounter;

// The set, the index texts, SaveCounter and the file dialog's state as at program start.
void ResetParameterSetState();
