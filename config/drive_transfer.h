#pragma once
// Moving the whole parameter set between the drive and memory, and the store command that makes
// the drive keep its parameters.
class QWidget;

// Reads the 14 registers into WorkingSet in entry order. The whole read shares one budget of 11
// failed attempts; the 12th failure reports the link failure naming `window` and ends the read,
// leaving the entries not yet read as they were. True when all 14 were read.
bool ReadParameterSet(QWidget* window);

// Writes WorkingSet to the 14 registers, 50 ms apart. A write that fails shows the communication
// error and the next entry is written all the same. True when every write succeeded.
bool WriteParameterSet();

// Writes FactorySet to the 14 registers, then the store command, and tells the user the drive has
// been reset when all 15 writes succeeded (each failure has shown its own error).
bool WriteFactorySet();

// Sends the store command (register 12 = 1) with up to 12 attempts and tells the user the outcome;
// a link that stays dead is reported naming `window`.
bool StoreToDrive(QWidget* window);

inline constexpr const char* kDownloadedText =
    "Configurations have been downloaded to the drive successfully!";
inline constexpr const char* kResetDoneText = "The drive has be reset successfully!";
