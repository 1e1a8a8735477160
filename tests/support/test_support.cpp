#include "tests/support/test_support.h"

#include <QApplication>
#include <QPushButton>

#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/simulated_port.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"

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
