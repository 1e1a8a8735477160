#include "error_trace/error_trace_window.h"

// The window comes with its own work; until then its command opens nothing.
void ShowErrorTracingWindow() {}
