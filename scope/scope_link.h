#pragma once
// The scope's exchanges with the drive. Its waits are longer than the link's usual ones: the
// request is given 10 x ExpectedReplyLength / BaudFactor + k ms (k = 50, or 5 for the trace
// block), and every exchange has a budget of 12 attempts.
#include <cstdint>

inline constexpr int32_t kScopeWaitMargin = 50;
inline constexpr int32_t kScopeBlockWaitMargin = 5;
inline constexpr int kScopeAttempts = 12;

// The wait for the last request (16-bit arithmetic, truncating division).
int32_t ScopeWaitMs(int32_t margin);
void ScopePause(int32_t margin);

// One attempt: SendRequest, the wait, ReadReply; true when the reply was complete and correct.
bool ScopeAttempt(uint8_t function, float reg, float countOrValue,
                  int32_t margin = kScopeWaitMargin);

// Up to 12 attempts, the next one at once after a failure; true on success.
bool ScopeExchange(uint8_t function, float reg, float countOrValue);
