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

// The main window's file dialog: the file name it offers and reuses, kept between commands, and
// the filter last set.
struct FileDialogState {
    QString FileName;
    QString Filter;
};

// The parameter set the main window's file and drive commands and the command line work on: the
// values last read or loaded, their index texts, and the state of the file they go to.
struct ParameterSet {
    std::array<QString, kParameterCount> IndexList;
    std::array<float, kParameterCount> WorkingSet{};
    std::array<float, kParameterCount> FactorySet{};
    // 1 at start; Save shows the file dialog while it is below 3 (see SaveParameterFile).
    int16_t SaveCounter = 1;
    FileDialogState CommonDialog1;
    // 0 while File > Save runs, 1 while Save As runs.
    int16_t SaveMode = 0;

    // The set, the index texts, SaveCounter and the file dialog's state as at program start;
    // the file commands' own state (queue, save file) with them.
    void Reset();
};
// The program's one parameter set.
ParameterSet& Parameters();
