#include "link/presence.h"

#include "link/protocol.h"

bool DriveAnswers() {
    SendRequest(kDriveAddress, kReadRegisters, 0, 1);
    ReadReply(kDriveAddress, kReadRegisters);
    return LinkErrorCount <= 10;
}
