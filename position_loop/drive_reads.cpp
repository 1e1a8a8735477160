/*
 * Wraps single register exchanges in bounded retries; the long wait comes only after a good reply.
 */
#include "position_loop/drive_reads.h"

#include "link/exchange.h"
#include "link/protocol.h"

bool TryReadValues(uint16_t reg, uint16_t count, std::vector<float>& values) {
    if (!TryExchange(kReadRegisters, reg, count)) return false;
    values = ReplyValues;
    LongWait();
    return true;
}

bool ReadValues(uint16_t reg, uint16_t count, int attempts, std::vector<float>& values) {
    // With attempts at 0 or below the loop never runs: the result is false and values keeps what
    // it held.
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (TryReadValues(reg, count, values)) return true;
    return false;
}

bool ReadWord(uint16_t reg, int attempts, uint16_t& word) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (TryExchange(kReadRegisters, reg, 1)) {
            word = ReplyWord();
            LongWait();
            return true;
        }
    }
    return false;
}
