#include "link/exchange.h"

#include "link/protocol.h"

namespace {
Reply TakeReply() { return Reply{ReplyFrame, ReplyValues}; }

int32_t ReplyWaitMs(const ExchangeOptions& options) {
    if (options.waitMs) return options.waitMs();
    return options.wait == ReplyWait::Long ? LongWaitMs() : ShortWaitMs();
}

std::optional<Reply> Attempt(uint8_t function, float reg, float countOrValue,
                             const ExchangeOptions& options) {
    SendRequest(kDriveAddress, function, reg, countOrValue);
    AwaitReply(ReplyWaitMs(options));
    ReadReply(kDriveAddress, function);
    if (LinkErrorCount != 0) return std::nullopt;
    return TakeReply();
}
}  // namespace

uint16_t Reply::Word() const {
    if (frame.size() < 6) return 0;
    return uint16_t(frame[4] * 256 + frame[5]);
}

std::optional<Reply> TryExchange(uint8_t function, float reg, float countOrValue, ReplyWait wait) {
    return Attempt(function, reg, countOrValue, ExchangeOptions{wait});
}

std::optional<Reply> Exchange(uint8_t function, float reg, float countOrValue,
                              FailureBudget& budget, ExchangeOptions options) {
    for (;;) {
        if (auto reply = Attempt(function, reg, countOrValue, options)) {
            if (options.waitAfterSuccess) {
                PauseAfterReply(options.waitMs ? options.waitMs() : LongWaitMs());
                // Another window's queued exchange may run inside that wait; the globals go back
                // to this reply for callers that read them.
                ReplyFrame = reply->frame;
                ReplyValues = reply->values;
                LinkErrorCount = 0;
            }
            return reply;
        }
        if (!budget.Spend()) return std::nullopt;
    }
}

std::optional<Reply> Exchange(uint8_t function, float reg, float countOrValue, int attempts,
                              ExchangeOptions options) {
    if (attempts <= 0) return std::nullopt;
    FailureBudget budget(attempts);
    return Exchange(function, reg, countOrValue, budget, options);
}

std::optional<Reply> Exchange(uint8_t function, float reg, float countOrValue, int attempts,
                              ReplyWait wait) {
    return Exchange(function, reg, countOrValue, attempts, ExchangeOptions{wait, true});
}

uint16_t ReplyWord() {
    if (ReplyFrame.size() < 6) return 0;
    return uint16_t(ReplyFrame[4] * 256 + ReplyFrame[5]);
}
