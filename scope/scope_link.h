#pragma once
// The scope's exchanges with the drive. Its waits are longer than the link's usual ones: the
// request is given 10 x ExpectedReplyLength / BaudFactor + k ms (k = 50, or 5 for the trace
// block). Every exchange has kWindowAttempts attempts, except that a capture's status polls and
// its block read share one budget of failures.
#include <cstdint>

#include "link/exchange.h"

inline constexpr int32_t kScopeWaitMargin = 50;
inline constexpr int32_t kScopeBlockWaitMargin = 5;

// The wait for the last request (16-bit arithmetic, truncating division).
int32_t ScopeWaitMs(const DriveLink& link, int32_t margin);

// The waits as an exchange asks for them, once its request has set the expected reply length.
int32_t ScopeReplyWaitMs(const DriveLink& link);       // k = 50
int32_t ScopeBlockReplyWaitMs(const DriveLink& link);  // k = 5

// An exchange that goes straight on after a good reply, one that waits once more, and the trace
// block read, which waits once more with its own k.
inline constexpr ExchangeOptions kScopeExchange{.waitAfterSuccess = false,
                                                .waitMs = ScopeReplyWaitMs};
inline constexpr ExchangeOptions kScopeExchangeThenWait{.waitAfterSuccess = true,
                                                        .waitMs = ScopeReplyWaitMs};
inline constexpr ExchangeOptions kScopeBlockRead{.waitAfterSuccess = true,
                                                 .waitMs = ScopeBlockReplyWaitMs};
