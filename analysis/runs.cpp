/*
 * Builds runs from traces, gives their table cells and sort order, and stores them under lasting
 * numbers. MakeRun measures a trace into named figures; settings and figures are later looked up
 * by name, so those names tie a run to the columns of the table. RunStore keeps its runs in order
 * of arrival, which is what lets eviction find the oldest by taking the first unpinned one.
 * Columns derives the table's layout from the runs now stored, and SortedNumbers orders them
 * through RunLess and RunSortKey.
 */
#include "analysis/runs.h"

#include <algorithm>
#include <cmath>

#include "analysis/trace_metrics.h"
#include "platform/numbers.h"

namespace {
struct WindowName {
    RunWindow window;
    const char* name;
};
// The runs file writes these names and looks them up again when reading, so a changed name makes
// files saved with the old one unreadable.
constexpr WindowName kWindowNames[] = {{RunWindow::CurrentLoop, "current loop"},
                                       {RunWindow::PositionLoop, "position loop"},
                                       {RunWindow::Scope, "scope"}};

std::optional<double> Optional(const std::optional<int>& value) {
    return value ? std::optional<double>(*value) : std::nullopt;
}

QString WithUnit(double value, const QString& unit) {
    return unit.isEmpty() ? ShortestText(value) : ShortestText(value) + ' ' + unit;
}
}  // namespace

QString RunWindowName(RunWindow window) {
    for (const WindowName& w : kWindowNames)
        if (w.window == window) return QString::fromLatin1(w.name);
    return {};
}

std::optional<RunWindow> RunWindowFromName(const QString& name) {
    // The match is exact, including case; an unknown name gives none, which the file reader
    // reports as a fault.
    for (const WindowName& w : kWindowNames)
        if (name == QLatin1String(w.name)) return w.window;
    return std::nullopt;
}

// The first setting of that name wins. The pointer leads into this run's own list and is good only
// while that list is unchanged.
const RunSetting* Run::Setting(const QString& name) const {
    for (const RunSetting& s : settings)
        if (s.name == name) return &s;
    return nullptr;
}

const RunFigure* Run::Figure(const QString& name) const {
    for (const RunFigure& f : figures)
        if (f.name == name) return &f;
    return nullptr;
}

std::vector<RunFigure> MeasureFigures(const TraceRecord& trace) {
    if (trace.kind == TraceRecord::Kind::StepTest) {
        const RecordedChannel* current = trace.Find(ChannelRole::Current);
        // Without current samples there is nothing to measure, so the run gets no figures at all,
        // rather than figures without values.
        if (!current || current->values.empty()) return {};
        const StepMetrics m = MeasureStep(current->values, trace.stepAmps);
        // The names double as lookup keys for the table's columns. A figure without a value keeps
        // its place here, so its column still appears and the cell is empty.
        return {
            {QStringLiteral("rise 10-90 %"), QStringLiteral("samples"), m.riseSamples},
            {QStringLiteral("overshoot"), QStringLiteral("%"), m.overshootPercent},
            {QStringLiteral("settling 5 %"), QStringLiteral("samples"), Optional(m.settle5Samples)},
            {QStringLiteral("settling 2 %"), QStringLiteral("samples"), Optional(m.settle2Samples)},
            {QStringLiteral("final value"), QStringLiteral("A"), m.finalValue},
            {QStringLiteral("steady-state error"), QStringLiteral("A"), m.steadyStateError}};
    }
    const RunMetrics m = MeasureRun(trace);
    std::vector<RunFigure> figures;
    // The channel decides whether a figure is listed and gives its unit; a missing value is still
    // listed, as none.
    const auto add = [&](const QString& name, ChannelRole role, const std::optional<double>& v) {
        if (const RecordedChannel* channel = trace.Find(role))
            figures.push_back({name, channel->unit, v});
    };
    add(QStringLiteral("peak following error"), ChannelRole::FollowingError, m.peakFollowingError);
    add(QStringLiteral("RMS following error"), ChannelRole::FollowingError, m.rmsFollowingError);
    add(QStringLiteral("peak current"), ChannelRole::Current, m.peakCurrent);
    add(QStringLiteral("peak velocity"), ChannelRole::Velocity, m.peakVelocity);
    return figures;
}

std::vector<RunSetting> SettingsOf(const TraceRecord& trace) {
    std::vector<RunSetting> settings;
    for (const TraceSetting& s : trace.settings) {
        // Trimmed first, so that a leading space is not taken for the one between number and unit.
        const QString text = s.value.trimmed();
        // The number, then the unit after a space ("1.5 A", "8000 CPR").
        const qsizetype space = text.indexOf(' ');
        bool ok = false;
        // For "1.5 A" the space is at index 3: the number is "1.5" and the unit is what follows
        // from index 4, "A". For "600" there is no space, so the whole text is the number and the
        // unit stays empty.
        const double value = (space < 0 ? text : text.left(space)).toDouble(&ok);
        if (!ok || !std::isfinite(value)) continue;
        settings.push_back({s.name, value, space < 0 ? QString() : text.mid(space + 1).trimmed()});
    }
    return settings;
}

