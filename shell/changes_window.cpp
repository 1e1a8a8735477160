/*
 * Keeps a snapshot of the change journal and shows it as a table with the newest record on top.
 * Refresh fetches the records through recordsOf_ into records_, which stays oldest first; the
 * table, Undo and the CSV export all work from that snapshot, and RecordIndexOfRow turns a table
 * row into its index. Whether a record can be undone is decided by UndoOfferFor, with the open
 * port asked for afresh each time. Undo writes nothing itself: it hands the record to
 * undoRequested.
 */
#include "shell/changes_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/accessible_window.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"

namespace {
// The order here must match the cells array in Refresh, which fills the columns by position.
const char* const kColumns[] = {"Time",   "Port",  "Change", "Register", "Label",
                                "Before", "After", "Source", "Result"};
constexpr int kColumnCount = int(std::size(kColumns));

// Up to 15 significant digits without trailing zeros, so 0.1 reads "0.1" and 2.0 reads "2". `none`
// stands in for a missing value.
QString ValueText(const std::optional<double>& value, const char* none) {
    return value ? QString::number(*value, 'g', 15) : QString(none);
}
}  // namespace

// The first check that fails names the reason, so the order decides which tip the user sees.
// `index` must be within `records`, or at() throws.
UndoOffer UndoOfferFor(const std::vector<JournalRecord>& records, size_t index,
                       const QString& openPort) {
    const JournalRecord& r = records.at(index);
    if ((r.kind != JournalKind::Write && r.kind != JournalKind::Undo) || !r.reg)
        return UndoOffer::NotAWrite;
    if (!r.ok) return UndoOffer::Failed;
    // Failed writes and undos count as later changes too; only store records are passed over. With
    // two writes of register 24 on one port, the first gives NotNewest even if the second failed.
    // The same register on another port does not matter.
    for (size_t later = index + 1; later < records.size(); ++later)
        if (records[later].reg == r.reg && records[later].port == r.port &&
            records[later].kind != JournalKind::Store)
            return UndoOffer::NotNewest;
    if (!r.before) return UndoOffer::BeforeUnknown;
    // Tested before the comparison below, which would otherwise report a closed port as another
    // port.
    if (openPort.isEmpty()) return UndoOffer::PortClosed;
    if (openPort != r.port) return UndoOffer::OtherPort;
    return UndoOffer::Offered;
}

QString UndoOfferText(UndoOffer offer) {
    switch (offer) {
        case UndoOffer::Offered:
            return "Writes the value before back to the drive; stores nothing";
        case UndoOffer::NotAWrite:
            return "Only a register's write can be undone";
        case UndoOffer::Failed:
            return "This write failed";
        case UndoOffer::NotNewest:
            return "Only the register's newest change can be undone";
        case UndoOffer::BeforeUnknown:
            return "The value before is not known";
        case UndoOffer::OtherPort:
            return "Made on another port";
        case UndoOffer::PortClosed:
            return "The port is closed, or the drive is busy with another command";
    }
    // Reached only by a value outside the enumerators; a new enumerator needs its own case above,
    // or its tip is empty.
    return {};
}

// `records` must be callable already, because the Refresh at the end of the constructor calls it.
ChangesWindow::ChangesWindow(QWidget* parent, std::function<std::vector<JournalRecord>()> records,
                             std::function<QString()> openPort)
    : QWidget(parent, Qt::Tool), recordsOf_(std::move(records)), openPort_(std::move(openPort)) {
    ExposeAsWindow(this);
    setObjectName("ChangesWindow");
    setWindowTitle("Changes");
    setAccessibleName("Changes");

    where = new QLabel(this);
    where->setObjectName("JournalWhere");
    where->setAccessibleName("Where the change journal is kept");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table = new QTableWidget(0, kColumnCount, this);
    table->setObjectName("ChangesTable");
    table->setAccessibleName("Changes to the drive in this run, newest first");
    QStringList headers;
    for (const char* c : kColumns) headers << c;
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, since Undo acts on a single record.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);

    undo = new QPushButton("Undo", this);
    undo->setObjectName("UndoChange");
    undo->setAccessibleName("Undo");
    exportCsv = new QPushButton("Export CSV...", this);
    exportCsv->setObjectName("ExportChanges");
    exportCsv->setAccessibleName("Export CSV");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(undo);
    buttons->addStretch(1);
    buttons->addWidget(exportCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(table, 1);
    layout->addLayout(buttons);
    resize(980, 360);

    connect(table, &QTableWidget::itemSelectionChanged, this, &ChangesWindow::UpdateUndo);
    connect(undo, &QPushButton::clicked, this, &ChangesWindow::Undo);
    connect(exportCsv, &QPushButton::clicked, this, &ChangesWindow::ExportCsv);
    Refresh();
}

