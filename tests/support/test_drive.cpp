/*
 * Builds the simulated setup a test runs against and reads back what happened on the wire. The
 * constructor switches to the virtual clock, resets the drive, the program state and the message
 * recorder, then leaves the port closed until OpenPort or a connect opens it. Requests land in the
 * simulated drive's log, which the Wire helpers copy, count, search and print. DoWhen runs test
 * code from inside the event loop, and PlantTraceWhenRecorded builds on it to swap recorded
 * samples for chosen ones.
 */
#include "tests/support/test_drive.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

#include "config/parameter_set.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "shell/link_failure_report.h"
#include "shell/shared_state.h"
#include "sim/simulated_port.h"

void ResetTestedState() {
    Shared().Reset();
    Parameters().Reset();
    ProgramLink().Reset();
}

TestDrive::TestDrive() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Every test sees the boxes the link and the transfers show where no window installed its own.
    static BoxLinkReporter boxes;
    // The reporter is static because its address is handed over here and must stay valid after the
    // constructor returns.
    SetFallbackLinkReporter(&boxes);
    UseVirtualClock(true);
    // Closed before the drive is reset, so that a port left open earlier does not carry over into
    // the new test.
    ProgramLink().MSComm1.Close();
    ResetSimulatedDrive();
    Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
    // The machine's own serial ports stay out of the tests.
    SetSystemPortLister([] { return QStringList(); });
    ResetTestedState();
    Recorder().Clear();
    Recorder().active = true;
}

TestDrive::~TestDrive() {
    ProgramLink().MSComm1.Close();
    Recorder().Clear();
}

SimDrive& TestDrive::drive() { return SimulatedDrive(); }

void TestDrive::OpenPort() {
    ProgramLink().MSComm1.CommPort = 1;
    ProgramLink().MSComm1.Settings = "38400,n,8,2";
    ProgramLink().MSComm1.Open(nullptr);
    ProgramLink().BaudFactor = 38;
}

const std::vector<SimRequest>& TestDrive::requests() { return drive().Log(); }

void TestDrive::ClearLog() { drive().ClearLog(); }

const std::vector<RecordedMessage>& TestDrive::messages() { return Recorder().messages; }

int TestDrive::CountMessages(const QString& text) const {
    int n = 0;
    for (const auto& m : Recorder().messages) n += m.text == text;
    return n;
}

void TestDrive::QueueNoReplies(int count) {
    for (int i = 0; i < count; ++i) drive().QueueFault(SimFault::NoReply);
}

QString Hex(const uint8_t* bytes, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(' ');
}

std::vector<Wire> Requests(TestDrive& fixture, size_t from) {
    std::vector<Wire> wire;
    const auto& log = fixture.requests();
    for (size_t i = from; i < log.size(); ++i)
        wire.push_back({log[i].function, log[i].reg, log[i].value});
    return wire;
}

int Count(const std::vector<Wire>& wire, const Wire& wanted) {
    return int(std::count(wire.begin(), wire.end(), wanted));
}

int Count(TestDrive& fixture, const Wire& wanted) { return Count(Requests(fixture), wanted); }

QString Describe(const std::vector<Wire>& wire) {
    QStringList parts;
    for (const Wire& w : wire)
        parts << QStringLiteral("%1/%2/%3").arg(w.function).arg(w.reg).arg(w.value);
    return parts.join(", ");
}

int LastWrite(const std::vector<Wire>& wire, int reg) {
    // Searches from the newest entry back, so with several writes to one register the latest wins.
    // Entries with function code 6 count as writes; a read of the same register is passed over.
    for (auto it = wire.rbegin(); it != wire.rend(); ++it)
        if (it->function == 6 && it->reg == reg) return it->value;
    return -1;
}

std::vector<int> RegistersOf(const std::vector<SimRequest>& requests) {
    std::vector<int> regs;
    for (const auto& r : requests) regs.push_back(r.reg);
    return regs;
}

const std::vector<int> kParameterRegisterOrder = {0,  1,  6,  7,  8,  31, 32,
                                                  33, 34, 14, 15, 18, 19, 255};

// A zero-interval timer tests the condition on each pass of the event loop, nested loops included.
// It is stopped before the action, so an action that waits in a loop of its own is not started
// twice. If the condition never holds the timer goes on running, so whatever the callbacks refer
// to must outlive it.
void DoWhen(std::function<bool()> condition, std::function<void()> action) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (!condition()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

void PlantTraceWhenRecorded(TestDrive& fixture,
                            std::function<void(int k, MotionSnapshot& state)> shape) {
    DoWhen(
        [&fixture] {
            const auto& log = fixture.requests();
            return !log.empty() && log.back().reg == Reg::TraceStatus &&
                   fixture.drive().State().recorder.Status() == 1;
        },
        [&fixture, shape] {
            TraceRecorder& recorder = fixture.drive().State().recorder;
            MotionSnapshot s;
            // A default state at tick 0 gives the first planted sample a predecessor; samples k =
            // 0 to 199 then go in at ticks 1 to 200. The same state object is passed on, so what
            // shape leaves unset keeps its last value.
            recorder.Sample(0, s);
            recorder.Arm(200, 0, 1);
            for (int k = 0; k < 200; ++k) {
                shape(k, s);
                recorder.Sample(k + 1, s);
            }
        });
}

void ProcessDeferredDeletes() {
    // Deleting one object can post the deletion of another, hence more than one round.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
