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
