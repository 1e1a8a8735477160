#include "tests/support/test_support.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/simulated_port.h"
#include "scope/trace_state.h"
#include "shell/main_window.h"
#include "shell/program_state.h"

TestDrive::TestDrive() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    UseVirtualClock(true);
    MSComm1().Close();
    ResetSimulatedDrive();
    Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
    ResetProgramState();
    Recorder().Clear();
    Recorder().active = true;
}

TestDrive::~TestDrive() {
    MSComm1().Close();
    Recorder().Clear();
}

SimDrive& TestDrive::drive() { return SimulatedDrive(); }

void TestDrive::OpenPort() {
    MSComm1().CommPort = 1;
    MSComm1().Settings = "38400,n,8,2";
    MSComm1().Open(nullptr);
    BaudFactor = 38;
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

MDIForm1* ConnectedMainWindow(TestDrive& fixture) {
    auto* window = new MDIForm1();
    window->show();
    ShowConnectDialog();
    ConnectDialog()->openPort->click();
    fixture.ClearLog();
    return window;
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

std::vector<int> RegistersOf(const std::vector<SimRequest>& requests) {
    std::vector<int> regs;
    for (const auto& r : requests) regs.push_back(r.reg);
    return regs;
}

const std::vector<int> kParameterRegisterOrder = {0,  1,  6,  7,  8,  31, 32,
                                                  33, 34, 14, 15, 18, 19, 255};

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

void ProcessDeferredDeletes() {
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CloseByUser(QWidget* form) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->close();
    else
        form->close();
}

int PixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPointF pos) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void SetExamplePositionSpans() {
    HalfSpan[SpanPosition][SpanError] = 55;
    FullSpan[SpanPosition][SpanError] = 110;
    HalfSpan[SpanVelocity][SpanMeasured] = 1320;
    FullSpan[SpanVelocity][SpanMeasured] = 2640;
    HalfSpan[SpanCurrent][SpanMeasured] = 990;
    FullSpan[SpanCurrent][SpanMeasured] = 1980;
}
