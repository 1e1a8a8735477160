#pragma once
// The change journal's side of the link: which writes are changes to the drive's parameters, what
// the link knew of a register before it wrote it, and where each write's record goes. The link
// records; the program decides where the records are kept (its JournalWriter, installed with
// SetWriteJournal) and what the user is told when they cannot be.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/journal.h"

class DriveLink;

// Writes made under this source (see WriteSource) are recorded as undos.
inline constexpr const char* kUndoSource = "undo";

// What a write of `reg` does to the drive's parameters, for the journal: a parameter write, the
// store command or an error history clear; none for a write that changes no kept parameter (a
// step test, an arm of the trace, the pulser, the trace settings).
std::optional<JournalKind> JournalKindOfWrite(uint16_t reg);
// The register's name as the windows label it.
QString RegisterLabel(uint16_t reg);

// The value the link knows `reg` holds on the drive: read or written since the port opened;
// none when it was not.
std::optional<uint16_t> KnownValue(const DriveLink& link, uint16_t reg);
// The link learns what a good reply told it: a single register read, or a write's echo.
void LearnFromReply(DriveLink& link, uint8_t function, uint16_t reg, uint16_t countOrValue);
// Forgets every value: the port opened or closed, the drive may be another.
void ForgetKnownValues(DriveLink& link);

// Where the records go; null: nowhere (the records are not made). `wentOff` is told once, with the
// writer's reason, when the journal goes off because a record could not be written. The writer is
// not owned; the installer takes it away (null) before it goes.
void SetWriteJournal(JournalWriter* journal,
                     std::function<void(const QString& reason)> wentOff = {});
JournalWriter* InstalledWriteJournal();
// Told after every record is kept (the Changes window follows the journal with it); empty: none.
void SetJournalListener(std::function<void(const JournalRecord&)> listener);

// One write to the drive with all its attempts, as the journal sees it: made before the first
// request, it notes the value the link knew; Finish, after the last reply, appends the one record
// with the outcome. A write the journal does not keep makes no record.
class JournalledWrite {
  public:
    JournalledWrite(const DriveLink& link, uint8_t function, float reg, float value);
    void Finish(const DriveLink& link, bool ok);

  private:
    std::optional<JournalKind> kind_;
    uint16_t reg_ = 0;
    double value_ = 0;
    std::optional<uint16_t> before_;
};