Run MakeRun(RunWindow window, std::vector<RunSetting> settings, TraceRecord trace) {
    Run run;
    run.window = window;
    run.settings = std::move(settings);
    // Measured before the trace is moved into the run; after the move there would be no samples
    // left to measure.
    run.figures = MeasureFigures(trace);
    run.trace = std::move(trace);
    return run;
}

QString RunCellText(const Run& run, const RunColumn& column) {
    switch (column.kind) {
        case RunColumn::Kind::Number:
            return QString::number(run.number);
        case RunColumn::Kind::Time:
            return run.Taken().isValid() ? run.Taken().toString(QStringLiteral("HH:mm:ss"))
                                         : QString();
        case RunColumn::Kind::Port:
            return run.Port();
        case RunColumn::Kind::Setting:
            // The column header carries the unit of the first run that has the setting, so the
            // unit is repeated in the cell only where this run uses another one.
            if (const RunSetting* s = run.Setting(column.name))
                return s->unit == column.unit ? ShortestText(s->value)
                                              : WithUnit(s->value, s->unit);
            return {};
        case RunColumn::Kind::Figure:
            if (const RunFigure* f = run.Figure(column.name))
                return f->value ? ShortestText(*f->value) : QString();
            return {};
    }
    return {};
}

std::optional<double> RunSortKey(const Run& run, const RunColumn& column) {
    switch (column.kind) {
        case RunColumn::Kind::Number:
            return run.number;
        case RunColumn::Kind::Time:
            // Milliseconds since the epoch are far below 2^53, so the double holds the instant
            // exactly.
            if (run.Taken().isValid()) return double(run.Taken().toMSecsSinceEpoch());
            return std::nullopt;
        case RunColumn::Kind::Port:
            return std::nullopt;  // by text, in RunLess
        case RunColumn::Kind::Setting:
            if (const RunSetting* s = run.Setting(column.name)) return s->value;
            return std::nullopt;
        case RunColumn::Kind::Figure:
            if (const RunFigure* f = run.Figure(column.name)) return f->value;
            return std::nullopt;
    }
    return std::nullopt;
}

bool RunLess(const Run& a, const Run& b, const RunColumn& column) {
    if (column.kind == RunColumn::Kind::Port) {
        // Equal ports fall back to the run number, which makes the order the same on each sort.
        const int order = QString::compare(a.Port(), b.Port());
        return order != 0 ? order < 0 : a.number < b.number;
    }
    const std::optional<double> x = RunSortKey(a, column);
    const std::optional<double> y = RunSortKey(b, column);
    // When exactly one of the two has the value, that one comes first; this also covers the case
    // where b has it and a does not, which gives false.
    if (x.has_value() != y.has_value()) return x.has_value();
    if (x && *x != *y) return *x < *y;
    return a.number < b.number;
}

// A capacity of zero or less is raised to 1, so that a store can hold at least one run.
RunStore::RunStore(int capacity) : capacity_(std::max(1, capacity)) {}

// Drops the first unpinned run until the incoming ones fit. With capacity 3 and runs 1 (pinned), 2
// and 3, one incoming run evicts run 2. It gives up when the runs left are all pinned, so callers
// have to check for room themselves afterwards.
void RunStore::EvictFor(int incoming) {
    while (!runs_.empty() && int(runs_.size()) + incoming > capacity_) {
        const auto oldest =
            std::find_if(runs_.begin(), runs_.end(), [](const Run& r) { return !r.pinned; });
        if (oldest == runs_.end()) return;
        runs_.erase(oldest);
    }
}

std::optional<int> RunStore::Add(Run run) {
    EvictFor(1);
    if (int(runs_.size()) >= capacity_) return std::nullopt;
    // The number is taken only once there is room, so a refused run leaves no gap in the
    // numbering.
    run.number = nextNumber_++;
    runs_.push_back(std::move(run));
    return runs_.back().number;
}

void RunStore::Replace(std::vector<Run> runs) {
    runs_.clear();
    nextNumber_ = 1;
    for (Run& run : runs) {
        // Raised even for a run that is dropped further down, so its number is not given out
        // again. Runs numbered 4, 9 and 7 take the next number through 5 and 10, and 7 leaves it
        // at 10.
        nextNumber_ = std::max(nextNumber_, run.number + 1);
        // Room is made as the runs arrive, as when they were taken.
        EvictFor(1);
        // Still full here means that the runs held are all pinned; the arriving run is then
        // dropped, pinned or not.
        if (int(runs_.size()) < capacity_) runs_.push_back(std::move(run));
    }
}

