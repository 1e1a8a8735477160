/*
 * Turns parameter writes into journal records and keeps what each link knows of its registers. A
 * JournalledWrite looks up the old value before the exchange, because LearnFromReply overwrites it
 * once the write's reply is learned; Finish then builds the record and hands it to Append. The
 * writer, its wentOff callback and the listener sit in one static shared by all links. Without a
 * writer no record is made, but values can still be learned.
 */
#include "link/write_journal.h"

#include <cmath>

#include "link/drive_link.h"
#include "link/frame_codec.h"
#include "link/registers.h"
#include "link/write_source.h"

namespace {
struct Installed {
    JournalWriter* journal = nullptr;
    std::function<void(const QString&)> wentOff;
    std::function<void(const JournalRecord&)> listener;
};

Installed& Journal() {
    static Installed installed;
    return installed;
}

void Append(const JournalRecord& record) {
    Installed& installed = Journal();
    if (!installed.journal) return;
    // Read before the append, so that wentOff runs only on the change from on to off and not again
    // for later records.
    const bool wasOff = installed.journal->IsOff();
    installed.journal->Append(record);
    if (!wasOff && installed.journal->IsOff() && installed.wentOff)
        installed.wentOff(installed.journal->OffReason());
    if (installed.listener) installed.listener(record);
}
}  // namespace

std::optional<JournalKind> JournalKindOfWrite(uint16_t reg) {
    switch (reg) {
        case Reg::CurrentKp:
        case Reg::CurrentKi:
        case Reg::PositionKp:
        case Reg::PositionKi:
        case Reg::PositionKd:
        case Reg::GearNumerator:
        case Reg::GearDenominator:
        case Reg::FollowingErrorLimit:
        case Reg::EncoderResolution:
        case Reg::Hidden1:
        case Reg::Hidden2:
        case Reg::Hidden3:
        case Reg::MotorPolePairs:
        case Reg::SignalSettings:
            return JournalKind::Write;
        case Reg::StoreCommand:
            return JournalKind::Store;
        case Reg::ErrorHistory:
            return JournalKind::Clear;
        default:
            return std::nullopt;
    }
}

QString RegisterLabel(uint16_t reg) {
    switch (reg) {
        case Reg::CurrentKp:
            return "Kp (current loop)";
        case Reg::CurrentKi:
            return "Ki (current loop)";
        case Reg::PositionKp:
            return "Kp (position loop)";
        case Reg::PositionKi:
            return "Ki (position loop)";
        case Reg::PositionKd:
            return "Kd (position loop)";
        case Reg::GearNumerator:
            return "CAM Numerator";
        case Reg::GearDenominator:
            return "CAM Denominator";
        case Reg::FollowingErrorLimit:
            return "Following Error Limit";
        case Reg::EncoderResolution:
            return "Encoder Resolution (CPR)";
        // The three share one label, so only the record's register number tells them apart.
        case Reg::Hidden1:
        case Reg::Hidden2:
        case Reg::Hidden3:
            return "drive parameter (no window)";
        case Reg::MotorPolePairs:
            return "Motor Pole Pairs";
        case Reg::SignalSettings:
            return "command input options";
        case Reg::StoreCommand:
            return "store parameters";
        case Reg::ErrorHistory:
            return "error history";
        default:
            return QStringLiteral("register %1").arg(reg);
    }
}

std::optional<uint16_t> KnownValue(const DriveLink& link, uint16_t reg) {
    const auto found = link.knownValues.find(reg);
    if (found == link.knownValues.end()) return std::nullopt;
    return found->second;
}

// A write stores the countOrValue passed in; a single read takes bytes 4 and 5, high byte first: 1
// and 44 give 1 * 256 + 44 = 300. The size test keeps both indexes inside the frame.
void LearnFromReply(DriveLink& link, uint8_t function, uint16_t reg, uint16_t countOrValue) {
    if (function == kWriteRegister) {
        link.knownValues[reg] = countOrValue;
    } else if (function == kReadRegisters && countOrValue == 1 && link.ReplyFrame.size() >= 6) {
        // Only a single read: a block read from 16, 5 or 20 means something else than the
        // registers inside its range.
        link.knownValues[reg] = uint16_t(link.ReplyFrame[4] * 256 + link.ReplyFrame[5]);
    }
}

void ForgetKnownValues(DriveLink& link) { link.knownValues.clear(); }

void SetWriteJournal(JournalWriter* journal, std::function<void(const QString&)> wentOff) {
    Journal().journal = journal;
    Journal().wentOff = std::move(wentOff);
}

JournalWriter* InstalledWriteJournal() { return Journal().journal; }

void SetJournalListener(std::function<void(const JournalRecord&)> listener) {
    Journal().listener = std::move(listener);
}

JournalledWrite::JournalledWrite(const DriveLink& link, uint8_t function, float reg, float value) {
    if (function != kWriteRegister || !Journal().journal) return;
    // Rounded and range-checked before the cast, as converting an out-of-range double is
    // undefined: 65535.4 becomes 65535, while 65536 is left unrecorded.
    const double rounded = std::nearbyint(double(reg));
    if (rounded < 0 || rounded > 65535) return;
    reg_ = uint16_t(rounded);
    kind_ = JournalKindOfWrite(reg_);
    if (!kind_) return;
    // Kept as a double with no range check, so 70000 is recorded as 70000 and not wrapped to 16
    // bits.
    value_ = std::nearbyint(double(value));
    if (*kind_ == JournalKind::Write) before_ = KnownValue(link, reg_);
}

void JournalledWrite::Finish(const DriveLink& link, bool ok) {
    if (!kind_) return;
    JournalRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.port = link.MSComm1.DeviceName();
    // The source is read here and not in the constructor, so the WriteSource must still be alive.
    // Only a plain write becomes an undo; a store or clear under the undo source keeps its kind.
    record.source = CurrentWriteSource();
    record.kind = *kind_ == JournalKind::Write && record.source == QLatin1String(kUndoSource)
                      ? JournalKind::Undo
                      : *kind_;
    record.reg = reg_;
    record.label = RegisterLabel(reg_);
    if (before_) record.before = *before_;
    record.after = value_;
    record.ok = ok;
    // Cleared before Append runs the callbacks, so a second Finish, even from inside one, adds no
    // second record.
    kind_.reset();
    Append(record);
}
