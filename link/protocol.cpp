#include "link/protocol.h"

#include <algorithm>
#include <cmath>

#include "link/link_report.h"
#include "link/link_turns.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "shell/status.h"

std::array<uint8_t, 6> RequestFrame{};
float RequestValue = 0;
int16_t ExpectedReplyLength = 0;
std::vector<uint8_t> ReplyFrame;
std::vector<float> ReplyValues;
std::array<uint8_t, 2> CrcBytes{};
uint8_t LinkErrorCount = 0;
int16_t BaudFactor = 38;
int16_t LinkIdle = kTrue;

namespace {
bool exchangeOpen = false;
bool fastLink = false;
LinkCounts counts;
std::function<void(uint8_t, uint16_t, uint16_t)> requestObserver;
// How often the fast link looks for a complete reply.
constexpr int64_t kReplyPollUs = 250;

// A checked write gives the drive four attempts, not the twelve of the windows' exchanges.
constexpr int kCheckedWriteAttempts = 4;

// The request's 16-bit fields; false when a value does not round into 0..65535.
bool ToField(float value, uint8_t& high, uint8_t& low) {
    if (!std::isfinite(value)) return false;
    const int32_t rounded = RoundHalfEven(value);
    if (rounded < 0 || rounded > 65535) return false;
    high = uint8_t((rounded & 0xFF00) / 256);
    low = uint8_t(rounded & 0xFF);
    return true;
}

// What a reply that never completes leaves in LinkErrorCount: eleven short waits and the last
// poll.
constexpr uint8_t kNoReplyErrorCount = 12;

void AddError() {
    if (LinkErrorCount < 255) ++LinkErrorCount;
}
}  // namespace

int32_t RoundHalfEven(double value) { return int32_t(std::nearbyint(value)); }

void ComputeCrc(const uint8_t* bytes, int count) {
    uint8_t low = 0xFF, high = 0xFF;
    for (int i = 0; i < count; ++i) {
        low ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = low & 1;
            low = uint8_t((low >> 1) | ((high & 1) << 7));
            high = uint8_t(high >> 1);
            if (carry) {
                high ^= 0xA0;
                low ^= 0x01;
            }
        }
    }
    CrcBytes = {low, high};
}

bool LinkInExchange() { return exchangeOpen; }

void SendRequest(uint8_t address, uint8_t function, float reg, float countOrValue) {
    LinkErrorCount = 0;
    auto& port = MSComm1();
    port.ClearOutput();
    port.ClearInput();
    RequestValue = countOrValue;
    uint8_t regHigh = 0, regLow = 0, valueHigh = 0, valueLow = 0;
    if (!ToField(reg, regHigh, regLow) || !ToField(countOrValue, valueHigh, valueLow)) {
        // Nothing goes out; ReadReply then finds no reply, as on a dead link.
        LinkErrorCount = 1;
        exchangeOpen = true;
        return;
    }
    RequestFrame = {address, function, regHigh, regLow, valueHigh, valueLow};
    ComputeCrc(RequestFrame);
    switch (function) {
        case kReadRegisters:
            ExpectedReplyLength = int16_t(RoundHalfEven(double(countOrValue) * 2 + 6));
            break;
        case kWriteRegister:
            ExpectedReplyLength = 8;
            break;
        case 10:
            break;
        default:
            ShowCommunicationError();
            break;
    }
    exchangeOpen = true;
    QByteArray frame(reinterpret_cast<const char*>(RequestFrame.data()), 6);
    frame.append(char(CrcBytes[0]));
    frame.append(char(CrcBytes[1]));
    ++counts.requests;
    if (requestObserver)
        requestObserver(function, uint16_t(regHigh * 256 + regLow),
                        uint16_t(valueHigh * 256 + valueLow));
    if (fastLink) {
        port.Output(frame);
        return;
    }
    for (char byte : frame) {
        port.Output(QByteArray(1, byte));
        Pause(1);
    }
}

int32_t LongWaitMs() {
    const int16_t factor = BaudFactor > 0 ? BaudFactor : 1;
    return int16_t(10 * ExpectedReplyLength) / factor + 5;
}

int32_t ShortWaitMs() {
    const int16_t factor = BaudFactor > 0 ? BaudFactor : 1;
    return ExpectedReplyLength / factor + 1;
}

void LongWait() { Pause(LongWaitMs()); }
void ShortWait() { Pause(ShortWaitMs()); }

const LinkCounts& LinkCounters() { return counts; }

void ObserveRequests(std::function<void(uint8_t, uint16_t, uint16_t)> observer) {
    requestObserver = std::move(observer);
}

void SetFastLink(bool on) { fastLink = on; }
bool FastLink() { return fastLink; }

