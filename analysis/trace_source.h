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

// What Save Picture and Copy Picture ask of a plot.
struct PictureRequest {
    int scale = 1;            // times the plot's size on screen
    bool fitToTrace = false;  // the step response: the traces' own range, not the fixed one
    double stepSampleMs = 0;  // the step test's sample period as the user set it; 0: not known
};

// A run's channel of `role` in `unit` ("A" and "mA" convert into each other), for drawing it on a
// plot that uses that unit; empty when the run has no such channel.
std::vector<float> ChannelValuesIn(const TraceRecord& trace, ChannelRole role, const QString& unit);

class TraceSource {
  public:
    // The whole last trace; null before the first.
    virtual const TraceRecord* LastTrace() const = 0;
    // The plot as shown (or fitted to its traces, on request), framed for a report: axes with
    // ticks and units, a legend of its traces and overlaid runs, and a caption line. The window on
    // the screen stays as it is.
    virtual QImage PlotPicture(const PictureRequest& request) const = 0;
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
