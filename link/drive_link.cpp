/*
 * Puts the protocol's state back to its start values; the counts, the request observer and the
 * queued actions are left alone.
 */
#include "link/drive_link.h"

void DriveLink::Reset() {
    RequestFrame = {};
    RequestValue = 0;
    ExpectedReplyLength = 0;
    ReplyFrame.clear();
    ReplyValues.clear();
    CrcBytes = {};
    LinkErrorCount = 0;
    BaudFactor = 38;
    LinkIdle = kTrue;
    exchangeOpen = false;
    fastLink = false;
    knownValues.clear();
}

DriveLink& ProgramLink() {
    static DriveLink link;
    return link;
}
