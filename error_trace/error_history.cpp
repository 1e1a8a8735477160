/*
 * Reads or clears the drive's error history, with one Exchange call for each action.
 */
#include "error_trace/error_history.h"

#include "link/protocol.h"
#include "link/registers.h"

std::optional<RecordBytes> ReadErrorHistory(DriveLink& link) {
    const auto reply = Exchange(link, kReadRegisters, Reg::ErrorHistory, Reg::ErrorHistoryRecords,
                                kErrorWindowAttempts, kErrorHistoryExchange);
    if (!reply) return std::nullopt;
    // Takes the whole frame, because the record offsets count from its first byte.
    return RecordBytesFromReply(reply->frame);
}

bool ClearErrorHistory(DriveLink& link, ErrorClear what) {
    return Exchange(link, kWriteRegister, Reg::ErrorHistory, float(int(what)), kErrorWindowAttempts,
                    kErrorHistoryExchange)
        .has_value();
}
