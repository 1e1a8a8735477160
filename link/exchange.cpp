#include "link/exchange.h"

#include "link/protocol.h"

bool TryExchange(uint8_t function, float reg, float countOrValue, ReplyWait wait) {
    SendRequest(kDriveAddress, function, reg, countOrValue);
    if (wait == ReplyWait::Long)
        LongWait();
    else
        ShortWait();
    ReadReply(kDriveAddress, function);
    return LinkErrorCount == 0;
}

bool Exchange(uint8_t function, float reg, float countOrValue, int attempts, ReplyWait wait) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (TryExchange(function, reg, countOrValue, wait)) {
            // Another window's queued exchange may run inside the wait that follows; the caller
            // reads this reply afterwards, so it is kept and put back.
            const auto frame = ReplyFrame;
            const auto values = ReplyValues;
            LongWait();
            ReplyFrame = frame;
            ReplyValues = values;
            LinkErrorCount = 0;
            return true;
        }
    }
    return false;
}

uint16_t ReplyWord() {
    if (ReplyFrame.size() < 6) return 0;
    return uint16_t(ReplyFrame[4] * 256 + ReplyFrame[5]);
}
