#pragma once
// The calling pattern every action uses: SendRequest, a wait, ReadReply, judged by
// LinkErrorCount = 0 (a reply complete and correct at its first poll), repeated up to a number of
// attempts or until a failure budget shared by several exchanges is spent. The reply, or what went
// wrong, comes back as a value, so that a caller never depends on the link's state surviving its
// next wait; the link is still filled as the protocol describes.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/frame_codec.h"

class DriveLink;

enum class ReplyWait { Long, Short };

// Attempts of one exchange in the tuning windows and the scope, and in the error tracing window.
inline constexpr int kWindowAttempts = 12;
inline constexpr int kErrorWindowAttempts = 5;

// One reply as the drive gave it.
struct Reply {
    std::vector<uint8_t> frame;
    std::vector<float> values;  // the words of a read, signed as ReplyValues holds them
    // A single-register read's value as the windows take it: bytes 4 and 5, unsigned.
    uint16_t Word() const;
};

// What an exchange came to: the reply, or why the last attempt failed, on which port, and the
// system's reason where the port knows one. Used as an optional reply is: true, * and -> when the
// reply came.
class ExchangeResult {
  public:
    ExchangeResult() = default;
    ExchangeResult(Reply reply) : reply_(std::move(reply)) {}
    ExchangeResult(LinkError error, QString port, QString reason)
        : error_(error), port_(std::move(port)), reason_(std::move(reason)) {}

    explicit operator bool() const { return reply_.has_value(); }
    bool has_value() const { return reply_.has_value(); }
    const Reply& operator*() const { return *reply_; }
    Reply& operator*() { return *reply_; }
    const Reply* operator->() const { return &*reply_; }
    Reply* operator->() { return &*reply_; }
    const Reply& value() const { return reply_.value(); }
    operator std::optional<Reply>() const { return reply_; }

    // LinkError::None when the reply came.
    LinkError error() const { return error_; }
    const QString& port() const { return port_; }
    const QString& reason() const { return reason_; }

  private:
    std::optional<Reply> reply_;
    LinkError error_ = LinkError::None;
    QString port_;
    QString reason_;
};

// Failed attempts that several exchanges of one action share: each failure spends one, and the
// action gives up with the failure that spends the last.
class FailureBudget {
  public:
    explicit FailureBudget(int failures) : left_(failures) {}
    // Spends one failure; true while another attempt may follow.
    bool Spend() { return --left_ > 0; }
    bool Spent() const { return left_ <= 0; }

  private:
    int left_;
};

struct ExchangeOptions {
    ReplyWait wait = ReplyWait::Long;  // before the reply is read
    bool waitAfterSuccess = true;      // the long wait once more after a good reply
    // A window's own wait in place of both waits above, where it is neither of the link's (the
    // scope's); asked after the request, whose expected reply length it may depend on.
    int32_t (*waitMs)(const DriveLink&) = nullptr;
};

// One attempt, judged at once; the caller must hold its turn on the link (it is not inside
// another exchange: see WhenLinkFree and LinkInExchange).
ExchangeResult TryExchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                           ReplyWait wait = ReplyWait::Long);

// Up to `attempts` attempts, the next one at once after a failure. On failure nothing is reported:
// the caller decides what the user sees.
ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        int attempts, ExchangeOptions options = {});
// As above, with the attempts drawn from a budget the action shares across its exchanges.
ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        FailureBudget& budget, ExchangeOptions options = {});
ExchangeResult Exchange(DriveLink& link, uint8_t function, float reg, float countOrValue,
                        int attempts, ReplyWait wait);

// A single-register read's value from the link's last reply: bytes 4 and 5, unsigned.
uint16_t ReplyWord(const DriveLink& link);
