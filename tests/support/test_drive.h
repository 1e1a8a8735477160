#pragma once
// What every test starts from: the virtual clock, the simulated drive on COM1, program state at
// its start values, and message boxes and file dialogs recorded instead of shown. Below the
// windows: a test of the link or the parameter set links this alone; tests of windows include
// tests/support/test_support.h.
#include <QString>
#include <functional>
#include <vector>

#include "platform/dialogs.h"
#include "sim/sim_drive.h"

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
    // The next `count` requests get no reply, as from a dead drive.
    void QueueNoReplies(int count);
};

// Puts back the program-wide state below the windows: the shared state, the link and the
// parameter set. What the windows share above that is the main window's load to put back (or
// ResetProgramState, for a test of window arithmetic without a main window).
void ResetTestedState();

// Bytes written as hex pairs: "01 03 00 00 00 01 84 0A".
QString Hex(const uint8_t* bytes, int count);
template <typename Bytes>
QString Hex(const Bytes& bytes) {
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}

// One request as the drive received it: function code, register and value (or count of a read).
struct Wire {
    int function;
    int reg;
    int value;
    bool operator==(const Wire&) const = default;
};

// The requests the drive has received since the last ClearLog, from entry `from` on.
std::vector<Wire> Requests(TestDrive& fixture, size_t from = 0);
// How often `wanted` stands among the requests.
int Count(const std::vector<Wire>& wire, const Wire& wanted);
int Count(TestDrive& fixture, const Wire& wanted);
// The last value written to `reg` among the requests, or -1.
int LastWrite(const std::vector<Wire>& wire, int reg);
// Requests as text, "function/reg/value, ...": compared as text, a mismatch shows every request.
QString Describe(const std::vector<Wire>& wire);

// The registers of the requests, in order.
std::vector<int> RegistersOf(const std::vector<SimRequest>& requests);
// The registers of the parameter set, in the order a transfer and the parameter file take them.
extern const std::vector<int> kParameterRegisterOrder;

// Runs `action` inside the first wait after which `condition` holds, as a user's click would.
void DoWhen(std::function<bool()> condition, std::function<void()> action);
// Once the drive has answered a trace status poll with 1, its recorder holds a planted trace of
// 200 samples instead of the motor's: `shape` sets the motion state of each sample k in turn,
// starting from position 0 the sample before the first.
void PlantTraceWhenRecorded(TestDrive& fixture,
                            std::function<void(int k, MotionSnapshot& state)> shape);
// Lets closed windows and their child window frames be deleted.
void ProcessDeferredDeletes();
