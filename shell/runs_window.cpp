/*
 * Lists the kept runs of one tool window at a time and lets the user sort, pin, delete, save,
 * open, export and apply them. The table is rebuilt from the store of shown_, and the run number
 * kept in each cell ties a row to its run, so a selection survives sorting and rebuilding. A
 * selection passes through SelectionChanged to PutOverlays, which hands the traces to the tool
 * window and remembers where they were drawn. Code that changes a store calls NotifyRunsChanged;
 * RunsChanged is the entry that brings table and overlays up to date.
 */
#include "shell/runs_window.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "analysis/kept_runs.h"
#include "analysis/runs_file.h"
#include "analysis/trace_source.h"
#include "current_loop/current_loop_window.h"
#include "link/drive_link.h"
#include "platform/accessible_window.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/metrics_window.h"

namespace {
// Gives the order of the choice box and the windows that RunWindowOf and OpenRuns go through. A
// new RunWindow value needs an entry here, a case in the switches and room in OpenRuns' array of
// three.
constexpr RunWindow kWindows[] = {RunWindow::CurrentLoop, RunWindow::PositionLoop,
                                  RunWindow::Scope};

// The gains a run's Apply Settings writes, in the order of the window's boxes (Text1 0, 1, 2).
const QStringList kGainNames = {"Kp", "Ki", "Kd"};

QString WindowCaption(RunWindow window) {
    switch (window) {
        case RunWindow::CurrentLoop:
            return "Current loop";
        case RunWindow::PositionLoop:
            return "Position loop";
        case RunWindow::Scope:
            return "Scope";
    }
    return {};
}

// What the proposed file names start with, as the window's own exports do.
QString FilePrefix(RunWindow window) {
    switch (window) {
        case RunWindow::CurrentLoop:
            return "step";
        case RunWindow::PositionLoop:
            return "position";
        case RunWindow::Scope:
            return "scope";
    }
    return {};
}

// Number, time and port have fixed captions. Settings and figures use their own name, with the
// unit in brackets if there is one: "Rise" in "ms" becomes "Rise (ms)", while "Kp" without a unit
// stays "Kp".
QString HeaderText(const RunColumn& column) {
    switch (column.kind) {
        case RunColumn::Kind::Number:
            return "Run";
        case RunColumn::Kind::Time:
            return "Time";
        case RunColumn::Kind::Port:
            return "Port";
        case RunColumn::Kind::Setting:
        case RunColumn::Kind::Figure:
            return column.unit.isEmpty() ? column.name : column.name + " (" + column.unit + ")";
    }
    return {};
}

// A figure to compare at a glance: a whole number as it is, any other to three significant
// digits ("14.9", "0.998", "132"). The runs file and the CSV keep every digit.
QString FigureText(double value) {
    // The sign is left out of the choice of decimals, so -14.93 gets one decimal like 14.93 and
    // shows as "-14.9". Below 1 the count stays at three decimals, so 0.0123 shows as "0.012".
    const double size = std::abs(value);
    const int decimals = value == std::round(value) ? 0
                         : size >= 100              ? 0
                         : size >= 10               ? 1
                         : size >= 1                ? 2
                                                    : 3;
    return FormatFixed(value, decimals);
}

// Shortens figures that have a value. A figure without one falls through to RunCellText, as the
// other kinds of column do.
QString CellText(const Run& run, const RunColumn& column) {
    if (column.kind == RunColumn::Kind::Figure)
        if (const RunFigure* f = run.Figure(column.name); f && f->value)
            return FigureText(*f->value);
    return RunCellText(run, column);
}

QString SettingText(const RunSetting& s) {
    return s.unit.isEmpty() ? s.name + ' ' + ShortestText(s.value)
                            : s.name + ' ' + ShortestText(s.value) + ' ' + s.unit;
}

// The accessible name drops the mnemonic mark and the dots, so "&Save Runs..." is announced as
// "Save Runs".
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString(caption).remove('&').remove("..."));
    return button;
}
}  // namespace

std::optional<RunWindow> RunWindowOf(const TraceSource* source) {
    // SourceOf can give null for a window that is not open. Without this test a null source would
    // match the first such window.
    if (!source) return std::nullopt;
    for (RunWindow window : kWindows)
        if (SourceOf(window) == source) return window;
    return std::nullopt;
}

