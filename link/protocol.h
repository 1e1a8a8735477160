#pragma once
// The request/reply link to the drive: one request frame out, one reply frame back. The frames
// resemble Modbus RTU, except that a read reply's byte count is 16 bits wide.
//
// The link state is program-wide, as every window shares the one port. A caller always does
// SendRequest, a wait, then ReadReply, and judges the attempt by LinkErrorCount before its next
// request.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>
class QWidget;

inline constexpr int16_t kTrue = -1;  // 16-bit booleans shared between windows
inline constexpr int16_t kFalse = 0;
inline constexpr uint8_t kDriveAddress = 1;
inline constexpr uint8_t kReadRegisters = 3;
inline constexpr uint8_t kWriteRegister = 6;

extern std::array<uint8_t, 6> RequestFrame;
extern float RequestValue;
extern int16_t ExpectedReplyLength;
extern std::vector<uint8_t> ReplyFrame;
extern std::vector<float> ReplyValues;
extern std::array<uint8_t, 2> CrcBytes;
extern uint8_t LinkErrorCount;
extern int16_t BaudFactor;
extern int16_t LinkIdle;

inline constexpr const char* kCommunicationErrorText =
    "Unable to communicate with the drive. Please check your connection.";
inline constexpr const char* kCommunicationErrorTitle = "Communication Error";

// CRC-16/MODBUS over all bytes; the result goes to CrcBytes (index 0 low byte).
void ComputeCrc(const uint8_t* bytes, int count);
template <typename Bytes>
void ComputeCrc(const Bytes& bytes) {
    ComputeCrc(bytes.data(), int(bytes.size()));
}

// Builds and sends one request. A register, count or value that does not round into 0..65535
// sends nothing and leaves LinkErrorCount non-zero, so the caller's retries run as for a dead link.
void SendRequest(uint8_t address, uint8_t function, float reg, float countOrValue);
// Waits for, reads and checks the reply to the last request.
void ReadReply(uint8_t address, uint8_t function);

// The waits between request and reply, and after a successful exchange.
int32_t LongWaitMs();
int32_t ShortWaitMs();
void LongWait();
void ShortWait();

// The fast link, off by default: a request goes out at once instead of a byte per millisecond; a
// wait for a reply ends once exactly the expected bytes have arrived and the line has stayed quiet
// for the inter-frame gap; a wait after a complete, accepted reply shrinks to that gap. What is
// sent, the retries and every outcome stay those of the default link, as do the drive's own
// processing times (the waits between parameter writes, around the store command, the presence
// test) and every timer.
void SetFastLink(bool on);
bool FastLink();
inline constexpr int64_t kInterFrameGapUs = 1750;
// The wait between a request and the reading of its reply: `ms`, or less on the fast link.
void AwaitReply(int32_t ms);
// A wait after a complete, accepted reply, before the next request of the same action.
void PauseAfterReply(int32_t ms);

// Counts for measurements: requests sent, and replies that failed their check (any reason).
struct LinkCounts {
    uint64_t requests = 0;
    uint64_t failedReplies = 0;
};
const LinkCounts& LinkCounters();
// Sees each request as it goes out (measurements); an empty function ends it.
void ObserveRequests(std::function<void(uint8_t function, uint16_t reg, uint16_t value)> observer);

// Writes one register with up to four attempts. True when a write succeeded (judged at once,
// before the wait that follows it, in which another exchange may change the link state).
bool CheckedWrite(uint8_t address, float reg, float value);
// The link stayed dead for `window`'s action: the installed reporter shows the communication
// error, frees the link for the windows and, with `closeWindow`, closes the window (which stops
// its own timers as it closes).
void ReportLinkFailure(QWidget* window, bool closeWindow, const QString& details = QString());
// The installed reporter shows the communication error; the caller goes on.
void ShowCommunicationError();

// Rounds to the nearest integer, ties to even, as every value sent to the drive is rounded.
int32_t RoundHalfEven(double value);

// The link belongs to one exchange from its SendRequest to the end of its ReadReply.
bool LinkInExchange();

// Puts the link state back as it is at program start (tests).
void ResetLinkState();
