#pragma once
// What every test starts from: the virtual clock, the simulated drive on COM1, program state at
// its start values, and message boxes and file dialogs recorded instead of shown.
#include <QEvent>
#include <QImage>
#include <QString>
#include <functional>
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
    // The next `count` requests get no reply, as from a dead drive.
    void QueueNoReplies(int count);
};

// Bytes written as hex pairs: "01 03 00 00 00 01 84 0A".
QString Hex(const uint8_t* bytes, int count);
template <typename Bytes>
QString Hex(const Bytes& bytes) {
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}

// A main window with the drive connected through the connect dialog (tests of windows).
MDIForm1* ConnectedMainWindow(TestDrive& fixture);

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
// Requests as text, "function/reg/value, ...": compared as text, a mismatch shows every request.
QString Describe(const std::vector<Wire>& wire);

// The registers of the requests, in order.
std::vector<int> RegistersOf(const std::vector<SimRequest>& requests);
// The registers of the parameter set, in the order a transfer and the parameter file take them.
extern const std::vector<int> kParameterRegisterOrder;

// Runs `action` inside the first wait after which `condition` holds, as a user's click would.
void DoWhen(std::function<bool()> condition, std::function<void()> action);
// Lets closed windows and their child window frames be deleted.
void ProcessDeferredDeletes();
// The user's close: the child window's close button, or the form's own close without a frame.
void CloseByUser(QWidget* form);

// Pixels of `image` in `colour` (0xRRGGBB; an alpha part is not compared).
int PixelsOf(const QImage& image, QRgb colour);
// A mouse event at `pos` (pixels of the widget) sent straight to the widget.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPointF pos);

// The position loop plot's example spans: following error peaks of +30 and -50 pulses, velocity
// +-1200 r/min, current +-900 mA.
void SetExamplePositionSpans();