// Looked up anew on each call, and null when there is no such window. Callers test the result and
// ask again after a question to the user.
TraceSource* SourceOf(RunWindow window) {
    switch (window) {
        case RunWindow::CurrentLoop:
            return CurrentLoopWindow();
        case RunWindow::PositionLoop:
            return PositionLoopWindow();
        case RunWindow::Scope:
            return ScopeWindow();
    }
    return nullptr;
}

// The gains come first, in the run's own order and even when they are equal in all runs; after
// them come the other settings that differ within the store. Run 3 with Kp 1.5, Ki 20 and a
// differing Step of 200 mA is named "run 3: Kp 1.5, Ki 20, Step 200 mA". Without such settings the
// name is just "run 3".
QString OverlayName(const Run& run, const RunStore& store) {
    QStringList parts;
    for (const RunSetting& s : run.settings)
        if (kGainNames.contains(s.name)) parts << SettingText(s);
    for (const RunColumn& column : store.DifferingSettings())
        if (!kGainNames.contains(column.name))
            if (const RunSetting* s = run.Setting(column.name)) parts << SettingText(*s);
    const QString name = QStringLiteral("run %1").arg(run.number);
    return parts.isEmpty() ? name : name + ": " + parts.join(", ");
}

RunsWindow::RunsWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    // Before anything is told to assistive technology, which would fix the role at once.
    ExposeAsWindow(this);
    setObjectName("RunsWindow");
    setWindowTitle("Runs");
    setAccessibleName("Runs");

    windowChoice = new QComboBox(this);
    windowChoice->setObjectName("RunsOf");
    windowChoice->setAccessibleName("Runs of");
    // The enum value travels as item data, so Show and the handler below do not depend on the
    // position of an entry.
    for (RunWindow window : kWindows) windowChoice->addItem(WindowCaption(window), int(window));
    auto* choiceLabel = new QLabel("Runs &of:", this);
    choiceLabel->setBuddy(windowChoice);

    table = new QTableWidget(this);
    table->setObjectName("RunsTable");
    table->setAccessibleName("Kept runs");
    table->setAccessibleDescription(
        "One row a run: its number, time, the settings that differ between the runs and its "
        "figures. The selected runs are drawn behind the window's live trace.");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionsClickable(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->setMinimumSize(560, 220);

    pinAction = new QAction("Pin", this);
    pinAction->setObjectName("mnuPinRun");
    deleteAction = new QAction("Delete", this);
    deleteAction->setObjectName("mnuDeleteRun");
    deleteAction->setShortcut(QKeySequence::Delete);
    // Added to the table with a widget shortcut, the action answers the Delete key only while the
    // table has the focus, not while the user is on the buttons or the choice box.
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    table->addAction(deleteAction);

    applySettings = Button(this, "ApplySettings", "&Apply Settings");
    applySettings->setToolTip("Write the selected run's gains to the drive");
    saveRuns = Button(this, "SaveRuns", "&Save Runs...");
    openRuns = Button(this, "OpenRuns", "&Open Runs...");
    exportTrace = Button(this, "ExportRuns", "&Export Trace (CSV)...");
    exportTrace->setToolTip("Write the selected runs to one CSV file with a run column");

    message = new QLabel(this);
    message->setObjectName("RunsMessage");
    message->setAccessibleName("Runs message");
    message->setWordWrap(true);

    auto* choice = new QHBoxLayout;
    choice->addWidget(choiceLabel);
    choice->addWidget(windowChoice);
    choice->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {applySettings, saveRuns, openRuns, exportTrace}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(table);
    layout->addLayout(buttons);
    layout->addWidget(message);

    // activated reports the user's choices alone, so the setCurrentIndex in Show does not come
    // back here.
    connect(windowChoice, &QComboBox::activated, this,
            [this](int index) { Show(RunWindow(windowChoice->itemData(index).toInt())); });
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &RunsWindow::HeaderClicked);
    connect(table, &QTableWidget::itemSelectionChanged, this, &RunsWindow::SelectionChanged);
    connect(table, &QWidget::customContextMenuRequested, this, &RunsWindow::ContextMenu);
    connect(pinAction, &QAction::triggered, this, &RunsWindow::PinSelected);
    connect(deleteAction, &QAction::triggered, this, &RunsWindow::DeleteSelected);
    connect(applySettings, &QPushButton::clicked, this, &RunsWindow::ApplySettings);
    connect(saveRuns, &QPushButton::clicked, this, &RunsWindow::SaveRuns);
    connect(openRuns, &QPushButton::clicked, this, &RunsWindow::OpenRuns);
    connect(exportTrace, &QPushButton::clicked, this, &RunsWindow::ExportTrace);
    // Fills the table for the window shown at the start. Overlays wait for showEvent, since
    // SelectionChanged draws none while this window is hidden.
    Rebuild();
}

