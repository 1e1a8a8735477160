#pragma once
// The runs each window keeps for the rest of the program run: the step tests, captures and
// tuner tests worth comparing. They outlive the windows and the port, and the Runs window and the
// runs file read and replace them here.
#include <functional>
#include <optional>

#include "analysis/runs.h"

// The runs of `window`'s kind.
RunStore& KeptRuns(RunWindow window);

// Keeps `run` among its window's runs and tells the listener; the number it was kept under, or
// none when every kept run is pinned.
std::optional<int> KeepRun(Run run);

// The one listener (the Runs window) hears of every change to a window's runs; whoever changes
// a store other than through KeepRun tells it through NotifyRunsChanged.
void SetRunsListener(std::function<void(RunWindow)> listener);
void NotifyRunsChanged(RunWindow window);

// The capture a window shows now, which a window that captures again and again offers with each
// new one: it becomes a run only when kept (at Stop, as a run's first capture, or by the user),
// and then once. A newer capture of the same window takes its place.
void OfferShownCapture(Run run);
// Whether the capture `window` shows now was offered and is not kept yet.
bool ShownCaptureKeepable(RunWindow window);
// Keeps the capture `window` shows now, once: the number it was kept under, or none when there is
// none, it was kept already, or every kept run is pinned.
std::optional<int> KeepShownCapture(RunWindow window);

// No runs kept and no capture offered (program start, tests).
void ResetKeptRuns();
