/*
 * Runs request, wait and reply as one attempt, and repeats it until a reply is good at its first
 * poll or the failures allowed are used up. A result carries its own copy of the frame and values,
 * so it outlives later exchanges on the same link. The journal record is opened before the first
 * request and finished once, with the final outcome.
 */
#include "link/exchange.h"

#include "link/protocol.h"
#include "link/write_journal.h"

namespace {
int32_t ReplyWaitMs(const DriveLink& link, const ExchangeOptions& options) {
    if (options.waitMs) return options.waitMs(link);
    // With 8 reply bytes expected and a BaudFactor of 38, the long wait is 80 / 38 + 5 = 7 ms and
    // the short one 8 / 38 + 1 = 1 ms.
    return options.wait == ReplyWait::Long ? LongWaitMs(link) : ShortWaitMs(link);
}

ExchangeResult Attempt(DriveLink& link, uint8_t function, float reg, float countOrValue,
                       const ExchangeOptions& options) {
    SendRequest(link, kDriveAddress, function, reg, countOrValue);
    AwaitReply(link, ReplyWaitMs(link, options));
    const LinkError error = ReadReply(link, kDriveAddress, function);
    // The count decides, not the returned error: a correct reply that needed short waits leaves it
    // above zero and fails here too.
    if (link.LinkErrorCount != 0) {
        const LinkOutcome fault = FaultOf(link, error);
        return ExchangeResult(fault.error, fault.port, fault.reason);
    }
    return Reply{link.ReplyFrame, link.ReplyValues};
}
}  // namespace

uint16_t Reply::Word() const {
    // A frame too short to hold the value gives 0, the same as a register that holds 0; callers
    // tell the two apart by the frame.
    if (frame.size() < 6) return 0;
    return uint16_t(frame[4] * 256 + frame[5]);
}

ExchangeResult TryExchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                           ReplyWait wait) {
    JournalledWrite record(link, function, reg, countOrValue);
    auto result = Attempt(link, function, reg, countOrValue, ExchangeOptions{wait});
    record.Finish(link, bool(result));
    return result;
}

ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        FailureBudget& budget, ExchangeOptions options) {
    // Recorded once the attempts are over, before the wait after the reply: never between a
    // request and its reply.
    JournalledWrite record(link, function, reg, countOrValue);
    for (;;) {
        auto result = Attempt(link, function, reg, countOrValue, options);
        if (result) {
            record.Finish(link, true);
            if (options.waitAfterSuccess) {
                PauseAfterReply(link, options.waitMs ? options.waitMs(link) : LongWaitMs(link));
                // Another window's queued exchange may run inside that wait; the link goes back
                // to this reply for callers that read it.
                link.ReplyFrame = result->frame;
                link.ReplyValues = result->values;
                link.LinkErrorCount = 0;
            }
            return result;
        }
        // A budget of 5 allows five attempts, the fifth failure ending the loop. The budget
        // belongs to the caller, so failures spent here leave fewer for its next exchange.
        if (!budget.Spend()) {
            record.Finish(link, false);
            return result;
        }
    }
}

ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        int attempts, ExchangeOptions options) {
    // The loop attempts before it spends, so without this a count of 0 would still send one
    // request.
    if (attempts <= 0) return ExchangeResult(LinkError::NoReply, link.MSComm1.DeviceName(), {});
    FailureBudget budget(attempts);
    return Exchange(link, function, reg, countOrValue, budget, options);
}

ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        int attempts, ReplyWait wait) {
    return Exchange(link, function, reg, countOrValue, attempts, ExchangeOptions{wait, true});
}

uint16_t ReplyWord(const DriveLink& link) {
    if (link.ReplyFrame.size() < 6) return 0;
    return uint16_t(link.ReplyFrame[4] * 256 + link.ReplyFrame[5]);
}
