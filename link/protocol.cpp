#include "link/protocol.h"

#include <algorithm>
#include <cmath>

#include "link/link_report.h"
#include "link/link_turns.h"
#include "link/write_journal.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "shell/status.h"

namespace {
// How often the fast link looks for a complete reply.
constexpr int64_t kReplyPollUs = 250;

// A checked write gives the drive four attempts, not the twelve of the windows' exchanges.
constexpr int kCheckedWriteAttempts = 4;

// What a reply that never completes leaves in LinkErrorCount: eleven short waits and the last
// poll.
constexpr uint8_t kNoReplyErrorCount = 12;

void AddError(DriveLink& link) {
    if (link.LinkErrorCount < 255) ++link.LinkErrorCount;
}
}  // namespace

void ComputeCrc(DriveLink& link, const uint8_t* bytes, int count) {
    link.CrcBytes = Crc16(bytes, count);
}

bool LinkInExchange(const DriveLink& link) { return link.exchangeOpen; }

void SendRequest(DriveLink& link, uint8_t address, uint8_t function, float reg,
                 float countOrValue) {
    link.LinkErrorCount = 0;
    auto& port = link.MSComm1;
    port.ClearOutput();
    port.ClearInput();
    link.RequestValue = countOrValue;
    const auto request = BuildRequest(address, function, reg, countOrValue);
    if (!request) {
        // Nothing goes out; ReadReply then finds no reply, as on a dead link.
        link.LinkErrorCount = 1;
        link.exchangeOpen = true;
        return;
    }
    link.RequestFrame = *request;
    const auto frame = WithCrc(*request);
    link.CrcBytes = {frame[6], frame[7]};
    switch (function) {
        case kReadRegisters:
        case kWriteRegister:
            link.ExpectedReplyLength = int16_t(ExpectedLength(function, countOrValue));
            break;
        case 10:
            break;
        default:
            ShowCommunicationError();
            break;
    }
    link.exchangeOpen = true;
    ++link.counts.requests;
    if (link.requestObserver)
        link.requestObserver(function, uint16_t(frame[2] * 256 + frame[3]),
                             uint16_t(frame[4] * 256 + frame[5]));
    const QByteArray bytes(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
    if (link.fastLink) {
        port.Output(bytes);
        return;
    }
    for (char byte : bytes) {
        port.Output(QByteArray(1, byte));
        Pause(1);
    }
}

int32_t LongWaitMs(const DriveLink& link) {
    const int16_t factor = link.BaudFactor > 0 ? link.BaudFactor : 1;
    return int16_t(10 * link.ExpectedReplyLength) / factor + 5;
}

int32_t ShortWaitMs(const DriveLink& link) {
    const int16_t factor = link.BaudFactor > 0 ? link.BaudFactor : 1;
    return link.ExpectedReplyLength / factor + 1;
}

void LongWait(const DriveLink& link) { Pause(LongWaitMs(link)); }
void ShortWait(const DriveLink& link) { Pause(ShortWaitMs(link)); }

const LinkCounts& LinkCounters(const DriveLink& link) { return link.counts; }

void ObserveRequests(DriveLink& link, std::function<void(uint8_t, uint16_t, uint16_t)> observer) {
    link.requestObserver = std::move(observer);
}

void SetFastLink(DriveLink& link, bool on) { link.fastLink = on; }
bool FastLink(const DriveLink& link) { return link.fastLink; }

void AwaitReply(DriveLink& link, int32_t ms) {
    if (!link.fastLink) {
        Pause(ms);
        return;
    }
    auto& port = link.MSComm1;
    const int64_t end = NowMicroseconds() + int64_t(std::max(ms, 0)) * 1000;
    for (;;) {
        const int64_t left = end - NowMicroseconds();
        if (left <= 0) return;
        const int n = port.InBufferCount();
        const int expected = link.ExpectedReplyLength;
        // A surplus is judged by ReadReply as on the default link.
        if (n > expected && expected > 0) return;
        if (n == expected && n > 0) {
            // Complete, unless a further byte follows within the gap: ReadReply then sees it.
            PauseMicroseconds(std::min(kInterFrameGapUs, left));
            return;
        }
        // The missing bytes cannot arrive sooner than one character time each (10 bits at a
        // little more than the baud rate BaudFactor gives), so there is no use looking before.
        const int64_t charUs = 10000 / (std::max<int64_t>(link.BaudFactor, 1) + 1);
        const int64_t missing = std::max(expected - n, 1);
        PauseMicroseconds(std::min(std::max(kReplyPollUs, missing * charUs), left));
    }
}

void PauseAfterReply(const DriveLink& link, int32_t ms) {
    if (link.fastLink)
        PauseMicroseconds(std::min(kInterFrameGapUs, int64_t(std::max(ms, 0)) * 1000));
    else
        Pause(ms);
}

LinkError ReadReply(DriveLink& link, uint8_t address, uint8_t function) {
    struct Release {
        DriveLink& link;
        ~Release() {
            if (link.LinkErrorCount != 0) ++link.counts.failedReplies;
            link.exchangeOpen = false;
            LinkFreed(link);
        }
    } release{link};
    auto& port = link.MSComm1;
    const bool sent = link.LinkErrorCount == 0;
    for (;;) {
        // Nothing arrives from a device that is gone: the attempt fails at once, as it would
        // after every short wait on a dead link.
        if (port.DeviceGone()) {
            link.LinkErrorCount = std::max<uint8_t>(link.LinkErrorCount, kNoReplyErrorCount);
            return LinkError::PortGone;
        }
        // A request that was never sent can only time out.
        const int n = port.InBufferCount();
        if (sent && n > link.ExpectedReplyLength) {
            AddError(link);
            return LinkError::WrongLengthOrEcho;
        }
        if (sent && n == link.ExpectedReplyLength) break;
        if (link.LinkErrorCount > 10) {
            AddError(link);
            if (!port.PortOpen()) return LinkError::PortError;
            return n == 0 || !sent ? LinkError::NoReply : LinkError::Incomplete;
        }
        AddError(link);
        ShortWait(link);
    }
    const QByteArray bytes = port.Input();
    link.ReplyFrame.assign(bytes.begin(), bytes.end());
    ShortWait(link);
    const CheckedReply checked =
        CheckReply(link.RequestFrame, link.RequestValue, address, function, link.ReplyFrame);
    if (checked.crc) link.CrcBytes = *checked.crc;
    switch (checked.error) {
        case LinkError::None:
            break;
        case LinkError::WrongAddress:
        case LinkError::WrongFunction:
        case LinkError::BadCrc:
            // A garbled reply is shown at once; the caller's next attempt may mend it.
            AddError(link);
            ShowCommunicationError();
            return checked.error;
        default:
            AddError(link);
            return checked.error;
    }
    if (function == kReadRegisters) link.ReplyValues = checked.values;
    // A correct reply tells what the drive holds, also one that needed short waits.
    LearnFromReply(link, function, uint16_t(link.RequestFrame[2] * 256 + link.RequestFrame[3]),
                   uint16_t(link.RequestFrame[4] * 256 + link.RequestFrame[5]));
    // A correct reply that needed short waits was not complete at the first poll.
    return link.LinkErrorCount == 0 ? LinkError::None : LinkError::Incomplete;
}

LinkOutcome FaultOf(const DriveLink& link, LinkError error) {
    LinkOutcome fault;
    fault.error = error;
    if (error == LinkError::None) return fault;
    fault.port = link.MSComm1.DeviceName();
    fault.reason = link.MSComm1.ErrorReason();
    return fault;
}

// Built on SendRequest and ReadReply like the windows' Exchange, not on it: the write goes to the
// caller's address, and the status is said again at every attempt.
LinkOutcome CheckedWrite(DriveLink& link, uint8_t address, float reg, float value) {
    LinkError error = LinkError::None;
    JournalledWrite record(link, kWriteRegister, reg, value);
    for (int attempt = 1; attempt <= kCheckedWriteAttempts; ++attempt) {
        SetStatusText(kStatusCommunicating);
        SendRequest(link, address, kWriteRegister, reg, value);
        AwaitReply(link, LongWaitMs(link));
        error = ReadReply(link, address, kWriteRegister);
        if (link.LinkErrorCount == 0) {
            record.Finish(link, true);
            PauseAfterReply(link, LongWaitMs(link));
            SetStatusText(kStatusReady);
            return {};
        }
    }
    // The status text stays "Communicating...".
    const LinkOutcome fault = FaultOf(link, error);
    record.Finish(link, false);
    ShowCommunicationError();
    link.LinkIdle = kTrue;
    return fault;
}

void ShowCommunicationError() { ActiveLinkReporter().CommunicationError(); }

void ReportLinkFailure(QWidget* window, bool closeWindow, const QString& details) {
    ActiveLinkReporter().LinkFailed(window, closeWindow, details);
}