// Takes the overlays off, so that no tool window goes on showing runs that can no longer be
// deselected here.
RunsWindow::~RunsWindow() { PutOverlays(std::nullopt, {}); }

RunWindow RunsWindow::Shown() const { return shown_; }

void RunsWindow::Show(RunWindow window) {
    windowChoice->setCurrentIndex(windowChoice->findData(int(window)));
    // The choice box is set even when nothing else changes. For the same window the sort order,
    // the selection and the message are kept.
    if (window == shown_) return;
    shown_ = window;
    // The column sorted by so far may not exist among the new window's runs, so sorting goes back
    // to the run number.
    sortColumn_ = {RunColumn::Kind::Number, {}, {}};
    descending_ = false;
    message->clear();
    {
        // The other window's selection means nothing here.
        const QSignalBlocker quiet(table);
        // Rebuild selects again by run number, so a number left selected here could pick a run of
        // the new window.
        table->clearSelection();
    }
    Rebuild();
    // The table's signals were blocked during the change, so the overlays are moved to the new
    // window by this call.
    SelectionChanged();
}

// A null source, or one that is none of the three windows, leaves the table as it is; the buttons
// are still brought up to date, as they depend on the port and on open windows.
void RunsWindow::Follow(TraceSource* active) {
    if (const std::optional<RunWindow> window = RunWindowOf(active)) {
        // Returns early when this window is already the one shown, which is why missing overlays
        // are checked for separately below.
        Show(*window);
        // A window opened again since its runs were selected gets its overlays back.
        if (!overlaidOn_ && !Selected().empty()) SelectionChanged();
    }
    UpdateButtons();
}

// Changes to a window that is not shown can be ignored: Show builds the table from the store when
// it switches to that window.
void RunsWindow::RunsChanged(RunWindow window) {
    if (window != shown_) return;
    Rebuild();
    SelectionChanged();
}

// Run numbers from top to bottom, in the order displayed. Column 0 serves because Rebuild stores
// the number in each cell of a row.
std::vector<int> RunsWindow::RowNumbers() const {
    std::vector<int> numbers;
    for (int row = 0; row < table->rowCount(); ++row)
        numbers.push_back(table->item(row, 0)->data(Qt::UserRole).toInt());
    return numbers;
}

// Looking at column 0 is enough, since rows are selected as a whole both by the user and by
// Select. The numbers come in table order, not in the order of clicking.
std::vector<int> RunsWindow::Selected() const {
    std::vector<int> numbers;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->isSelected())
            numbers.push_back(table->item(row, 0)->data(Qt::UserRole).toInt());
    return numbers;
}

// Numbers that are not in the table are ignored. The signals are blocked while the cells are
// marked one by one, so SelectionChanged runs once at the end and not for each cell.
void RunsWindow::Select(const std::vector<int>& numbers) {
    {
        const QSignalBlocker quiet(table);
        table->clearSelection();
        const std::set<int> wanted(numbers.begin(), numbers.end());
        for (int row = 0; row < table->rowCount(); ++row)
            if (wanted.count(table->item(row, 0)->data(Qt::UserRole).toInt()))
                for (int column = 0; column < table->columnCount(); ++column)
                    table->item(row, column)->setSelected(true);
    }
    SelectionChanged();
}

