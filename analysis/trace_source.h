#pragma once
// What a tool window with a plot offers the Analysis menu, which acts on the active window
// through this alone: its last trace, a picture of its plot, a reference trace and cursors.
// The windows tell the menu when any of these change through NotifyTraceChanged.
#include <QImage>
#include <functional>
#include <vector>

#include "analysis/trace_metrics.h"
#include "analysis/trace_record.h"

// A kept run drawn behind the live trace in its own colour and named in the legend.
struct TraceOverlay {
    QString name;  // "run 3: Kp 600, Ki 40"
    TraceRecord trace;
};

class TraceSource {
  public:
    // The whole last trace; null before the first.
    virtual const TraceRecord* LastTrace() const = 0;
    // The plot with its axis labels as shown, `scale` times its size on screen.
    virtual QImage PlotPicture(int scale) const = 0;
    // True keeps a copy of the trace shown now, which the plot then draws dimmed behind the live
    // trace; false drops it.
    virtual void SetReference(bool keep) = 0;
    virtual bool HasReference() const = 0;
    // What the export and picture dialogs' proposed file names start with ("step", "scope").
    virtual QString FileNamePrefix() const = 0;
    // Plots whose clicks can set cursors A and B (while CursorsOn()).
    virtual bool TakesCursors() const { return false; }
    virtual CursorPair Cursors() const { return {}; }
    // The runs selected in the Runs window, drawn behind the live trace; none gives the plain
    // picture. A window without overlays ignores them.
    virtual void SetOverlays(std::vector<TraceOverlay> overlays) { (void)overlays; }
    virtual const std::vector<TraceOverlay>& Overlays() const {
        static const std::vector<TraceOverlay> none;
        return none;
    }
    // Draws the plot again (the reference or the cursor mode changed).
    virtual void RefreshPlot() {}

  protected:
    ~TraceSource() = default;
};

// The one listener (the Analysis menu) hears of a new trace, reference or cursor.
void SetTraceListener(std::function<void(TraceSource*)> listener);
void NotifyTraceChanged(TraceSource* source);

// The Cursors check item: off at start. While on, a left click in the scope and position loop
// plots sets cursor A and a Shift+left click cursor B, instead of zooming.
bool CursorsOn();
void SetCursorsOn(bool on);

// Cursors off (program start, tests).
void ResetAnalysisState();
