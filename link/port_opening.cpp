/*
 * Turns a port's name into a COM number, recording its device in the port directory where needed,
 * and opens the link's port under that number.
 */
#include "link/port_opening.h"

#include <QRegularExpression>

#include "link/protocol.h"
#include "link/write_journal.h"
#include "platform/serial_port.h"

int PortNumberForName(const QString& name) {
    static const QRegularExpression com("^[Cc][Oo][Mm]([0-9]+)$");
    // A plain COM name only yields its number; the directory stays unchanged.
    if (const auto m = com.match(name); m.hasMatch()) return m.captured(1).toInt();
    static const QRegularExpression assigned("^([0-9]+)=(.+)$");
    if (const auto m = assigned.match(name); m.hasMatch()) {
        const int number = m.captured(1).toInt();
        Ports().Assign(number, m.captured(2));
        return number;
    }
    int number = PortDirectory::kPorts;
    for (int n = 1; n <= PortDirectory::kPorts; ++n) {
        const PortEntry& e = Ports().Entry(n);
        if (e.device == name || (e.device.isEmpty() && !e.make)) {
            number = n;
            break;
        }
    }
    Ports().Assign(number, name);
    return number;
}

bool OpenLinkPort(DriveLink& link, int number, const QString& settings, QString* reason) {
    auto& port = link.MSComm1;
    port.CommPort = number;
    port.Settings = settings;
    // Another port, or the same one after a close, may lead to another drive.
    ForgetKnownValues(link);
    if (!port.Open(reason)) return false;
    // Integer division drops the rest: 38400 gives 38. A failed open leaves the earlier factor in
    // place.
    link.BaudFactor = int16_t(RoundHalfEven(BaudFromSettings(settings)) / 1000);
    return true;
}
