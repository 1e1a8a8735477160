#pragma once
// The error history's exchanges, as the error tracing window and the command line make them:
// five attempts each, and the action goes on at once after a good reply.
#include <optional>

#include "error_trace/error_records.h"
#include "link/exchange.h"

// The error history's exchanges: the long wait before the reply, none after it.
inline constexpr ExchangeOptions kErrorHistoryExchange{ReplyWait::Long, false};

// Reads the ten records (10 registers from 16); nothing when the five attempts ran out.
std::optional<RecordBytes> ReadErrorHistory(DriveLink& link);

// What writing to register 16 clears.
enum class ErrorClear { CurrentError = 0, WholeHistory = 1 };
// Sends the clear command; false when the five attempts ran out.
bool ClearErrorHistory(DriveLink& link, ErrorClear what);
