#include "cli/port_opening.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "link/protocol.h"
#include "platform/serial_port.h"

namespace {
const QString kPortSettings = QStringLiteral("38400,n,8,2");
}  // namespace

int ComNumber(const QString& port) {
    static const QRegularExpression com("^[Cc][Oo][Mm]([0-9]+)$");
    const auto m = com.match(port);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool CheckPortName(const QString& port, QString& error) {
    static const QRegularExpression com("^[Cc][Oo][Mm]");
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    const int number = ComNumber(port);
    const auto m = assigned.match(port);
    if ((port.contains(com) && (number < 1 || number > PortDirectory::kPorts)) ||
        (m.hasMatch() &&
         (m.captured(1).toInt() < 1 || m.captured(1).toInt() > PortDirectory::kPorts))) {
        error = QString("%1: the ports are COM1 to COM12").arg(port);
        return false;
    }
    if (port.isEmpty()) {
        error = "--port needs a device or COMn";
        return false;
    }
    return true;
}

bool OpenPort(const Invocation& inv, const QString& port, CliSeams& seams, int& code) {
    int number = ComNumber(port);
    // "3=/dev/ttyUSB0", as the windows take it: COM3 opens that device.
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    if (const auto m = assigned.match(port); m.hasMatch()) {
        number = m.captured(1).toInt();
        Ports().Assign(number, m.captured(2));
    } else if (number == 0) {
        // A device of its own: the first number nothing stands behind, as --port N=DEVICE of
        // the windows would give it one.
        number = PortDirectory::kPorts;
        for (int n = 1; n <= PortDirectory::kPorts; ++n) {
            const PortEntry& e = Ports().Entry(n);
            if (e.device == port || (e.device.isEmpty() && !e.make)) {
                number = n;
                break;
            }
        }
        Ports().Assign(number, port);
    } else if (!(inv.simulate && number == 1)) {
        Ports().FillFromSystem();
    }
    auto& comm = MSComm1();
    comm.CommPort = number;
    comm.Settings = kPortSettings;
    QString reason;
    if (!comm.Open(&reason)) {
        seams.SayError(QString("%1 could not be opened: %2").arg(port, reason));
        code = kExitPortFailed;
        return false;
    }
    BaudFactor = int16_t(RoundHalfEven(BaudFromSettings(kPortSettings)) / 1000);
    return true;
}

QString PortDevice(const QString& port, bool simulate) {
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    QString device = port;
    if (const auto m = assigned.match(port); m.hasMatch()) {
        device = m.captured(2);
    } else if (const int number = ComNumber(port); number > 0) {
        if (simulate && number == 1) return QStringLiteral("simulated COM1");
        Ports().FillFromSystem();
        device = Ports().Entry(number).device;
        if (device.isEmpty()) return QString("COM%1").arg(number);
    }
    // The same device under two names (a symbolic link, a relative path) is one device.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    return resolved.isEmpty() ? device : resolved;
}

QString PortFileName(const QString& port) { return QFileInfo(port).fileName(); }
