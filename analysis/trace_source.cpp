/*
 * Keeps one listener and one cursor switch for the whole program, and hands out a channel's values
 * in the unit asked for. Setting a listener replaces the one before.
 */
#include "analysis/trace_source.h"

namespace {
std::function<void(TraceSource*)> traceListener;
bool cursorsOn = false;
}  // namespace

void SetTraceListener(std::function<void(TraceSource*)> listener) {
    traceListener = std::move(listener);
}

void NotifyTraceChanged(TraceSource* source) {
    if (traceListener) traceListener(source);
}

bool CursorsOn() { return cursorsOn; }
void SetCursorsOn(bool on) { cursorsOn = on; }

void ResetAnalysisState() { cursorsOn = false; }

// Returns a copy, empty without such a channel. Only A and mA are converted (0.9 A gives 900 mA).
std::vector<float> ChannelValuesIn(const TraceRecord& trace, ChannelRole role,
                                   const QString& unit) {
    const RecordedChannel* channel = trace.Find(role);
    if (!channel) return {};
    float factor = 1;
    if (channel->unit == "A" && unit == "mA") factor = 1000;
    if (channel->unit == "mA" && unit == "A") factor = 0.001f;
    std::vector<float> values = channel->values;
    if (factor != 1)
        for (float& v : values) v *= factor;
    return values;
}
