#pragma once
// The port a --port value names: checked, resolved to its device, and opened as COMn of the
// windows at the drive's settings.
#include <QString>

#include "cli/cli_seams.h"
#include "cli/invocation.h"

// "COM3" (any case) gives 3; anything else is a device.
int ComNumber(const QString& port);

// False with `error` when `port` names no port the windows could open (COM13, 13=DEVICE, "").
bool CheckPortName(const QString& port, QString& error);

// Opens `port` as COMn of the windows; false (said) with the code to exit with.
bool OpenPort(const Invocation& invocation, const QString& port, CliSeams& seams, int& code);

// The device a --port value opens, its symbolic links resolved, so that one device given under
// two names is seen as one.
QString PortDevice(const QString& port, bool simulate);

// The port's name in a backup file pattern: "COM3" stays, a device gives its file name.
QString PortFileName(const QString& port);
