#include "scope/scope_link.h"

#include "link/protocol.h"
#include "platform/clock.h"

int32_t ScopeWaitMs(int32_t margin) {
    const int16_t factor = BaudFactor > 0 ? BaudFactor : 1;
    return int16_t(10 * ExpectedReplyLength) / factor + margin;
}

void ScopePause(int32_t margin) { Pause(ScopeWaitMs(margin)); }

bool ScopeAttempt(uint8_t function, float reg, float countOrValue, int32_t margin) {
    SendRequest(kDriveAddress, function, reg, countOrValue);
    ScopePause(margin);
    ReadReply(kDriveAddress, function);
    return LinkErrorCount == 0;
}

bool ScopeExchange(uint8_t function, float reg, float countOrValue) {
    for (int failures = 0;; ++failures) {
        if (ScopeAttempt(function, reg, countOrValue)) return true;
        if (failures > 10) return false;
    }
}
