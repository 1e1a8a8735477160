#pragma once
// The HVD731 stand-in: parses request frames as they arrive byte by byte, answers drive address 1
// with function 3 (16-bit byte count) and function 6 (echo) replies, stays silent on a bad CRC or
// another address, and schedules each reply byte at the time it would arrive on a wire.
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "sim/drive_state.h"

enum class SimFault {
    None,
    NoReply,
    BadCrc,
    WrongAddress,
    WrongFunction,
    ShortReply,
    SurplusByte,
    WrongByteCount,
    WrongEcho,
    LateReply,
    Unplugged,      // the cable to the drive pulled out: the port stays, nothing answers
    AdapterPulled,  // the adapter itself pulled out: the port's device is gone as well
};

struct SimRequest {
    int64_t timeUs = 0;
    std::array<uint8_t, 8> frame{};
    uint8_t address = 0;
    uint8_t function = 0;
    uint16_t reg = 0;
    uint16_t value = 0;  // count for function 3
    bool crcOk = false;
};

struct SimByte {
    int64_t dueUs;
    uint8_t value;
};

class SimDrive {
  public:
    static constexpr int64_t kLatencyUs = 1000;
    static constexpr int64_t kLateReplyUs = 60000;
    static constexpr int64_t kTickUs = 500;

    SimDrive();

    // The port's baud rate sets the character time of the reply (10 bits a character).
    void SetBaud(int baud);
    // Time from the end of a request to the start of its reply.
    void SetLatency(int64_t microseconds) { latencyUs_ = microseconds; }
    // Bytes from the tool, arrived at `nowUs`.
    void Receive(const uint8_t* bytes, int count, int64_t nowUs);
    // Reply bytes not yet taken, in order, each with the time it arrives.
    std::deque<SimByte>& Outgoing() { return outgoing_; }

    // Faults: queued ones apply to the next requests in turn; random ones hit with `probability`.
    void QueueFault(SimFault fault);
    void SetRandomFaults(uint32_t seed, double probability);
    void Plug();  // undoes Unplugged and AdapterPulled
    bool Unplugged() const { return unplugged_; }
    bool AdapterGone() const { return adapterGone_; }

    const std::vector<SimRequest>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

    // Register access for tests and front ends (runs the models to `nowUs` first).
    std::vector<uint16_t> ReadRegisters(uint16_t reg, uint16_t count, int64_t nowUs);
    void WriteRegister(uint16_t reg, uint16_t value, int64_t nowUs);
    DriveState& State() { return state_; }

  private:
    void Handle(const std::array<uint8_t, 8>& frame, int64_t nowUs);
    SimFault NextFault();
    void Schedule(std::vector<uint8_t> reply, int64_t startUs);
    void Advance(int64_t nowUs);

    DriveState state_;
    int64_t charUs_ = 260;
    int64_t latencyUs_ = kLatencyUs;
    std::vector<uint8_t> pending_;
    int64_t lastByteUs_ = 0;
    std::deque<SimByte> outgoing_;
    std::deque<SimFault> faults_;
    std::mt19937 random_{1};
    double faultProbability_ = 0;
    bool unplugged_ = false;
    bool adapterGone_ = false;
    std::vector<SimRequest> log_;
};

// CRC-16/MODBUS, low byte first in the returned pair.
std::array<uint8_t, 2> SimCrc(const uint8_t* bytes, int count);