void RunsWindow::Rebuild() {
    // Taken before table->clear(), which deletes the items that hold the numbers and the
    // selection.
    const std::vector<int> selected = Selected();
    const RunStore& store = KeptRuns(shown_);
    columns_ = store.Columns();
    const auto sortAt = std::find(columns_.begin(), columns_.end(), sortColumn_);
    if (sortAt == columns_.end()) {
        // The column went (a setting no longer differs): back to the order they were taken in.
        sortColumn_ = {RunColumn::Kind::Number, {}, {}};
        descending_ = false;
    }
    // Searched again because the fallback above may have replaced sortColumn_, which leaves sortAt
    // at the end.
    const int sortIndex =
        int(std::find(columns_.begin(), columns_.end(), sortColumn_) - columns_.begin());
    const std::vector<int> order = store.SortedNumbers(sortColumn_, descending_);

    // In force to the end of the method. Clearing and reselecting would otherwise call
    // SelectionChanged while rows are still without items, and Selected() reads the first item of
    // each row.
    const QSignalBlocker quiet(table);
    table->clear();
    table->setColumnCount(int(columns_.size()));
    table->setRowCount(int(order.size()));
    QStringList headers;
    for (const RunColumn& column : columns_) headers << HeaderText(column);
    table->setHorizontalHeaderLabels(headers);
    const std::set<int> wanted(selected.begin(), selected.end());
    for (int row = 0; row < int(order.size()); ++row) {
        const Run* run = store.Find(order[size_t(row)]);
        for (int c = 0; c < int(columns_.size()); ++c) {
            QString text = CellText(*run, columns_[size_t(c)]);
            if (c == 0 && run->pinned) text += " (pinned)";
            auto* item = new QTableWidgetItem(text);
            // Stored in each cell and not just the first, so ContextMenu can read the run from
            // whichever cell was clicked.
            item->setData(Qt::UserRole, run->number);
            // Numbers are aligned right so that they can be compared down the column; port and
            // time stay on the left as text.
            if (columns_[size_t(c)].kind != RunColumn::Kind::Port &&
                columns_[size_t(c)].kind != RunColumn::Kind::Time)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 0 && !run->Port().isEmpty()) item->setToolTip("Taken on " + run->Port());
            table->setItem(row, c, item);
            // A run removed since the selection was taken is not in the new order and so drops out
            // of the selection here.
            if (wanted.count(run->number)) item->setSelected(true);
        }
    }
    // Set by hand, because the store does the sorting and the table widget knows nothing of it.
    table->horizontalHeader()->setSortIndicator(
        sortIndex, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    table->resizeColumnsToContents();
    UpdateButtons();
}

// The column itself is remembered, not its index, so the sort order survives a rebuild in which
// columns are added or dropped.
void RunsWindow::SortBy(int index, bool descending) {
    if (index < 0 || index >= int(columns_.size())) return;
    sortColumn_ = columns_[size_t(index)];
    descending_ = descending;
    Rebuild();
}

// The first click on a column sorts it ascending, a second one turns it to descending and a third
// one back. A click on another column starts with ascending again.
void RunsWindow::HeaderClicked(int index) {
    if (index < 0 || index >= int(columns_.size())) return;
    SortBy(index, columns_[size_t(index)] == sortColumn_ && !descending_);
}

void RunsWindow::SelectionChanged() {
    // While hidden, this window puts no overlays on a tool window; showEvent calls this method
    // again once it is visible.
    if (!isVisible()) {
        UpdateButtons();
        return;
    }
    const RunStore& store = KeptRuns(shown_);
    std::vector<TraceOverlay> overlays;
    for (int number : Selected())
        if (const Run* run = store.Find(number))
            overlays.push_back({OverlayName(*run, store), run->trace});
    // An empty selection is passed on too, and that takes the former overlays off the shown
    // window.
    PutOverlays(shown_, std::move(overlays));
    UpdateButtons();
}

// Keeps the overlays on one tool window at a time. With an empty window, as hideEvent and the
// destructor pass it, whatever was overlaid is cleared. Going from Scope with two runs to the
// current loop with none, Scope is cleared first and overlaid_ then ends up empty.
void RunsWindow::PutOverlays(std::optional<RunWindow> window, std::vector<TraceOverlay> overlays) {
    // The window overlaid before gets its plain picture back.
    if (overlaid_ && overlaid_ != window)
        if (TraceSource* before = SourceOf(*overlaid_)) before->SetOverlays({});
    TraceSource* source = window ? SourceOf(*window) : nullptr;
    overlays_ = std::move(overlays);
    // Set only when the window is open and has something to draw, so a closed window is not
    // remembered as overlaid.
    overlaid_ = source && !overlays_.empty() ? window : std::nullopt;
    // Follow tests this to notice that the window drawn on is no longer there.
    overlaidOn_ = overlaid_ ? dynamic_cast<QObject*>(source) : nullptr;
    // Called for an empty list as well: when the window stays the same, the branch above did not
    // clear it.
    if (source) source->SetOverlays(overlays_);
}

void RunsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window counts as visible by now, so the runs still selected from before it was hidden
    // are drawn again.
    SelectionChanged();
}

void RunsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only the overlays go. The selection stays in the table, and showEvent uses it again.
    PutOverlays(std::nullopt, {});
}

void RunsWindow::UpdateButtons() {
    const std::vector<int> selected = Selected();
    const Run* run = SelectedRun();
    const bool gains =
        run && std::any_of(run->settings.begin(), run->settings.end(),
                           [](const RunSetting& s) { return kGainNames.contains(s.name); });
    // Needs exactly one selected run with at least one gain, an open port and the run's own
    // window, because ApplySettings writes the gains through that window.
    applySettings->setEnabled(gains && ProgramLink().MSComm1.PortOpen() &&
                              SourceOf(run->window) != nullptr);
    exportTrace->setEnabled(!selected.empty());
    // Saving writes the whole store of the window, so it does not depend on the selection as
    // exporting does.
    saveRuns->setEnabled(KeptRuns(shown_).Size() > 0);
    const bool anyPinned = std::any_of(selected.begin(), selected.end(), [this](int number) {
        const Run* r = KeptRuns(shown_).Find(number);
        return r && r->pinned;
    });
    // The caption also carries the decision: PinSelected reads it back to choose between pinning
    // and unpinning.
    pinAction->setText(anyPinned ? "Unpin" : "Pin");
    pinAction->setEnabled(!selected.empty());
    deleteAction->setEnabled(!selected.empty());
}

// Null unless exactly one run is selected. The pointer leads into the store, so it must not be
// kept across anything that can change the runs.
const Run* RunsWindow::SelectedRun() const {
    const std::vector<int> selected = Selected();
    return selected.size() == 1 ? KeptRuns(shown_).Find(selected.front()) : nullptr;
}

void RunsWindow::ContextMenu(const QPoint& at) {
    // A click on a row outside the selection selects that row alone, as file lists do.
    if (QTableWidgetItem* item = table->itemAt(at); item && !item->isSelected())
        Select({item->data(Qt::UserRole).toInt()});
    // Brings "Pin" or "Unpin" in line with the selection before the menu shows it.
    UpdateButtons();
    if (Selected().empty()) return;
    QMenu menu(this);
    menu.setAccessibleName("Run");
    menu.addAction(pinAction);
    menu.addAction(deleteAction);
    // The position is relative to the table's viewport, not to the table with its header, so the
    // viewport has to do the mapping.
    menu.exec(table->viewport()->mapToGlobal(at));
}

void RunsWindow::PinSelected() {
    const std::vector<int> selected = Selected();
    if (selected.empty()) return;
    RunStore& store = KeptRuns(shown_);
    // Unpin when any is pinned, as the item says; otherwise pin them all.
    const bool pin = pinAction->text() == "Pin";
    // With runs 2 and 5 selected and only 5 pinned, the item says "Unpin" and both end up
    // unpinned; a second use then pins both.
    for (int number : selected) store.SetPinned(number, pin);
    // Told once after the loop, so the table is not rebuilt for each run.
    NotifyRunsChanged(shown_);
}

void RunsWindow::DeleteSelected() {
    // The numbers are collected before anything is removed, so the loop does not depend on the
    // table while the store changes.
    const std::vector<int> selected = Selected();
    if (selected.empty()) return;
    RunStore& store = KeptRuns(shown_);
    for (int number : selected) store.Remove(number);
    NotifyRunsChanged(shown_);
}

