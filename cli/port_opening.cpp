/*
 * Interprets the text of a port option, which can be COMn, n=DEVICE or a bare device, and opens
 * the program's link on it. CheckPortName comes first and refuses numbers out of range; OpenPort
 * relies on that check and does not repeat it. The system's port list is consulted only for a COM
 * number, as the other forms name their device themselves.
 */
#include "cli/port_opening.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "link/drive_link.h"
#include "link/port_opening.h"
#include "link/protocol.h"
#include "platform/serial_port.h"

namespace {
const QString kPortSettings = QStringLiteral("38400,n,8,2");
}  // namespace

// Also 0 for COM0 and for a number too large for an int, so callers test for a value above 0.
int ComNumber(const QString& port) {
    static const QRegularExpression com("^[Cc][Oo][Mm]([0-9]+)$");
    const auto m = com.match(port);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool CheckPortName(const QString& port, QString& error) {
    // Not anchored at the end: a name that merely begins with "com" is held to the COM rules.
    // "COMx" gives number 0 and is refused just as COM13 is.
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
    // "3=/dev/ttyUSB0" as the windows take it, a device of its own, or a COM number, whose
    // device the system's list gives.
    const int number = PortNumberForName(port);
    // Simulated COM1 has had its backend assigned by RunOnOnePort and needs no system list.
    if (ComNumber(port) > 0 && !(inv.simulate && number == 1)) Ports().FillFromSystem();
    QString reason;
    if (!OpenLinkPort(ProgramLink(), number, kPortSettings, &reason)) {
        seams.SayError(QString("%1 could not be opened: %2").arg(port, reason));
        code = kExitPortFailed;
        return false;
    }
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
        // With no device known, the number is written in one fixed form, so that com3 and COM3
        // still compare as equal.
        if (device.isEmpty()) return QString("COM%1").arg(number);
    }
    // The same device under two names (a symbolic link, a relative path) is one device.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the name as given is returned
    // then.
    return resolved.isEmpty() ? device : resolved;
}

QString PortFileName(const QString& port) { return QFileInfo(port).fileName(); }
