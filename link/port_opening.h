#pragma once
// Opening the link's port by its name, as the connect dialog, the window program's --port and the
// command line give it.
#include <QString>

class DriveLink;

// The COM number `name` stands for, assigning a device where the name gives one: "COM3" is 3;
// "3=/dev/ttyUSB0" is 3, and COM3 opens that device from now on; any other name (a device path or
// a system port name) is the number that already opens it, else the first number nothing stands
// behind (12 when none is free), which then opens it.
int PortNumberForName(const QString& name);

// Opens `link`'s port as COM `number` with `settings` ("38400,n,8,2") and reckons the link's
// BaudFactor from them. False, with the system's reason, when the port cannot be opened.
bool OpenLinkPort(DriveLink& link, int number, const QString& settings, QString* reason);
