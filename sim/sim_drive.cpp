/*
 * Answers 8-byte request frames the way a drive on a serial line would, with faults on demand.
 * Receive collects bytes into frames, Handle checks and logs each one, reads or writes registers
 * through the drive's models, and Schedule queues the reply bytes with due times for the caller to
 * take. Time comes only from the caller, and the models run up to it before a register access. A
 * queued or random fault changes the reply, while an unplugged cable stops requests from getting
 * in.
 */
#include "sim/sim_drive.h"

#include "link/registers.h"

namespace {
// A pause this long between bytes starts a new frame, so a torn request cannot shift every
// later frame.
constexpr int64_t kFrameGapUs = 20000;

void AppendCrc(std::vector<uint8_t>& bytes) {
    const auto crc = SimCrc(bytes.data(), int(bytes.size()));
    bytes.push_back(crc[0]);
    bytes.push_back(crc[1]);
}
}  // namespace

// Bitwise, lowest bit first. With a count of 0 the start value comes back unchanged, as 0xFF,
// 0xFF.
std::array<uint8_t, 2> SimCrc(const uint8_t* bytes, int count) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
}

SimDrive::SimDrive() = default;

void SimDrive::SetBaud(int baud) {
    // Ten bits a character in whole microseconds: 38400 baud gives 260. Zero or a negative rate
    // keeps the previous time.
    if (baud > 0) charUs_ = 10'000'000 / baud;
}

void SimDrive::QueueFault(SimFault fault) {
    // A pulled cable is a state that lasts until Plug, so it bypasses the queue. A later Unplugged
    // doesn't bring back an adapter already gone.
    if (fault == SimFault::Unplugged || fault == SimFault::AdapterPulled) {
        unplugged_ = true;
        adapterGone_ = adapterGone_ || fault == SimFault::AdapterPulled;
        return;
    }
    faults_.push_back(fault);
}

void SimDrive::SetRandomFaults(uint32_t seed, double probability) {
    random_.seed(seed);
    faultProbability_ = probability;
}

void SimDrive::Plug() {
    unplugged_ = false;
    adapterGone_ = false;
}

SimFault SimDrive::NextFault() {
    // Queued faults go first and draw no random number, so they don't advance the seeded sequence.
    if (!faults_.empty()) {
        const SimFault fault = faults_.front();
        faults_.pop_front();
        return fault;
    }
    if (faultProbability_ > 0 &&
        std::uniform_real_distribution<double>(0, 1)(random_) < faultProbability_) {
        static constexpr SimFault kinds[] = {
            SimFault::NoReply,        SimFault::BadCrc,     SimFault::WrongAddress,
            SimFault::WrongFunction,  SimFault::ShortReply, SimFault::SurplusByte,
            SimFault::WrongByteCount, SimFault::WrongEcho,  SimFault::LateReply};
        return kinds[std::uniform_int_distribution<int>(0, std::size(kinds) - 1)(random_)];
    }
    return SimFault::None;
}

void SimDrive::Receive(const uint8_t* bytes, int count, int64_t nowUs) {
    if (unplugged_) return;
    for (int i = 0; i < count; ++i) {
        // Bytes of one call share one time, so only the first can find a stale partial frame to
        // drop.
        if (!pending_.empty() && nowUs - lastByteUs_ > kFrameGapUs) pending_.clear();
        lastByteUs_ = nowUs;
        pending_.push_back(bytes[i]);
        if (pending_.size() == 8) {
            std::array<uint8_t, 8> frame;
            std::copy(pending_.begin(), pending_.end(), frame.begin());
            pending_.clear();
            Handle(frame, nowUs);
        }
    }
}

void SimDrive::Advance(int64_t nowUs) { state_.motion.Advance(nowUs / kTickUs, state_); }

std::vector<uint16_t> SimDrive::ReadRegisters(uint16_t reg, uint16_t count, int64_t nowUs) {
    Advance(nowUs);
    // A block means something else than the single registers inside its range.
    if (reg == Reg::ErrorHistory && count == Reg::ErrorHistoryRecords)
        return state_.errors.Records();
    if (reg == Reg::TraceBlock && count == Reg::TraceBlockLength)
        return state_.recorder.Block(state_.regs[Reg::TraceChannelSelect], count);
    if (reg == Reg::CurrentStepSamples && count == Reg::CurrentStepSampleCount)
        return state_.currentLoop.Samples();
    if (reg == Reg::TraceStatus && count == 1) return {state_.recorder.Status()};
    std::vector<uint16_t> values;
    // Register numbers wrap: two registers from 65535 are 65535 and 0.
    for (int i = 0; i < count; ++i) values.push_back(state_.regs[(reg + i) & 0xFFFF]);
    return values;
}

