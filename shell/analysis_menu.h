#pragma once
// The Analysis menu, after the described ones: CSV export, pictures, the Metrics window, a
// reference trace and cursors, acting on the active tool window's plot through TraceSource.
// Its commands are disabled while the active window has nothing for them.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/metrics_window.h"
#include "shell/runs_window.h"

class QAction;
class QDateTime;
class QMainWindow;
class QMdiArea;
class QMenu;
class TraceSource;
class TuneDialog;

class AnalysisMenu : public QObject {
  public:
    AnalysisMenu(QMainWindow* window, QMdiArea* area);
    ~AnalysisMenu() override;

    QMenu* menu;
    QAction* mnuExportTrace;
    QAction* mnuSavePicture;
    QAction* mnuCopyPicture;
    QAction* mnuDoubleSize;  // check item: pictures at twice the size shown
    // Check item, off at start: a step response picture shows the traces' own range instead of
    // the plot's fixed one. Greyed for the other windows, whose scales already fit.
    QAction* mnuFitPicture;
    QAction* mnuMetrics;
    QAction* mnuTune;  // the current loop window's tuner; greyed for any other window
    QAction* mnuSetReference;
    QAction* mnuClearReference;
    QAction* mnuCursors;      // check item, off at start
    QAction* mnuKeepCapture;  // the scope's or position loop's capture shown now, once
    QAction* mnuRuns;

    // The active tool window's plot, if it has one.
    TraceSource* ActiveSource() const;
    // The Metrics window once opened.
    MetricsWindow* Metrics() const { return metrics_; }
    // The Tune dialog once opened.
    TuneDialog* Tune() const;
    // The Runs window once opened.
    RunsWindow* Runs() const { return runs_; }

    // Told what each export and picture wrote ("Wrote step-2026-12-15-1530.csv" and the full
    // name), or an empty text when a write failed.
    std::function<void(const QString& text, const QString& fileName)> reportWritten;

    void ExportTrace();
    void SavePicture();
    void CopyPicture();
    void ShowMetrics();
    void ShowTune();
    void ShowRuns();
    void KeepCapture();
    void UpdateCommands();
    void UpdateMetrics();

  private:
    void SourceChanged(TraceSource* source);
    void SwitchCursors(bool on);
    int PictureScale() const;
    // The picture the active window's plot makes for Save Picture and Copy Picture.
    QImage Picture(const TraceSource& source) const;
    // The name the export and picture dialogs start with, in the folder last written to.
    QString ProposedPath(const TraceSource& source, const char* extension) const;
    void Written(const QString& fileName, bool ok);

    QMainWindow* window_;
    QMdiArea* area_;
    QPointer<MetricsWindow> metrics_;
    QPointer<TuneDialog> tune_;
    QPointer<RunsWindow> runs_;
    // Where the last export or picture went, for as long as the program runs.
    QString lastFolder_;
};

// Before an export, a picture or a runs file is written: a name that is not a regular file (a
// device, a FIFO, a folder) is refused with the file error before anything is asked, and an
// existing file is replaced only when the user says so.
bool ConfirmReplace(const QString& fileName, const QString& title);

// A file name for a window's trace or picture taken at `when`: "step-2026-12-15-1530.csv".
QString ProposedFileName(const QString& prefix, const QDateTime& when, const QString& extension);

inline constexpr const char* kExportFilter = "CSV files (*.csv)|*.csv";
inline constexpr const char* kPictureFilter = "PNG pictures (*.png)|*.png";
