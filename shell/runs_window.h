#pragma once
// The Runs window: the runs one tool window keeps, as a table to sort, pin and delete from, whose
// selected runs the window draws behind its live trace. From it a run's gains go back to the
// drive, and a window's runs go to a file and come back from one. Like the Metrics window it is
// a window of its own that follows the last active tool window, and it does not count as an open
// tool window.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/runs.h"
#include "analysis/trace_source.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class RunsWindow : public QWidget {
  public:
    explicit RunsWindow(QWidget* parent);
    ~RunsWindow() override;

    QComboBox* windowChoice;  // whose runs the table shows
    QTableWidget* table;
    QPushButton* applySettings;
    QPushButton* saveRuns;
    QPushButton* openRuns;
    QPushButton* exportTrace;
    QLabel* message;     // what the last command did, or why it did nothing
    QAction* pinAction;  // the table's context menu: Pin or Unpin, and Delete
    QAction* deleteAction;

    // Whose runs the table shows.
    RunWindow Shown() const;
    // Shows the runs of `window`; the overlays go from the window shown before.
    void Show(RunWindow window);
    // Follows the active tool window when it keeps runs; any other leaves the table as it is.
    void Follow(TraceSource* active);
    // The runs of `window` changed: the table is built again, keeping its order and selection.
    void RunsChanged(RunWindow window);
    // The buttons' states for the port, the windows and the selection as they are now.
    void UpdateButtons();

    // The table's columns (RunStore::Columns) and the run numbers of its rows, top to bottom.
    const std::vector<RunColumn>& Columns() const { return columns_; }
    std::vector<int> RowNumbers() const;
    // Sorts by column `index` of Columns(); the header's click does this, a second click on the
    // same column reversing the order.
    void SortBy(int index, bool descending);
    // The runs selected, in the table's order.
    std::vector<int> Selected() const;
    void Select(const std::vector<int>& numbers);

    // The context menu's commands, on the selected runs.
    void PinSelected();
    void DeleteSelected();
    // The buttons.
    void ApplySettings();
    void SaveRuns();
    void OpenRuns();
    void ExportTrace();

    // The overlays last put on the shown window's plot.
    const std::vector<TraceOverlay>& Overlays() const { return overlays_; }

    // Told what each file command wrote ("Wrote runs.json" and the full name).
    std::function<void(const QString& text, const QString& fileName)> reportWritten;

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Rebuild();
    void SelectionChanged();
    void PutOverlays(std::optional<RunWindow> window, std::vector<TraceOverlay> overlays);
    void HeaderClicked(int index);
    void ContextMenu(const QPoint& at);
    const Run* SelectedRun() const;
    QString FolderPath(const QString& name) const;

    RunWindow shown_ = RunWindow::CurrentLoop;
    std::vector<RunColumn> columns_;
    RunColumn sortColumn_{RunColumn::Kind::Number, {}, {}};
    bool descending_ = false;
    std::vector<TraceOverlay> overlays_;
    std::optional<RunWindow> overlaid_;  // the window the overlays were put on
    QPointer<QObject> overlaidOn_;       // and that window itself, gone once it closes
    bool rebuilding_ = false;
    QString lastFolder_;
};

// The window of the program's tool windows that `source` is, when it is one that keeps runs.
std::optional<RunWindow> RunWindowOf(const TraceSource* source);
// The open tool window that keeps `window`'s runs, or null.
TraceSource* SourceOf(RunWindow window);

// A run's name in an overlay's legend: its number and its gains, with the other settings that
// tell the store's runs apart ("run 3: Kp 600, Ki 40").
QString OverlayName(const Run& run, const RunStore& store);

inline constexpr const char* kRunsFilter = "Runs files (*.json)|*.json";
