#pragma once
// A trace as CSV for a spreadsheet: a `#` comment with the trace time, a header naming each
// column and its unit, then one row per sample. Numbers always with a dot, whatever the locale.
#include <QByteArray>

#include "analysis/trace_record.h"

// Runs: "time_ms" and the channels. The step test: "sample" and the channels, and "time_us" at
// the end once its sample period (`stepSampleUs` > 0) is known.
QByteArray FormatTraceCsv(const TraceRecord& trace, double stepSampleUs = 0);
