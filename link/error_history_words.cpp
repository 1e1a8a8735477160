/*
 * Reads the history records in one exchange and hands them back as unsigned words.
 */
#include "link/error_history_words.h"

#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"

std::optional<std::vector<int>> ReadErrorHistoryWords(DriveLink& link) {
    const auto reply = Exchange(link, kReadRegisters, Reg::ErrorHistory, Reg::ErrorHistoryRecords,
                                kErrorWindowAttempts, ExchangeOptions{ReplyWait::Long, false});
    if (!reply || reply->values.size() != size_t(Reg::ErrorHistoryRecords)) return std::nullopt;
    std::vector<int> words;
    // Reply values are signed, so a word above 32767 arrives negative; the mask restores it: -1
    // becomes 65535.
    for (float v : reply->values) words.push_back(int(v) & 0xFFFF);
    return words;
}
