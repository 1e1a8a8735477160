#pragma once
// A trace as CSV for a spreadsheet, the one dialect both programs write: `#` lines that say what
// is needed to take the trace again (program and version, date and time, port, the settings in
// force, the trace time and the sample period), a header naming each column and its unit, then
// one row per sample. Numbers always with a dot, whatever the locale.
#include <QByteArray>
#include <QString>

#include "analysis/trace_record.h"

struct TraceCsvOptions {
    QString program;  // the writing program's name; its version follows it
    // The step test's sample period in microseconds, which only the user can tell; 0 when not
    // known.
    double stepSampleUs = 0;
    // A file of several traces numbers them in a leading column of this name ("capture"); empty
    // for a file of one trace.
    QString numberColumn;
};

// Runs: "time_ms" and the channels. The step test: "sample" and the channels, and "time_us" at
// the end once its sample period is known. A file of one trace is its head and its rows.
QByteArray FormatTraceCsv(const TraceRecord& trace, const TraceCsvOptions& options);

// A file of several traces, written as they arrive: the head of the first (`#` lines and the
// header), then the rows of each, numbered from 1.
QByteArray TraceCsvHead(const TraceRecord& first, const TraceCsvOptions& options);
QByteArray TraceCsvRows(const TraceRecord& trace, const TraceCsvOptions& options, int number);
