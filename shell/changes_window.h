#pragma once
// Analysis > Changes...: the change journal of this program run, newest first, for the
// commissioning report (Export CSV...) and to take a change back (Undo). A tool window like
// Metrics: it floats beside the windows and does not count among the open tool windows.
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

// Why Undo is not offered on a record; Offered when it is.
enum class UndoOffer {
    Offered,
    NotAWrite,      // a store command or a clear of the error history
    Failed,         // the write did not reach the drive
    NotNewest,      // a later record of the same register stands above it
    BeforeUnknown,  // the program had neither read nor written the register before
    OtherPort,      // made on a port that is not the one open now
    PortClosed,
};
// Whether Undo is offered on `records[index]` (oldest first), with `openPort` the port open now
// as the link names it (empty when closed).
UndoOffer UndoOfferFor(const std::vector<JournalRecord>& records, size_t index,
                       const QString& openPort);
// The tip on a greyed Undo.
QString UndoOfferText(UndoOffer offer);

class ChangesWindow : public QWidget {
  public:
    // `records` gives this run's records, oldest first; `openPort` the port open now.
    ChangesWindow(QWidget* parent, std::function<std::vector<JournalRecord>()> records,
                  std::function<QString()> openPort);

    QTableWidget* table;
    QPushButton* undo;
    QPushButton* exportCsv;
    QLabel* where;  // where the journal is kept, or why it is off

    // Asked to write `record`'s value before back; the main window runs it as a drive command.
    std::function<void(const JournalRecord& record)> undoRequested;
    // Told what an export wrote (text and full name), as the Analysis menu's exports are.
    std::function<void(const QString& text, const QString& fileName)> reportWritten;

    // Reads the records again, keeping the selected one selected.
    void Refresh();
    // Sets the line that says where the journal goes.
    void SetWhere(const QString& text);
    // The record of a table row; rows are newest first.
    size_t RecordIndexOfRow(int row) const;

    void Undo();
    void ExportCsv();

  private:
    void UpdateUndo();

    std::function<std::vector<JournalRecord>()> recordsOf_;
    std::function<QString()> openPort_;
    std::vector<JournalRecord> records_;
};