// Sends a run's gains to the drive through the window the run was taken in. If that window is
// busy, nothing is written and the message asks for another try later. Scope runs have no such
// path and end without a write.
void RunsWindow::ApplySettings() {
    const Run* selected = SelectedRun();
    if (!selected) return;
    // A copy: the table may change while the question waits for the user.
    const Run run = *selected;
    // Asked again here, because port or window may have gone since the button was enabled. The
    // buttons are then corrected instead.
    if (!ProgramLink().MSComm1.PortOpen() || !SourceOf(run.window)) {
        UpdateButtons();
        return;
    }
    const QString port = ProgramLink().MSComm1.DeviceName();
    // The question comes only if the run recorded a port and it differs from the open one. An
    // answer other than Yes writes nothing.
    if (!run.Port().isEmpty() && run.Port() != port &&
        ShowMessage(QStringLiteral("Run %1 was taken on %2, and the port open now is %3. Write "
                                   "its gains to the drive on %3?")
                        .arg(run.number)
                        .arg(run.Port(), port),
                    "Apply Settings", MessageIcon::Question,
                    MessageButtons::YesNo) != MessageAnswer::Yes)
        return;
    // Empty when the run did not record that gain, which lets the branches below tell a missing
    // gain from a gain of 0.
    const auto gain = [&run](int index) -> std::optional<double> {
        const RunSetting* s = run.Setting(kGainNames[index]);
        return s ? std::optional<double>(s->value) : std::nullopt;
    };
    const QString busy = QStringLiteral(
                             "The %1 window is busy with the drive: apply the "
                             "settings once it is idle.")
                             .arg(RunWindowName(run.window));
    if (run.window == RunWindow::CurrentLoop) {
        // Looked up after the question, during which the window may have closed.
        Form1* form = CurrentLoopWindow();
        // Kp and Ki go to the drive together, so a run that lacks one of them writes neither.
        if (!form || !gain(0) || !gain(1)) return;
        if (!form->MayApplyGains()) {
            message->setText(busy);
            return;
        }
        form->ApplyRunGains(float(*gain(0)), float(*gain(1)));
    } else if (run.window == RunWindow::PositionLoop) {
        Form3* form = PositionLoopWindow();
        if (!form) return;
        if (form->Busy()) {
            message->setText(busy);
            return;
        }
        // As the user types each gain into its box and presses Enter.
        const QPointer<Form3> alive(form);
        // The window is tested before each gain, in case entering the one before let it close. A
        // gain the run lacks is skipped and its box keeps its text.
        for (int index = 0; index < 3; ++index) {
            if (!alive || !gain(index)) continue;
            form->Text1[size_t(index)]->setText(ShortestText(*gain(index)));
            form->Text1_KeyEnter(index);
        }
    } else {
        return;
    }
    QStringList written;
    for (int index = 0; index < 3; ++index)
        if (const RunSetting* s = run.Setting(kGainNames[index])) written << SettingText(*s);
    message->setText(QStringLiteral("Applied run %1: %2.").arg(run.number).arg(written.join(", ")));
}

// lastFolder_ is empty until a save, open or export has succeeded, and until then the bare name is
// proposed.
QString RunsWindow::FolderPath(const QString& name) const {
    return lastFolder_.isEmpty() ? name : QDir(lastFolder_).filePath(name);
}

