#include "config/drive_transfer.h"

#include "config/parameter_set.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "shell/status.h"

namespace {
// Failed attempts the whole read of the set may make: the 12th ends it.
constexpr int kReadFailureBudget = 12;
constexpr int32_t kGapBetweenWritesMs = 50;
constexpr int kStoreAttempts = 12;
// The drive answers the store command only once its parameters are kept, about a second later.
constexpr int32_t kStoreSettleMs = 1000;
constexpr int32_t kAfterStoreReplyMs = 500;

// One attempt of the store command. Its waits sit inside the attempt, around the reply: a second
// more before it is read, and half a second after it, whether it was good or not. True when the
// reply was complete and correct at its first poll.
bool StoreAttempt() {
    SendRequest(kDriveAddress, kWriteRegister, Reg::StoreCommand, 1);
    LongWait();
    Pause(kStoreSettleMs);
    ReadReply(kDriveAddress, kWriteRegister);
    // Judged at once: another exchange may run inside the pause that follows.
    const bool stored = LinkErrorCount == 0;
    Pause(kAfterStoreReplyMs);
    return stored;
}
}  // namespace

bool ReadParameterSet(QWidget* window) {
    SetStatusText(kStatusCommunicating);
    // Shared by the 14 reads: the failures of every entry count against it.
    FailureBudget failures(kReadFailureBudget);
    for (int entry = 0; entry < kParameterCount; ++entry) {
        const auto reply = Exchange(kReadRegisters, kParameterRegisters[entry], 1, failures);
        if (!reply) {
            ReportLinkFailure(window, false);
            return false;
        }
        // Raw register contents, unsigned: 0xFFFF is 65535, not -1.
        WorkingSet[entry] = float(reply->Word());
    }
    SetStatusText(kStatusReady);
    return true;
}

SetWriteOutcome WriteParameterValues(const std::array<float, kParameterCount>& values,
                                     WriteGaps gaps, const std::function<bool()>& stop) {
    SetWriteOutcome outcome;
    for (int entry = 0; entry < kParameterCount; ++entry) {
        if (gaps == WriteGaps::Between && entry > 0) Pause(kGapBetweenWritesMs);
        if (stop && stop()) {
            outcome.stopped = true;
            return outcome;
        }
        if (!CheckedWrite(kDriveAddress, kParameterRegisters[entry], values[entry]))
            outcome.failed.push_back(kParameterRegisters[entry]);
        if (gaps == WriteGaps::AfterEach) Pause(kGapBetweenWritesMs);
    }
    return outcome;
}

bool WriteParameterSet() { return WriteParameterValues(WorkingSet, WriteGaps::Between).Complete(); }

SetWriteOutcome WriteFactorySet(StoreWhen when, const std::function<bool()>& stop) {
    SetWriteOutcome outcome = WriteParameterValues(FactorySet, WriteGaps::AfterEach, stop);
    if (outcome.stopped || (when == StoreWhen::AllWritten && !outcome.failed.empty()))
        return outcome;
    if (!CheckedWrite(kDriveAddress, Reg::StoreCommand, 1))
        outcome.failed.push_back(Reg::StoreCommand);
    // Only a drive that took every value and the store command has been reset.
    if (outcome.Complete()) ShowMessage(kResetDoneText, kProductTitle, MessageIcon::Information);
    return outcome;
}

bool WriteFactorySet() { return WriteFactorySet(StoreWhen::Always).Complete(); }

bool StoreToDrive(QWidget* window, const std::function<bool()>& stop) {
    SetStatusText(kStatusCommunicating);
    for (int attempt = 1; attempt <= kStoreAttempts; ++attempt) {
        if (attempt > 1 && stop && stop()) {
            SetStatusText(kStatusReady);
            return false;
        }
        if (StoreAttempt()) {
            LongWait();
            SetStatusText(kStatusReady);
            ShowMessage(kDownloadedText, kProductTitle, MessageIcon::Information);
            return true;
        }
    }
    ReportLinkFailure(window, false);
    return false;
}
