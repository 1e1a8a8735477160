/*
 * Holds one run store and one slot for an offered capture per window, in function-local statics
 * that live until the program ends and are indexed by the RunWindow value. A run reaches its store
 * directly or by way of its slot, and on both ways the listener is told after the store has
 * changed. A refused run causes no notification.
 */
#include "analysis/kept_runs.h"

#include <array>

namespace {
std::array<RunStore, 3>& Stores() {
    static std::array<RunStore, 3> stores;
    return stores;
}
std::function<void(RunWindow)> runsListener;

// Each window's capture shown now, until kept.
std::array<std::optional<Run>, 3>& Shown() {
    static std::array<std::optional<Run>, 3> shown;
    return shown;
}
}  // namespace

RunStore& KeptRuns(RunWindow window) { return Stores()[size_t(window)]; }

std::optional<int> KeepRun(Run run) {
    // Read before the move below, because the moved-from run can no longer be relied on when the
    // listener is told.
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

void OfferShownCapture(Run run) {
    const RunWindow window = run.window;
    Shown()[size_t(window)] = std::move(run);
}

bool ShownCaptureKeepable(RunWindow window) { return Shown()[size_t(window)].has_value(); }

std::optional<int> KeepShownCapture(RunWindow window) {
    std::optional<Run>& shown = Shown()[size_t(window)];
    if (!shown) return std::nullopt;
    // No longer offered by the time the listener hears of the new run.
    Run run = std::move(*shown);
    shown.reset();
    // Add gets a copy, so that a refusal can put the capture back in its slot, where it stays
    // keepable.
    std::optional<int> number = KeptRuns(window).Add(run);
    if (!number) {
        shown = std::move(run);
        return std::nullopt;
    }
    NotifyRunsChanged(window);
    return number;
}

void ResetKeptRuns() {
    for (RunStore& store : Stores()) store = RunStore();
    for (std::optional<Run>& shown : Shown()) shown.reset();
}
