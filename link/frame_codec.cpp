/*
 * Builds request frames and judges reply frames from their bytes alone. BuildRequest rounds the
 * register and value into big-endian byte pairs, and WithCrc appends the check sum, low byte
 * first. CheckReply stops at the first check that fails and decodes the words of a read only after
 * all of them have passed.
 */
#include "link/frame_codec.h"

#include <algorithm>
#include <cmath>

namespace {
// The request's 16-bit fields; false when a value does not round into 0..65535.
bool ToField(float value, uint8_t& high, uint8_t& low) {
    // Converting NaN or infinity to an integer is undefined, so they are refused first.
    if (!std::isfinite(value)) return false;
    // The range is judged after rounding: -0.5 becomes 0 and passes, 65535.5 becomes 65536 and is
    // refused.
    const int32_t rounded = RoundHalfEven(value);
    if (rounded < 0 || rounded > 65535) return false;
    high = uint8_t((rounded & 0xFF00) / 256);
    low = uint8_t(rounded & 0xFF);
    return true;
}
}  // namespace

const char* LinkErrorName(LinkError error) {
    switch (error) {
        case LinkError::None:
            return "none";
        case LinkError::NoReply:
            return "no reply";
        case LinkError::Incomplete:
            return "incomplete reply";
        case LinkError::BadCrc:
            return "bad CRC";
        case LinkError::WrongAddress:
            return "wrong address";
        case LinkError::WrongFunction:
            return "wrong function";
        case LinkError::WrongLengthOrEcho:
            return "wrong length or echo";
        case LinkError::PortGone:
            return "port gone";
        case LinkError::PortError:
            return "port error";
    }
    return "unknown";
}

// nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives
// 4.
int32_t RoundHalfEven(double value) { return int32_t(std::nearbyint(value)); }

std::array<uint8_t, 2> Crc16(const uint8_t* bytes, int count) {
    // The 16-bit remainder is kept as two bytes, both starting at 0xFF.
    uint8_t low = 0xFF, high = 0xFF;
    for (int i = 0; i < count; ++i) {
        low ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The bit about to be shifted out must be saved before the shift, as it decides
            // whether the polynomial is applied.
            const bool carry = low & 1;
            // The pair shifts right as one 16-bit number: the lowest bit of the high byte becomes
            // the top bit of the low byte.
            low = uint8_t((low >> 1) | ((high & 1) << 7));
            high = uint8_t(high >> 1);
            if (carry) {
                // The reflected polynomial 0xA001, split over the two bytes.
                high ^= 0xA0;
                low ^= 0x01;
            }
        }
    }
    return {low, high};
}

std::optional<RequestBytes> BuildRequest(uint8_t address, uint8_t function, float reg,
                                         float countOrValue) {
    uint8_t regHigh = 0, regLow = 0, valueHigh = 0, valueLow = 0;
    if (!ToField(reg, regHigh, regLow) || !ToField(countOrValue, valueHigh, valueLow))
        return std::nullopt;
    return RequestBytes{address, function, regHigh, regLow, valueHigh, valueLow};
}

std::array<uint8_t, 8> WithCrc(const RequestBytes& request) {
    const auto crc = Crc16(request.data(), int(request.size()));
    std::array<uint8_t, 8> frame{};
    std::copy(request.begin(), request.end(), frame.begin());
    frame[6] = crc[0];
    frame[7] = crc[1];
    return frame;
}

int ExpectedLength(uint8_t function, float countOrValue) {
    switch (function) {
        case kReadRegisters:
            // Address, function, two count bytes and two CRC bytes make 6, and each register adds
            // 2: one register gives 8, ten give 26.
            return int16_t(RoundHalfEven(double(countOrValue) * 2 + 6));
        case kWriteRegister:
            return 8;
        default:
            return 0;
    }
}

CheckedReply CheckReply(const RequestBytes& request, float requestValue, uint8_t address,
                        uint8_t function, const std::vector<uint8_t>& reply) {
    CheckedReply checked;
    const int n = int(reply.size());
    // Four bytes are the least that the CRC position n - 2 and the count in bytes 2 and 3 need, so
    // shorter replies must leave here.
    if (n < 4 || reply[0] != address) {
        checked.error = LinkError::WrongAddress;
        return checked;
    }
    if (reply[1] != function) {
        checked.error = LinkError::WrongFunction;
        return checked;
    }
    const auto crc = Crc16(reply.data(), n - 2);
    checked.crc = crc;
    if (crc[0] != reply[n - 2] || crc[1] != reply[n - 1]) {
        checked.error = LinkError::BadCrc;
        return checked;
    }
    if (function == kReadRegisters) {
        const int count = reply[2] * 256 + reply[3];
        // The count is in bytes and must fit both the request and the frame: for one register it
        // is 2, and an 8-byte frame less its 6 other bytes leaves 2. This also keeps the loop
        // below inside the reply.
        if (float(count) != 2 * requestValue || 2 * (n - 6) != 2 * count) {
            checked.error = LinkError::WrongLengthOrEcho;
            return checked;
        }
        const int values = count / 2;
        checked.values.assign(values, 0.0f);
        for (int i = 0; i < values; ++i) {
            int v = reply[4 + 2 * i] * 256 + reply[5 + 2 * i];
            // Words are two's complement: 0xFFFF is read as 65535 and becomes -1.
            if (v > 32767) v -= 65536;
            checked.values[i] = float(v);
        }
        return checked;
    }
    if (function == kWriteRegister) {
        // A write's echo is the request's register and value; a frame too short to hold them is
        // no echo either.
        if (n < 6 || !std::equal(request.begin() + 2, request.end(), reply.begin() + 2))
            checked.error = LinkError::WrongLengthOrEcho;
    }
    return checked;
}