// With 5 records, row 0 is index 4 and row 4 is index 0. The row must be below records_.size(),
// because the unsigned subtraction would wrap; callers check this first.
size_t ChangesWindow::RecordIndexOfRow(int row) const { return records_.size() - 1 - size_t(row); }

void ChangesWindow::SetWhere(const QString& text) { where->setText(text); }

void ChangesWindow::Refresh() {
    // The selection follows its record, which moves down a row for every record added.
    const int selected = table->currentRow();
    // Worked out before records_ is replaced, as the mapping depends on the old size. With 5
    // records, row 1 is record 3; after one more arrives, the same record is found at row 6 - 1 -
    // 3 = 2. SIZE_MAX means that no row was current.
    const size_t selectedRecord =
        selected >= 0 && size_t(selected) < records_.size() ? RecordIndexOfRow(selected) : SIZE_MAX;
    records_ = recordsOf_();
    table->setRowCount(int(records_.size()));
    for (int row = 0; row < int(records_.size()); ++row) {
        const JournalRecord& r = records_[RecordIndexOfRow(row)];
        const QString cells[kColumnCount] = {
            r.time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss.zzz"),
            r.port,
            JournalKindName(r.kind),
            r.reg ? QString::number(*r.reg) : QString(),
            r.label,
            ValueText(r.before, "?"),
            ValueText(r.after, ""),
            r.source,
            r.ok ? "ok" : "failed"};
        for (int column = 0; column < kColumnCount; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The table takes ownership of the item and deletes the one it replaces.
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    // An index names the same record only as long as the journal grows at its end. If the new list
    // is too short for it, nothing is reselected here.
    if (selectedRecord != SIZE_MAX && selectedRecord < records_.size())
        table->selectRow(int(records_.size() - 1 - selectedRecord));
    exportCsv->setEnabled(!records_.empty());
    // Called directly because the record or the port may have changed the answer while the
    // selection stayed the same, in which case no signal comes.
    UpdateUndo();
}

void ChangesWindow::UpdateUndo() {
    const int row = table->currentRow();
    const bool anySelected = !table->selectedItems().isEmpty();
    // A row can stay current after its selection is cleared, so both are tested. The size test
    // also covers signals that arrive during Refresh, when records_ is new but the table still has
    // its old rows.
    if (row < 0 || !anySelected || size_t(row) >= records_.size()) {
        undo->setEnabled(false);
        undo->setToolTip("Select a change");
        return;
    }
    const UndoOffer offer = UndoOfferFor(records_, RecordIndexOfRow(row), openPort_());
    undo->setEnabled(offer == UndoOffer::Offered);
    undo->setToolTip(UndoOfferText(offer));
    undo->setAccessibleDescription(UndoOfferText(offer));
}

void ChangesWindow::Undo() {
    const int row = table->currentRow();
    if (row < 0 || size_t(row) >= records_.size()) return;
    const size_t index = RecordIndexOfRow(row);
    // Asked again because the port may have changed since the button was last updated, and because
    // Undo can be called without the button.
    if (UndoOfferFor(records_, index, openPort_()) != UndoOffer::Offered) return;
    // The reference points into records_, which Refresh replaces, so a handler that leads to a
    // Refresh must first copy what it still needs.
    if (undoRequested) undoRequested(records_[index]);
}

void ChangesWindow::ExportCsv() {
    // The name goes down to the minute, as in "changes-2026-12-15-1530.csv", and has no colon,
    // which Windows does not allow in file names.
    const QString proposed =
        "changes-" + QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmm") + ".csv";
    const auto chosen =
        AskSaveFileName({"Export Changes", "CSV files (*.csv)|*.csv", proposed, {}});
    if (!chosen || chosen->isEmpty()) return;
    // A folder or device is refused before the question about replacing is asked. QFileInfo
    // follows links, so a link to a regular file passes.
    if (const QFileInfo target(*chosen); target.exists() && !target.isFile()) {
        ShowMessage("Unable to write " + QDir::toNativeSeparators(*chosen) + ".", "Export Changes",
                    MessageIcon::Error);
        return;
    }
    if (QFileInfo(*chosen).exists() &&
        ShowMessage(
            QDir::toNativeSeparators(*chosen) + " already exists. Do you want to replace it?",
            "Export Changes", MessageIcon::Warning, MessageButtons::YesNo) == MessageAnswer::No)
        return;
    // The report reads oldest first, as the journal does.
    if (!WriteFileAtomically(*chosen, JournalCsv(records_))) {
        ShowMessage("Unable to write " + QDir::toNativeSeparators(*chosen) + ".", "Export Changes",
                    MessageIcon::Error);
        return;
    }
    const QFileInfo info(*chosen);
    if (reportWritten)
        reportWritten("Wrote " + info.fileName(),
                      QDir::toNativeSeparators(info.absoluteFilePath()));
}
