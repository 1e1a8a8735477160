#include "config/drive_transfer.h"

#include "config/parameter_set.h"
#include "link/exchange.h"
#include "link/link_report.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_journal.h"
#include "platform/clock.h"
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
bool StoreAttempt(DriveLink& link) {
    SendRequest(link, kDriveAddress, kWriteRegister, Reg::StoreCommand, 1);
    LongWait(link);
    Pause(kStoreSettleMs);
    ReadReply(link, kDriveAddress, kWriteRegister);
    // Judged at once: another exchange may run inside the pause that follows.
    const bool stored = link.LinkErrorCount == 0;
    Pause(kAfterStoreReplyMs);
    return stored;
}
}  // namespace

bool ReadParameterSet(DriveLink& link, QWidget* window) {
    SetStatusText(kStatusCommunicating);
    // Shared by the 14 reads: the failures of every entry count against it.
    FailureBudget failures(kReadFailureBudget);
    for (int entry = 0; entry < kParameterCount; ++entry) {
        const auto reply = Exchange(link, kReadRegisters, kParameterRegisters[entry], 1, failures);
        if (!reply) {
            ReportLinkFailure(window, false);
            return false;
        }
        // Raw register contents, unsigned: 0xFFFF is 65535, not -1.
        Parameters().WorkingSet[entry] = float(reply->Word());
    }
    SetStatusText(kStatusReady);
    return true;
}

SetWriteOutcome WriteParameterValues(DriveLink& link,
                                     const std::array<float, kParameterCount>& values,
                                     WriteGaps gaps, const std::function<bool()>& stop) {
    SetWriteOutcome outcome;
    for (int entry = 0; entry < kParameterCount; ++entry) {
        if (gaps == WriteGaps::Between && entry > 0) Pause(kGapBetweenWritesMs);
        if (stop && stop()) {
            outcome.stopped = true;
            return outcome;
        }
        if (LinkOutcome written =
                CheckedWrite(link, kDriveAddress, kParameterRegisters[entry], values[entry]);
            !written) {
            outcome.failed.push_back(kParameterRegisters[entry]);
            outcome.error = std::move(written);
        }
        if (gaps == WriteGaps::AfterEach) Pause(kGapBetweenWritesMs);
    }
    return outcome;
}

bool WriteParameterSet(DriveLink& link) {
    return WriteParameterValues(link, Parameters().WorkingSet, WriteGaps::Between).Complete();
}

SetWriteOutcome WriteFactorySet(DriveLink& link, StoreWhen when,
                                const std::function<bool()>& stop) {
    SetWriteOutcome outcome =
        WriteParameterValues(link, Parameters().FactorySet, WriteGaps::AfterEach, stop);
    if (outcome.stopped || (when == StoreWhen::AllWritten && !outcome.failed.empty()))
        return outcome;
    if (LinkOutcome stored = CheckedWrite(link, kDriveAddress, Reg::StoreCommand, 1); !stored) {
        outcome.failed.push_back(Reg::StoreCommand);
        outcome.error = std::move(stored);
    }
    // Only a drive that took every value and the store command has been reset.
    if (outcome.Complete()) ActiveLinkReporter().TransferDone(kResetDoneText);
    return outcome;
}

bool WriteFactorySet(DriveLink& link) {
    return WriteFactorySet(link, StoreWhen::Always).Complete();
}

bool StoreToDrive(DriveLink& link, QWidget* window, const std::function<bool()>& stop) {
    SetStatusText(kStatusCommunicating);
    // One record for the command, whichever attempt took it.
    JournalledWrite record(link, kWriteRegister, Reg::StoreCommand, 1);
    for (int attempt = 1; attempt <= kStoreAttempts; ++attempt) {
        if (attempt > 1 && stop && stop()) {
            record.Finish(link, false);
            SetStatusText(kStatusReady);
            return false;
        }
        if (StoreAttempt(link)) {
            record.Finish(link, true);
            LongWait(link);
            SetStatusText(kStatusReady);
            ActiveLinkReporter().TransferDone(kDownloadedText);
            return true;
        }
    }
    record.Finish(link, false);
    ReportLinkFailure(window, false);
    return false;
}
