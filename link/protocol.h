#pragma once
// The request/reply link to the drive: one request frame out, one reply frame back, and the waits
// around them. The frames themselves are link/frame_codec.h's.
//
// A caller always does SendRequest, a wait, then ReadReply, and judges the attempt by the link's
// LinkErrorCount (or the error ReadReply returns) before its next request.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/drive_link.h"
#include "link/frame_codec.h"
class QWidget;

inline constexpr const char* kCommunicationErrorText =
    "Unable to communicate with the drive. Please check your connection.";
inline constexpr const char* kCommunicationErrorTitle = "Communication Error";

// CRC-16/MODBUS over all bytes; the result goes to the link's CrcBytes (index 0 low byte).
void ComputeCrc(DriveLink& link, const uint8_t* bytes, int count);
template <typename Bytes>
void ComputeCrc(DriveLink& link, const Bytes& bytes) {
    ComputeCrc(link, bytes.data(), int(bytes.size()));
}

// Builds and sends one request. A register, count or value that does not round into 0..65535
// sends nothing and leaves LinkErrorCount non-zero, so the caller's retries run as for a dead link.
void SendRequest(DriveLink& link, uint8_t address, uint8_t function, float reg, float countOrValue);
// Waits for, reads and checks the reply to the last request; returns why it failed
// (LinkError::None for a reply complete and correct at its first poll).
LinkError ReadReply(DriveLink& link, uint8_t address, uint8_t function);

// The waits between request and reply, and after a successful exchange.
int32_t LongWaitMs(const DriveLink& link);
int32_t ShortWaitMs(const DriveLink& link);
void LongWait(const DriveLink& link);
void ShortWait(const DriveLink& link);

// The fast link, off by default: a request goes out at once instead of a byte per millisecond; a
// wait for a reply ends once exactly the expected bytes have arrived and the line has stayed quiet
// for the inter-frame gap; a wait after a complete, accepted reply shrinks to that gap. What is
// sent, the retries and every outcome stay those of the default link, as do the drive's own
// processing times (the waits between parameter writes, around the store command, the presence
// test) and every timer.
void SetFastLink(DriveLink& link, bool on);
bool FastLink(const DriveLink& link);
inline constexpr int64_t kInterFrameGapUs = 1750;
// The wait between a request and the reading of its reply: `ms`, or less on the fast link.
void AwaitReply(DriveLink& link, int32_t ms);
// A wait after a complete, accepted reply, before the next request of the same action.
void PauseAfterReply(const DriveLink& link, int32_t ms);

const LinkCounts& LinkCounters(const DriveLink& link);
// Sees each request as it goes out (measurements); an empty function ends it.
void ObserveRequests(DriveLink& link,
                     std::function<void(uint8_t function, uint16_t reg, uint16_t value)> observer);

// What an operation on the link came to: nothing wrong, or the kind of error with the port's name
// and the system's reason where the port knows one. True when nothing went wrong.
struct LinkOutcome {
    LinkError error = LinkError::None;
    QString port;
    QString reason;
    explicit operator bool() const { return error == LinkError::None; }
};
// `error` as the link's port saw it.
LinkOutcome FaultOf(const DriveLink& link, LinkError error);

// Writes one register with up to four attempts. No fault when a write succeeded (judged at once,
// before the wait that follows it, in which another exchange may change the link state).
LinkOutcome CheckedWrite(DriveLink& link, uint8_t address, float reg, float value);
// The link stayed dead for `window`'s action: the installed reporter shows the communication
// error, frees the link for the windows and, with `closeWindow`, closes the window (which stops
// its own timers as it closes).
void ReportLinkFailure(QWidget* window, bool closeWindow, const QString& details = QString());
// The installed reporter shows the communication error; the caller goes on.
void ShowCommunicationError();

// The link belongs to one exchange from its SendRequest to the end of its ReadReply.
bool LinkInExchange(const DriveLink& link);