void AwaitReply(int32_t ms) {
    if (!fastLink) {
        Pause(ms);
        return;
    }
    auto& port = MSComm1();
    const int64_t end = NowMicroseconds() + int64_t(std::max(ms, 0)) * 1000;
    for (;;) {
        const int64_t left = end - NowMicroseconds();
        if (left <= 0) return;
        const int n = port.InBufferCount();
        // A surplus is judged by ReadReply as on the default link.
        if (n > ExpectedReplyLength && ExpectedReplyLength > 0) return;
        if (n == ExpectedReplyLength && n > 0) {
            // Complete, unless a further byte follows within the gap: ReadReply then sees it.
            PauseMicroseconds(std::min(kInterFrameGapUs, left));
            return;
        }
        // The missing bytes cannot arrive sooner than one character time each (10 bits at a
        // little more than the baud rate BaudFactor gives), so there is no use looking before.
        const int64_t charUs = 10000 / (std::max<int64_t>(BaudFactor, 1) + 1);
        const int64_t missing = std::max(ExpectedReplyLength - n, 1);
        PauseMicroseconds(std::min(std::max(kReplyPollUs, missing * charUs), left));
    }
}

void PauseAfterReply(int32_t ms) {
    if (fastLink)
        PauseMicroseconds(std::min(kInterFrameGapUs, int64_t(std::max(ms, 0)) * 1000));
    else
        Pause(ms);
}

void ReadReply(uint8_t address, uint8_t function) {
    struct Release {
        ~Release() {
            if (LinkErrorCount != 0) ++counts.failedReplies;
            exchangeOpen = false;
            LinkFreed();
        }
    } release;
    auto& port = MSComm1();
    const bool sent = LinkErrorCount == 0;
    for (;;) {
        // Nothing arrives from a device that is gone: the attempt fails at once, as it would
        // after every short wait on a dead link.
        if (port.DeviceGone()) {
            LinkErrorCount = std::max<uint8_t>(LinkErrorCount, kNoReplyErrorCount);
            return;
        }
        // A request that was never sent can only time out.
        const int n = port.InBufferCount();
        if (sent && n > ExpectedReplyLength) {
            AddError();
            return;
        }
        if (sent && n == ExpectedReplyLength) break;
        if (LinkErrorCount > 10) {
            AddError();
            return;
        }
        AddError();
        ShortWait();
    }
    const QByteArray bytes = port.Input();
    ReplyFrame.assign(bytes.begin(), bytes.end());
    ShortWait();
    const int n = int(ReplyFrame.size());
    if (n < 4 || ReplyFrame[0] != address || ReplyFrame[1] != function) {
        AddError();
        ShowCommunicationError();
        return;
    }
    ComputeCrc(ReplyFrame.data(), n - 2);
    if (CrcBytes[0] != ReplyFrame[n - 2] || CrcBytes[1] != ReplyFrame[n - 1]) {
        AddError();
        ShowCommunicationError();
        return;
    }
    if (function == kReadRegisters) {
        const int count = ReplyFrame[2] * 256 + ReplyFrame[3];
        if (float(count) != 2 * RequestValue || 2 * (n - 6) != 2 * count) {
            AddError();
            return;
        }
        const int values = count / 2;
        ReplyValues.assign(values, 0.0f);
        for (int i = 0; i < values; ++i) {
            int v = ReplyFrame[4 + 2 * i] * 256 + ReplyFrame[5 + 2 * i];
            if (v > 32767) v -= 65536;
            ReplyValues[i] = float(v);
        }
        return;
    }
    if (function == kWriteRegister) {
        if (!std::equal(RequestFrame.begin() + 2, RequestFrame.end(), ReplyFrame.begin() + 2))
            AddError();
    }
}

// Built on SendRequest and ReadReply like the windows' Exchange, not on it: the write goes to the
// caller's address, and the status is said again at every attempt.
bool CheckedWrite(uint8_t address, float reg, float value) {
    for (int attempt = 1; attempt <= kCheckedWriteAttempts; ++attempt) {
        SetStatusText(kStatusCommunicating);
        SendRequest(address, kWriteRegister, reg, value);
        AwaitReply(LongWaitMs());
        ReadReply(address, kWriteRegister);
        if (LinkErrorCount == 0) {
            PauseAfterReply(LongWaitMs());
            SetStatusText(kStatusReady);
            return true;
        }
    }
    // The status text stays "Communicating...".
    ShowCommunicationError();
    LinkIdle = kTrue;
    return false;
}

void ShowCommunicationError() { ActiveLinkReporter().CommunicationError(); }

void ReportLinkFailure(QWidget* window, bool closeWindow, const QString& details) {
    ActiveLinkReporter().LinkFailed(window, closeWindow, details);
}

void ResetLinkState() {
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
}
