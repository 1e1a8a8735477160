/*
 * Asks for one register and judges by the error count, which a silent drive brings to 12.
 */
#include "link/presence.h"

#include "link/protocol.h"

bool DriveAnswers(DriveLink& link) {
    SendRequest(link, kDriveAddress, kReadRegisters, 0, 1);
    ReadReply(link, kDriveAddress, kReadRegisters);
    return link.LinkErrorCount <= 10;
}
