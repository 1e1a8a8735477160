#include "analysis/kept_runs.h"

#include <array>

namespace {
std::array<RunStore, 3>& Stores() {
    static std::array<RunStore, 3> stores;
    return stores;
}
std::function<void(RunWindow)> runsListener;
}  // namespace

RunStore& KeptRuns(RunWindow window) { return Stores()[size_t(window)]; }

std::optional<int> KeepRun(Run run) {
    const RunWindow window = run.window;
    std::optional<int> number = KeptRuns(window).Add(std::move(run));
    if (number) NotifyRunsChanged(window);
    return number;
}

void SetRunsListener(std::function<void(RunWindow)> listener) {
    runsListener = std::move(listener);
}

void NotifyRunsChanged(RunWindow window) {
    if (runsListener) runsListener(window);
}

void ResetKeptRuns() {
    for (RunStore& store : Stores()) store = RunStore();
}
