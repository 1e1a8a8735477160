#pragma once
// The runs a window keeps: each capture or step test worth comparing, with the settings it was
// taken with and the figures the Metrics window gives for it. Plain data: a table, an overlay
// and the runs file are built on it.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "analysis/trace_record.h"

// The window a run was taken in; the runs of one window are compared with each other only.
enum class RunWindow { CurrentLoop, PositionLoop, Scope };

// The name a run's window goes by in files and captions ("current loop"), and back.
QString RunWindowName(RunWindow window);
std::optional<RunWindow> RunWindowFromName(const QString& name);

// A value in force while the run was taken, as a number that can be written back: "Kp" 600, or
// "step" 1.5 with the unit "A".
struct RunSetting {
    QString name;
    double value = 0;
    QString unit;  // empty for a gain
};

// One of the Metrics window's figures for a run, in the unit the name gives; none where the
// Metrics window says why there is no number ("never settles").
struct RunFigure {
    QString name;  // "settling 5 %"
    QString unit;  // "samples", "%", "A", "pulses", ...
    std::optional<double> value;
};

struct Run {
    int number = 0;  // given by the store, from 1, never used twice in one store
    RunWindow window = RunWindow::CurrentLoop;
    bool pinned = false;  // a pinned run is never evicted to make room
    std::vector<RunSetting> settings;
    std::vector<RunFigure> figures;
    // The trace, which also holds where and when it was taken.
    TraceRecord trace;

    const QString& Port() const { return trace.port; }
    const QDateTime& Taken() const { return trace.taken; }
    // The setting of `name`, or null.
    const RunSetting* Setting(const QString& name) const;
    const RunFigure* Figure(const QString& name) const;
};

// The Metrics window's figures of `trace`: for a step test its rise, overshoot, settling and
// steady-state error, for a capture its following error, current and velocity peaks.
std::vector<RunFigure> MeasureFigures(const TraceRecord& trace);

// `trace`'s settings as numbers, their units split off ("1.5 A" -> 1.5 "A"); a setting whose
// text starts with no number is left out.
std::vector<RunSetting> SettingsOf(const TraceRecord& trace);

// A run of `window` with the figures measured on `trace`.
Run MakeRun(RunWindow window, std::vector<RunSetting> settings, TraceRecord trace);

// A column of the runs table.
struct RunColumn {
    enum class Kind { Number, Time, Port, Setting, Figure };
    Kind kind = Kind::Number;
    QString name;  // the setting's or figure's name; empty for the others
    QString unit;
    bool operator==(const RunColumn&) const = default;
};

// What a run shows in `column`: the number, the time of day, the port, a value with its unit
// where the header does not give it; empty where the run has no such value.
QString RunCellText(const Run& run, const RunColumn& column);

// The value a table sorts `column` by; none for a run without it. Time sorts by the instant, the
// port by its text (see RunLess).
std::optional<double> RunSortKey(const Run& run, const RunColumn& column);

// Orders two runs by `column`, ascending. A run without the value comes after every run with it
// (a trace that never settles takes longer than any that does), and equal values keep the order
// of the run numbers.
bool RunLess(const Run& a, const Run& b, const RunColumn& column);

// The runs of one window, oldest first.
class RunStore {
  public:
    static constexpr int kDefaultCapacity = 500;
    explicit RunStore(int capacity = kDefaultCapacity);

    // Keeps `run` under the next number, which it returns. When the store is full the oldest
    // unpinned run goes first; when every run is pinned, `run` is not kept and none is returned.
    std::optional<int> Add(Run run);
    // Replaces every run with `runs` (as a runs file holds them), keeping their numbers; the next
    // run added is numbered after the highest. Runs beyond the capacity are dropped, the oldest
    // unpinned first, as Add would have dropped them.
    void Replace(std::vector<Run> runs);
    bool Remove(int number);
    bool SetPinned(int number, bool pinned);
    void Clear();

    const Run* Find(int number) const;
    const std::vector<Run>& Runs() const { return runs_; }
    int Size() const { return int(runs_.size()); }
    int Capacity() const { return capacity_; }

    // The settings that tell the runs apart, in the order the runs first name them: those whose
    // value is not the same in every run (or missing in some). With fewer than two runs nothing
    // tells them apart, and every setting is shown.
    std::vector<RunColumn> DifferingSettings() const;
    // The table's columns: number, time, the port when the runs were taken on more than one,
    // the differing settings, then every figure the runs have.
    std::vector<RunColumn> Columns() const;
    // The run numbers ordered by `column` (RunLess), reversed for a descending order; runs
    // without the value stay last either way.
    std::vector<int> SortedNumbers(const RunColumn& column, bool descending = false) const;

  private:
    void EvictFor(int incoming);

    int capacity_;
    int nextNumber_ = 1;
    std::vector<Run> runs_;
};
