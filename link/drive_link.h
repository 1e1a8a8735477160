#pragma once
// The link to one drive: the port it talks through and everything the protocol keeps between a
// request and its reply, the waits and the turns of the actions that share it. The program has
// one, reached through ProgramLink(); the functions of link/ take the link they work on.
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/serial_port.h"

inline constexpr int16_t kTrue = -1;  // 16-bit booleans shared between windows
inline constexpr int16_t kFalse = 0;

// Counts for measurements: requests sent, and replies that failed their check (any reason).
struct LinkCounts {
    uint64_t requests = 0;
    uint64_t failedReplies = 0;
};

class DriveLink {
  public:
    DriveLink() = default;
    DriveLink(const DriveLink&) = delete;
    DriveLink& operator=(const DriveLink&) = delete;

    // The port the link talks through.
    SerialPort MSComm1;
    // The port and settings last chosen in the connect dialog; kept, like the port, by Reset.
    uint8_t PortNumber = 1;                // 1..12, the item data of the selected port
    QString PortSettings = "38400,n,8,2";  // the selected baud rate followed by ",n,8,2"

    // The last request, the reply expected and the reply received, as the protocol keeps them.
    std::array<uint8_t, 6> RequestFrame{};
    float RequestValue = 0;
    int16_t ExpectedReplyLength = 0;
    std::vector<uint8_t> ReplyFrame;
    std::vector<float> ReplyValues;
    std::array<uint8_t, 2> CrcBytes{};
    // Failed polls of the last reply: 0 when it was complete and correct at the first.
    uint8_t LinkErrorCount = 0;
    // The baud rate in thousands, from which the waits are reckoned.
    int16_t BaudFactor = 38;
    // kTrue while no window's action holds the drive busy.
    int16_t LinkIdle = kTrue;

    bool fastLink = false;
    // From SendRequest to the end of its ReadReply.
    bool exchangeOpen = false;
    LinkCounts counts;
    std::function<void(uint8_t function, uint16_t reg, uint16_t value)> requestObserver;
    // What the drive's registers held as this port session last read or wrote them, for the
    // change journal's value before (see link/write_journal.h).
    std::map<uint16_t, uint16_t> knownValues;

    // The actions waiting for their turn (see WhenLinkFree).
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::deque<Waiting> waiting;
    bool turnScheduled = false;

    // Everything back as at program start; the port stays as it is.
    void Reset();
};

// The program's one link to its drive.
DriveLink& ProgramLink();
