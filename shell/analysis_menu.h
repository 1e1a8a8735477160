#pragma once
// The Analysis menu, after the described ones: CSV export, pictures, the Metrics window, a
// reference trace and cursors, acting on the active tool window's plot through TraceSource.
// Its commands are disabled while the active window has nothing for them.
#include <QObject>
#include <QPointer>

#include "shell/metrics_window.h"

class QAction;
class QMainWindow;
class QMdiArea;
class QMenu;
class TraceSource;

class AnalysisMenu : public QObject {
  public:
    AnalysisMenu(QMainWindow* window, QMdiArea* area);
    ~AnalysisMenu() override;

    QMenu* menu;
    QAction* mnuExportTrace;
    QAction* mnuSavePicture;
    QAction* mnuCopyPicture;
    QAction* mnuDoubleSize;  // check item: pictures at twice the size shown
    QAction* mnuMetrics;
    QAction* mnuSetReference;
    QAction* mnuClearReference;
    QAction* mnuCursors;  // check item, off at start

    // The active tool window's plot, if it has one.
    TraceSource* ActiveSource() const;
    // The Metrics window once opened.
    MetricsWindow* Metrics() const { return metrics_; }

    void ExportTrace();
    void SavePicture();
    void CopyPicture();
    void ShowMetrics();
    void UpdateCommands();
    void UpdateMetrics();

  private:
    void SourceChanged(TraceSource* source);
    void SwitchCursors(bool on);
    int PictureScale() const;

    QMainWindow* window_;
    QMdiArea* area_;
    QPointer<MetricsWindow> metrics_;
};

inline constexpr const char* kExportFilter = "CSV files (*.csv)|*.csv";
inline constexpr const char* kPictureFilter = "PNG pictures (*.png)|*.png";