// The next number is left as it is, so the number of a removed run is not reused.
bool RunStore::Remove(int number) {
    const auto it =
        std::find_if(runs_.begin(), runs_.end(), [&](const Run& r) { return r.number == number; });
    if (it == runs_.end()) return false;
    runs_.erase(it);
    return true;
}

bool RunStore::SetPinned(int number, bool pinned) {
    for (Run& run : runs_)
        if (run.number == number) {
            run.pinned = pinned;
            return true;
        }
    return false;
}

// Unlike Replace, this does not restart the numbering: the run added next continues after the
// cleared ones.
void RunStore::Clear() { runs_.clear(); }

// The pointer leads into the store's vector, so adding, removing, replacing or clearing runs can
// leave it dangling; keep the number instead.
const Run* RunStore::Find(int number) const {
    for (const Run& run : runs_)
        if (run.number == number) return &run;
    return nullptr;
}

std::vector<RunColumn> RunStore::DifferingSettings() const {
    // Every setting name with its unit, in the order the runs first give them.
    std::vector<RunColumn> all;
    for (const Run& run : runs_)
        for (const RunSetting& s : run.settings)
            if (std::none_of(all.begin(), all.end(),
                             [&](const RunColumn& c) { return c.name == s.name; }))
                all.push_back({RunColumn::Kind::Setting, s.name, s.unit});
    // A comparison with the first run would find a single run's settings all equal and hide them.
    if (runs_.size() < 2) return all;
    std::vector<RunColumn> differing;
    for (const RunColumn& column : all) {
        const RunSetting* first = runs_.front().Setting(column.name);
        // Comparing with the first run is enough, since equality with it implies equality among
        // the rest. A setting missing from the first run or from a later one counts as differing,
        // and so does the same number in another unit.
        const bool same = std::all_of(runs_.begin(), runs_.end(), [&](const Run& run) {
            const RunSetting* s = run.Setting(column.name);
            return first && s && s->value == first->value && s->unit == first->unit;
        });
        if (!same) differing.push_back(column);
    }
    return differing;
}

std::vector<RunColumn> RunStore::Columns() const {
    std::vector<RunColumn> columns{{RunColumn::Kind::Number, {}, {}},
                                   {RunColumn::Kind::Time, {}, {}}};
    // The lambda runs only when there is a run to test, so front() is not reached on an empty
    // store.
    const bool ports = std::any_of(runs_.begin(), runs_.end(), [&](const Run& run) {
        return run.Port() != runs_.front().Port();
    });
    if (ports) columns.push_back({RunColumn::Kind::Port, {}, {}});
    for (RunColumn& column : DifferingSettings()) columns.push_back(std::move(column));
    for (const Run& run : runs_)
        for (const RunFigure& f : run.figures)
            if (std::none_of(columns.begin(), columns.end(), [&](const RunColumn& c) {
                    // The kind is compared too, because a setting may bear the same name as a
                    // figure and must not hide its column.
                    return c.kind == RunColumn::Kind::Figure && c.name == f.name;
                }))
                columns.push_back({RunColumn::Kind::Figure, f.name, f.unit});
    return columns;
}

std::vector<int> RunStore::SortedNumbers(const RunColumn& column, bool descending) const {
    // Sorts pointers, since moving or copying whole runs would drag their traces along. They stay
    // good because the store does not change during this call.
    std::vector<const Run*> order;
    order.reserve(runs_.size());
    for (const Run& run : runs_) order.push_back(&run);
    std::stable_sort(order.begin(), order.end(),
                     [&](const Run* a, const Run* b) { return RunLess(*a, *b, column); });
    std::vector<int> numbers;
    numbers.reserve(order.size());
    for (const Run* run : order) numbers.push_back(run->number);
    // RunLess puts runs without the value last, so only the part before the first of them is
    // turned round. Ascending 4, 2, 7 with no value for run 7 becomes 2, 4, 7. Among equal values
    // the higher run number then comes first.
    if (descending) {
        // Reverse the runs that have the value; those without stay at the end.
        const auto firstMissing = std::find_if(order.begin(), order.end(), [&](const Run* r) {
            // RunSortKey gives none for a port, which is sorted as text. Without this exception
            // the port column would look as if no run had a value, and nothing would be reversed.
            return column.kind != RunColumn::Kind::Port && !RunSortKey(*r, column);
        });
        std::reverse(numbers.begin(), numbers.begin() + (firstMissing - order.begin()));
    }
    return numbers;
}
