#pragma once
// What every test starts from: the virtual clock, the simulated drive on COM1, program state at
// its start values, and message boxes and file dialogs recorded instead of shown.
#include <QString>
#include <vector>

#include "platform/dialogs.h"
#include "sim/sim_drive.h"

class MDIForm1;

struct TestDrive {
    // Fresh program state and a fresh simulated drive on COM1 (not yet open).
    TestDrive();
    ~TestDrive();

    SimDrive& drive();
    // Opens COM1 on the simulated drive at 38400 baud with BaudFactor 38, as a connect does.
    void OpenPort();
    // The requests the drive has received since the last ClearLog.
    const std::vector<SimRequest>& requests();
    void ClearLog();
    // Messages shown since the start or the last Clear.
    const std::vector<RecordedMessage>& messages();
    int CountMessages(const QString& text) const;
};

// Bytes written as hex pairs: "01 03 00 00 00 01 84 0A".
QString Hex(const uint8_t* bytes, int count);
template <typename Bytes>
QString Hex(const Bytes& bytes) {
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}

// A main window with the drive connected through the connect dialog (tests of windows).
MDIForm1* ConnectedMainWindow(TestDrive& fixture);
