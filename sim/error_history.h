#pragma once
// The drive's error history: ten records, record 0 the newest. Each record is a bit field of the
// errors that occurred together.
#include <array>
#include <cstdint>
#include <vector>

namespace ErrorBits {
inline constexpr uint16_t OverCurrent = 1 << 0;
inline constexpr uint16_t OverVoltage = 1 << 1;
inline constexpr uint16_t LowVoltage = 1 << 2;
inline constexpr uint16_t PhaseError = 1 << 3;
inline constexpr uint16_t EncoderError = 1 << 4;
inline constexpr uint16_t FollowingError = 1 << 6;
}  // namespace ErrorBits

class ErrorHistory {
  public:
    // A new event becomes record 0 and shifts the older ones down.
    void Record(uint16_t bits);
    // Register 16 write: 0 clears the current error (record 0), 1 clears the whole history.
    void Clear(uint16_t what);
    std::vector<uint16_t> Records() const;
    void Set(int index, uint16_t bits) { records_.at(index) = bits; }

  private:
    std::array<uint16_t, 10> records_{};
};
