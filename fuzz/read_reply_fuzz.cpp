// The frame codec fed any bytes as a reply, and ReadReply fed them as a port delivers them: in
// pieces, early, late, short, long or garbled, after each kind of wait the callers use. A frame
// the codec accepts must carry a valid CRC, the drive's address and the request's function, and
// the byte count (read) or echo (write) the request expects, and the codec must accept the
// drive's own reply and refuse it with any one byte changed. An accepted reply (LinkErrorCount 0)
// must also be complete at the first poll; and ReadReply must give up in bounded time, free the
// link and agree with the codec.
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/frame_codec.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"

namespace {
struct DueByte {
    int64_t dueUs;
    uint8_t value;
};

// What the port will have received, each byte at its time on the virtual clock.
std::deque<DueByte> wire;

class ScriptedPort final : public SerialBackend {
  public:
    bool Open(int, QString*) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void ClearOutput() override {}
    void ClearInput() override {
        Collect();
        inbox_.clear();
    }
    int BytesWaiting() override {
        Collect();
        return int(inbox_.size());
    }
    QByteArray ReadAll() override {
        Collect();
        QByteArray bytes = inbox_;
        inbox_.clear();
        return bytes;
    }
    void Write(const QByteArray&) override {}

  private:
    void Collect() {
        while (!wire.empty() && wire.front().dueUs <= NowMicroseconds()) {
            inbox_.append(char(wire.front().value));
            wire.pop_front();
        }
    }
    bool open_ = false;
    QByteArray inbox_;
};

// An implementation of CRC-16/MODBUS of its own, so that the check does not trust the one it
// checks.
std::array<uint8_t, 2> Crc(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
}

// What the codec accepts is a well-formed answer to the request, whatever the bytes; what it
// refuses it names by the first check that fails.
void CheckCodec(const std::array<uint8_t, 6>& request, uint8_t function, uint16_t countOrValue,
                const std::vector<uint8_t>& bytes) {
    const CheckedReply checked = CheckReply(request, countOrValue, kDriveAddress, function, bytes);
    const size_t n = bytes.size();
    if (n < 4 || bytes[0] != kDriveAddress) {
        FUZZ_CHECK(checked.error == LinkError::WrongAddress);
        return;
    }
    if (bytes[1] != function) {
        FUZZ_CHECK(checked.error == LinkError::WrongFunction);
        return;
    }
    const auto crc = Crc(bytes.data(), n - 2);
    FUZZ_CHECK(checked.crc.has_value() && *checked.crc == crc);
    if (bytes[n - 2] != crc[0] || bytes[n - 1] != crc[1]) {
        FUZZ_CHECK(checked.error == LinkError::BadCrc);
        return;
    }
    if (checked.error != LinkError::None) {
        FUZZ_CHECK(checked.error == LinkError::WrongLengthOrEcho);
        return;
    }
    if (function == kReadRegisters) {
        FUZZ_CHECK(bytes[2] * 256 + bytes[3] == 2 * countOrValue);
        FUZZ_CHECK(n == 2 * size_t(countOrValue) + 6);
        FUZZ_CHECK(checked.values.size() == countOrValue);
        for (size_t i = 0; i < checked.values.size(); ++i) {
            const int16_t value = int16_t(bytes[4 + 2 * i] << 8 | bytes[5 + 2 * i]);
            FUZZ_CHECK(checked.values[i] == float(value));
        }
    } else {
        FUZZ_CHECK(n >= 6 && std::equal(request.begin() + 2, request.end(), bytes.begin() + 2));
    }
}

// The reply a drive would give.
std::vector<uint8_t> GoodReply(uint8_t function, uint16_t reg, uint16_t countOrValue,
                               FuzzInput& in) {
    std::vector<uint8_t> reply;
    if (function == kReadRegisters) {
        const unsigned bytes = 2u * countOrValue;
        reply = {kDriveAddress, function, uint8_t(bytes >> 8), uint8_t(bytes & 0xFF)};
        for (unsigned i = 0; i < countOrValue; ++i) {
            reply.push_back(in.Byte());
            reply.push_back(in.Byte());
        }
    } else {
        reply = {kDriveAddress,
                 function,
                 uint8_t(reg >> 8),
                 uint8_t(reg & 0xFF),
                 uint8_t(countOrValue >> 8),
                 uint8_t(countOrValue & 0xFF)};
    }
    const auto crc = Crc(reply.data(), reply.size());
    reply.push_back(crc[0]);
    reply.push_back(crc[1]);
    return reply;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    UseVirtualClock(true);
    Recorder().active = true;  // communication errors are recorded, not shown
    Ports().AssignBackend(1, "scripted", [] { return std::make_unique<ScriptedPort>(); });
    ProgramLink().MSComm1.CommPort = 1;
    ProgramLink().MSComm1.Open(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    DriveLink& link = ProgramLink();
    link.Reset();
    Recorder().messages.clear();
    wire.clear();

    // The request: a read of 1..600 registers or a write, as the windows send them.
    const unsigned mode = in.Byte();
    const uint8_t function = (mode & 1) ? kWriteRegister : kReadRegisters;
    const uint16_t reg = uint16_t(in.Word());
    const uint16_t countOrValue =
        function == kReadRegisters ? uint16_t(in.Word() % 600 + 1) : uint16_t(in.Word());
    const auto built = BuildRequest(kDriveAddress, function, reg, countOrValue);
    FUZZ_CHECK(built.has_value());
    const int expected = ExpectedLength(function, countOrValue);
    FUZZ_CHECK(expected == (function == kReadRegisters ? 2 * countOrValue + 6 : 8));
    SendRequest(link, kDriveAddress, function, reg, countOrValue);
    const std::array<uint8_t, 6> request = link.RequestFrame;
    FUZZ_CHECK(request == *built);
    FUZZ_CHECK(link.ExpectedReplyLength == expected);

    // What arrives: the drive's reply (or not), then the input's own bytes, each with a flip,
    // in pieces at times of the input's choosing, from before the wait to well after it.
    std::vector<uint8_t> bytes;
    if (mode & 2) bytes = GoodReply(function, reg, countOrValue, in);
    const std::vector<uint8_t> good = bytes;
    bool changed = false;
    if (mode & 4 && !bytes.empty()) {
        const size_t at = in.Word() % bytes.size();
        const uint8_t flip = in.Byte();
        bytes[at] ^= flip;
        changed = flip != 0;
    }
    if (mode & 8 && !bytes.empty()) bytes.resize(in.Word() % bytes.size());
    const size_t extra = in.Byte() % 16;
    for (size_t i = 0; i < extra; ++i) bytes.push_back(in.Byte());
    CheckCodec(request, function, countOrValue, bytes);
    if (!good.empty()) {
        // The drive's own reply passes; one byte changed never does (CRC-16 finds every error
        // within 16 bits).
        FUZZ_CHECK(CheckReply(request, countOrValue, kDriveAddress, function, good).error ==
                   LinkError::None);
        if (changed && bytes.size() == good.size() && !(mode & 8) && extra == 0)
            FUZZ_CHECK(CheckReply(request, countOrValue, kDriveAddress, function, bytes).error !=
                       LinkError::None);
    }
    int64_t due = NowMicroseconds();
    for (size_t sent = 0; sent < bytes.size();) {
        due += int64_t(in.Byte()) * 250;  // up to 64 ms between pieces
        const size_t piece = std::min<size_t>(bytes.size() - sent, size_t(in.Byte()) + 1);
        for (size_t i = 0; i < piece; ++i) wire.push_back({due, bytes[sent + i]});
        sent += piece;
        if (in.Empty()) {
            for (; sent < bytes.size(); ++sent) wire.push_back({due, bytes[sent]});
        }
    }

    // The wait before the first poll: none (the connect test), the long wait, or the store
    // command's second and a half.
    switch ((mode >> 4) % 3) {
        case 0:
            break;
        case 1:
            LongWait(link);
            break;
        default:
            LongWait(link);
            Pause(1000);
            break;
    }
    const int64_t firstPoll = NowMicroseconds();
    size_t waitingAtFirstPoll = 0;
    for (const DueByte& b : wire) waitingAtFirstPoll += b.dueUs <= firstPoll;
    const LinkError error = ReadReply(link, kDriveAddress, function);

    // Bounded: at most eleven short waits and one more after the read.
    FUZZ_CHECK(NowMicroseconds() - firstPoll <= 12 * int64_t(ShortWaitMs(link)) * 1000 + 1000);
    FUZZ_CHECK(!LinkInExchange(link));
    FUZZ_CHECK(link.LinkErrorCount <= 12);
    FUZZ_CHECK((error == LinkError::None) == (link.LinkErrorCount == 0));
    // A frame the link read is judged as the codec judges it, save that a correct one that came
    // after the first poll was incomplete then.
    if (link.ReplyFrame.size() == size_t(expected)) {
        const LinkError judged =
            CheckReply(request, countOrValue, kDriveAddress, function, link.ReplyFrame).error;
        FUZZ_CHECK(error == judged ||
                   (judged == LinkError::None && error == LinkError::Incomplete));
    }
    if (link.LinkErrorCount != 0) return 0;
    const std::vector<uint8_t>& ReplyFrame = link.ReplyFrame;
    const std::vector<float>& ReplyValues = link.ReplyValues;

    const size_t n = ReplyFrame.size();
    FUZZ_CHECK(int(n) == expected);
    FUZZ_CHECK(waitingAtFirstPoll == n);
    FUZZ_CHECK(ReplyFrame[0] == kDriveAddress);
    FUZZ_CHECK(ReplyFrame[1] == function);
    const auto crc = Crc(ReplyFrame.data(), n - 2);
    FUZZ_CHECK(ReplyFrame[n - 2] == crc[0] && ReplyFrame[n - 1] == crc[1]);
    FUZZ_CHECK(Recorder().messages.empty());
    if (function == kReadRegisters) {
        FUZZ_CHECK(ReplyFrame[2] * 256 + ReplyFrame[3] == 2 * countOrValue);
        FUZZ_CHECK(ReplyValues.size() == countOrValue);
        for (size_t i = 0; i < ReplyValues.size(); ++i) {
            const int16_t value = int16_t(ReplyFrame[4 + 2 * i] << 8 | ReplyFrame[5 + 2 * i]);
            FUZZ_CHECK(ReplyValues[i] == float(value));
        }
    } else {
        FUZZ_CHECK(std::equal(request.begin() + 2, request.end(), ReplyFrame.begin() + 2));
    }
    return 0;
}