void SimDrive::WriteRegister(uint16_t reg, uint16_t value, int64_t nowUs) {
    // The models catch up under the old value first, so the new one acts only from this time on.
    Advance(nowUs);
    const int64_t tick = nowUs / kTickUs;
    switch (reg) {
        case Reg::CurrentStepTest:
            state_.regs[reg] = value;
            state_.currentLoop.Command(value, state_);
            return;
        case Reg::PulserCommand:
            state_.regs[reg] = value;
            state_.motion.PulserCommand(value, tick, state_);
            return;
        // Unlike the step test and pulser commands, this and the next two act without changing
        // regs.
        case Reg::StoreCommand:
            if (value == 1) state_.Store();
            return;
        case Reg::ErrorHistory:
            state_.errors.Clear(value);
            return;
        case Reg::TraceBlock:
            state_.recorder.Arm(value, tick, state_.regs[Reg::TraceTime]);
            return;
        default:
            state_.regs[reg] = value;
            return;
    }
}

void SimDrive::Handle(const std::array<uint8_t, 8>& frame, int64_t nowUs) {
    SimRequest request;
    request.timeUs = nowUs;
    request.frame = frame;
    request.address = frame[0];
    request.function = frame[1];
    request.reg = uint16_t(frame[2] << 8 | frame[3]);
    request.value = uint16_t(frame[4] << 8 | frame[5]);
    const auto crc = SimCrc(frame.data(), 6);
    request.crcOk = crc[0] == frame[6] && crc[1] == frame[7];
    // Logged before the checks, so the log also holds requests with a bad CRC or for another
    // address.
    log_.push_back(request);
    if (!request.crcOk || request.address != 1) return;

    // Only a request that passes the checks uses up a fault. One that doesn't fit the function,
    // such as WrongEcho on a read, is spent with no effect.
    const SimFault fault = NextFault();
    std::vector<uint8_t> reply;
    if (request.function == 3) {
        // The limit of 32000 registers makes 64000 data bytes, which still fit the 16-bit byte
        // count, even with the 2 added by WrongByteCount.
        if (request.value == 0 || request.value > 0x7D00) return;
        const auto values = ReadRegisters(request.reg, request.value, nowUs);
        uint16_t byteCount = uint16_t(2 * values.size());
        if (fault == SimFault::WrongByteCount) byteCount += 2;
        reply = {1, 3, uint8_t(byteCount >> 8), uint8_t(byteCount & 0xFF)};
        for (uint16_t v : values) {
            reply.push_back(uint8_t(v >> 8));
            reply.push_back(uint8_t(v & 0xFF));
        }
    } else if (request.function == 6) {
        WriteRegister(request.reg, request.value, nowUs);
        reply.assign(frame.begin(), frame.begin() + 6);
        if (fault == SimFault::WrongEcho) reply[5] ^= 0x01;
    } else {
        return;  // the drive knows no other function
    }
    // Changed before the CRC is added, so the reply carries a matching CRC and only the field
    // itself is wrong. The CRC and length faults come after it.
    if (fault == SimFault::WrongAddress) reply[0] = 2;
    if (fault == SimFault::WrongFunction) reply[1] = reply[1] == 3 ? 6 : 3;
    AppendCrc(reply);
    switch (fault) {
        // The request has been carried out by now: a write takes effect although its reply is
        // lost.
        case SimFault::NoReply:
            return;
        case SimFault::BadCrc:
            // Swapped CRC bytes; equal ones are flipped instead.
            if (reply[reply.size() - 1] == reply[reply.size() - 2])
                reply.back() ^= 0xFF;
            else
                std::swap(reply[reply.size() - 1], reply[reply.size() - 2]);
            break;
        case SimFault::ShortReply:
            reply.pop_back();
            break;
        case SimFault::SurplusByte:
            reply.push_back(0);
            break;
        default:
            break;
    }
    int64_t start = nowUs + latencyUs_;
    if (fault == SimFault::LateReply) start += kLateReplyUs;
    Schedule(std::move(reply), start);
}

void SimDrive::Schedule(std::vector<uint8_t> reply, int64_t startUs) {
    int64_t due = startUs;
    for (uint8_t byte : reply) {
        // A byte is due when its last bit is in, so the first comes one character time after the
        // start. At 260 us, an 8-byte echo ends 2080 us after it.
        due += charUs_;
        outgoing_.push_back({due, byte});
    }
}