void RunsWindow::SaveRuns() {
    // Held for the whole method: shown_ may change while the dialog is open, and the runs saved
    // must match the proposed name.
    const RunWindow window = shown_;
    if (KeptRuns(window).Size() == 0) return;
    const QString proposed =
        FolderPath(FilePrefix(window) + "-runs-" +
                   QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmm") + ".json");
    const auto chosen = AskSaveFileName({"Save Runs", kRunsFilter, proposed, lastFolder_});
    // A cancelled dialog, an empty name or a declined replacement ends here without a message.
    if (!chosen || chosen->isEmpty() || !ConfirmReplace(*chosen, "Save Runs")) return;
    QString reason;
    // Without an application version the text would end in a blank, which trimmed() removes below.
    const QString program = "servolyn " + QCoreApplication::applicationVersion();
    if (!SaveRunsFile(*chosen, KeptRuns(window).Runs(), program.trimmed(), &reason)) {
        ShowMessage("Unable to write " + QDir::toNativeSeparators(*chosen) + ".", "Save Runs",
                    MessageIcon::Error, MessageButtons::Ok, reason);
        message->setText("The runs were not saved.");
        // Empty strings tell the listener that nothing was written, in place of the name and path
        // it gets on success.
        if (reportWritten) reportWritten(QString(), QString());
        return;
    }
    const QFileInfo info(*chosen);
    // Remembered after the write has succeeded, so a folder that could not be written to is not
    // proposed next time.
    lastFolder_ = info.absolutePath();
    message->setText(
        QStringLiteral("Saved %1 runs to %2.").arg(KeptRuns(window).Size()).arg(info.fileName()));
    if (reportWritten)
        reportWritten("Wrote " + info.fileName(),
                      QDir::toNativeSeparators(info.absoluteFilePath()));
}

void RunsWindow::OpenRuns() {
    const auto chosen = AskOpenFileName({"Open Runs", kRunsFilter, QString(), lastFolder_});
    if (!chosen || chosen->isEmpty()) return;
    auto opened = OpenRunsFile(*chosen);
    // The result holds either an error or the runs. On an error the method returns before a store
    // is touched, so the present runs stay.
    if (const auto* refused = std::get_if<RunsFileError>(&opened)) {
        ShowMessage(refused->message, "Open Runs", MessageIcon::Error);
        message->setText("Nothing was opened.");
        return;
    }
    // A reference into the result, so the runs can be moved out below without copying their
    // traces.
    std::vector<Run>& runs = std::get<std::vector<Run>>(opened);
    lastFolder_ = QFileInfo(*chosen).absolutePath();
    // The file's runs replace those of the window they were taken in; a file of none empties the
    // window shown.
    RunWindow target = runs.empty() ? shown_ : runs.front().window;
    // Sorts the runs by window with the enum value as the index, so those values have to stay
    // within 0 to 2. The target was read from the first run above, before the runs are moved out.
    std::vector<Run> ofWindow[3];
    for (Run& run : runs) ofWindow[size_t(run.window)].push_back(std::move(run));
    for (RunWindow window : kWindows) {
        // A window without runs in the file keeps its own, unless it is the target. A file with
        // Scope runs alone replaces Scope's and leaves the other two; a file of none empties the
        // window shown.
        if (ofWindow[size_t(window)].empty() && window != target) continue;
        KeptRuns(window).Replace(std::move(ofWindow[size_t(window)]));
        NotifyRunsChanged(window);
    }
    // Has to come before the message is set, since Show clears the message when it switches
    // windows.
    Show(target);
    message->setText(QStringLiteral("Opened %1 runs of the %2 window from %3.")
                         .arg(KeptRuns(target).Size())
                         .arg(RunWindowName(target))
                         .arg(QFileInfo(*chosen).fileName()));
}

void RunsWindow::ExportTrace() {
    const std::vector<int> selected = Selected();
    if (selected.empty()) return;
    const RunWindow window = shown_;
    // Copies: the runs may change while the dialog is open.
    std::vector<Run> runs;
    // Follows the table's order, so the runs reach the CSV as they are sorted on screen.
    for (int number : selected)
        if (const Run* run = KeptRuns(window).Find(number)) runs.push_back(*run);
    const QString proposed =
        FolderPath(FilePrefix(window) + "-runs-" +
                   QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmm") + ".csv");
    const auto chosen =
        AskSaveFileName({"Export Trace", "CSV files (*.csv)|*.csv", proposed, lastFolder_});
    if (!chosen || chosen->isEmpty() || !ConfirmReplace(*chosen, "Export Trace")) return;
    // These point into runs, so nothing may be added to that vector from here on: growing it could
    // move the runs and leave the pointers dangling.
    std::vector<const Run*> pointers;
    for (const Run& run : runs) pointers.push_back(&run);
    // The sample period comes from the settings, so the export works without the Metrics window;
    // it is 0 when none was entered.
    const QByteArray text =
        FormatRunsCsv(pointers, {.program = "servolyn", .stepSampleUs = StoredSamplePeriodUs()});
    QString reason;
    // On failure the method leaves before lastFolder_ and the message are changed, so both still
    // describe the last success.
    if (!WriteFileAtomically(*chosen, text, &reason)) {
        ShowMessage("Unable to write " + QDir::toNativeSeparators(*chosen) + ".", kProductTitle,
                    MessageIcon::Error, MessageButtons::Ok, reason);
        if (reportWritten) reportWritten(QString(), QString());
        return;
    }
    const QFileInfo info(*chosen);
    lastFolder_ = info.absolutePath();
    message->setText(
        QStringLiteral("Exported %1 runs to %2.").arg(runs.size()).arg(info.fileName()));
    if (reportWritten)
        reportWritten("Wrote " + info.fileName(),
                      QDir::toNativeSeparators(info.absoluteFilePath()));
}
