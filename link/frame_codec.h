#pragma once
// The frames on the wire, apart from any port, clock or link state: the CRC, a request frame, and
// the judgement of a reply frame against the request it answers. The frames resemble Modbus RTU,
// except that a read reply's byte count is 16 bits wide.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr uint8_t kDriveAddress = 1;
inline constexpr uint8_t kReadRegisters = 3;
inline constexpr uint8_t kWriteRegister = 6;

// Why an exchange failed. Garbled replies are told apart by the first check they fail, in the
// order the link checks them: address, function, CRC, then the byte count of a read or the echo
// of a write.
enum class LinkError {
    None,
    NoReply,            // nothing arrived in time
    Incomplete,         // some bytes arrived, not the whole reply
    BadCrc,             // the reply's check sum does not match its bytes
    WrongAddress,       // the reply came from another address (or is too short to name one)
    WrongFunction,      // the reply answers another function
    WrongLengthOrEcho,  // more bytes than expected, a read's wrong byte count, a write's wrong echo
    PortGone,           // the port's device disappeared
    PortError,          // the port is not open
};

// A short English name of the kind, for logs and the command line: "bad CRC".
const char* LinkErrorName(LinkError error);

// Rounds to the nearest integer, ties to even, as every value sent to the drive is rounded.
int32_t RoundHalfEven(double value);

// CRC-16/MODBUS over `count` bytes: index 0 the low byte, as it goes on the wire.
std::array<uint8_t, 2> Crc16(const uint8_t* bytes, int count);

// The six bytes of a request before its CRC.
using RequestBytes = std::array<uint8_t, 6>;

// A request's frame; none when the register or the value does not round into 0..65535.
std::optional<RequestBytes> BuildRequest(uint8_t address, uint8_t function, float reg,
                                         float countOrValue);
// The request with its CRC appended, as it goes on the wire.
std::array<uint8_t, 8> WithCrc(const RequestBytes& request);

// The bytes a complete reply to `function` has; 0 for a function the link does not expect a
// reply length for.
int ExpectedLength(uint8_t function, float countOrValue);

// A reply frame judged against its request.
struct CheckedReply {
    LinkError error = LinkError::None;
    std::vector<float> values;  // a good read's words, signed
    // The CRC computed over the reply, when the check got as far as computing it.
    std::optional<std::array<uint8_t, 2>> crc;
};

// Checks `reply` (the whole frame as it arrived, `expectedLength` bytes) against the request
// (`request`, and the unrounded count or value `requestValue` it was built from) sent to
// `address` with `function`.
CheckedReply CheckReply(const RequestBytes& request, float requestValue, uint8_t address,
                        uint8_t function, const std::vector<uint8_t>& reply);
