#pragma once
// Moving the whole parameter set between the drive and memory, and the store command that makes
// the drive keep its parameters.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/parameter_set.h"
#include "link/protocol.h"

class DriveLink;
class QWidget;

// Reads the 14 registers into WorkingSet in entry order. The whole read shares one budget of 11
// failed attempts; the 12th failure reports the link failure naming `window` and ends the read,
// leaving the entries not yet read as they were. True when all 14 were read.
bool ReadParameterSet(DriveLink& link, QWidget* window);

// Writes WorkingSet to the 14 registers, 50 ms apart. A write that fails shows the communication
// error and the next entry is written all the same. True when every write succeeded.
bool WriteParameterSet(DriveLink& link);

// Where the 50 ms gaps of a series of writes fall: between the entries (a file the user opened),
// or after every entry, the last one too (the default file, whose store command follows).
enum class WriteGaps { Between, AfterEach };

// How a series of writes ended: the registers whose write failed, in order, what the last failed
// write failed with, and whether it was stopped before its end.
struct SetWriteOutcome {
    std::vector<uint16_t> failed;
    LinkOutcome error;
    bool stopped = false;
    bool Complete() const { return failed.empty() && !stopped; }
};

// Writes `values` to the 14 registers in entry order with CheckedWrite; a failed write shows the
// communication error and the next entry is written all the same. `stop`, when given, is asked
// before each entry and ends the series when it says so.
SetWriteOutcome WriteParameterValues(DriveLink& link,
                                     const std::array<float, kParameterCount>& values,
                                     WriteGaps gaps, const std::function<bool()>& stop = {});

// When the reset sends the store command: always, as the main window's Reset does, or only after
// all 14 writes succeeded, so that a mixed set is never made permanent.
enum class StoreWhen { Always, AllWritten };

// Writes FactorySet to the 14 registers, then the store command, and tells the user (through the
// link's reporter) the drive has been reset when all 15 writes succeeded (each failure has shown
// its own error).
bool WriteFactorySet(DriveLink& link);
SetWriteOutcome WriteFactorySet(DriveLink& link, StoreWhen when,
                                const std::function<bool()>& stop = {});

// Sends the store command (register 12 = 1) with up to 12 attempts and tells the user the outcome
// through the link's reporter; a link that stays dead is reported naming `window`. `stop`, when
// given, is asked before each further attempt and ends the command unreported when it says so.
bool StoreToDrive(DriveLink& link, QWidget* window, const std::function<bool()>& stop = {});

inline constexpr const char* kDownloadedText =
    "Configurations have been downloaded to the drive successfully!";
inline constexpr const char* kResetDoneText = "The drive has be reset successfully!";
