#include "error_trace/error_history.h"

#include "link/protocol.h"
#include "link/registers.h"

std::optional<RecordBytes> ReadErrorHistory() {
    const auto reply =
        Exchange(ProgramLink(), kReadRegisters, Reg::ErrorHistory, Reg::ErrorHistoryRecords,
                 kErrorWindowAttempts, kErrorHistoryExchange);
    if (!reply) return std::nullopt;
    return RecordBytesFromReply(reply->frame);
}

bool ClearErrorHistory(ErrorClear what) {
    return Exchange(ProgramLink(), kWriteRegister, Reg::ErrorHistory, float(int(what)),
                    kErrorWindowAttempts, kErrorHistoryExchange)
        .has_value();
}
