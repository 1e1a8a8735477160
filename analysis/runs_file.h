#pragma once
// A set of runs in a file, so that a tuning session can be continued in another program run or
// shown to someone else: JSON with a format version, the traces exact to the last bit of each
// sample. A file is taken whole or not at all.
#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

#include "analysis/runs.h"
#include "analysis/trace_csv.h"

// The version this program writes and the newest it reads.
inline constexpr int kRunsFileVersion = 1;
// A runs file is refused unread beyond this size: 500 runs of the longest traces fit many times.
inline constexpr qint64 kRunsFileMaxBytes = qint64(256) << 20;

struct RunsFileError {
    QString message;
};

// The file's text for `runs` (`program` names the writer and its version). The figures are not
// written: they are measured again when the file is read, so that they always agree with the
// trace. A run holding a value that is not finite is refused, as a reader would refuse it.
std::variant<QByteArray, RunsFileError> FormatRunsFile(const std::vector<Run>& runs,
                                                       const QString& program);

// The runs of a file's text, with their numbers and pins, or the reason it was refused: a file
// of a newer version (naming both versions), text that is no JSON, a field missing or of the
// wrong type, a trace whose channels are not all as long as it says, a number that is not
// finite, two runs under one number. One fault refuses the whole file.
std::variant<std::vector<Run>, RunsFileError> ParseRunsFile(const QByteArray& bytes);

// Writes `runs` to `fileName` through the atomic writer; false with `reason` when the file could
// not be written (the old file is then left as it was) or a run holds a value no file can.
bool SaveRunsFile(const QString& fileName, const std::vector<Run>& runs, const QString& program,
                  QString* reason = nullptr);
// Reads the regular file `fileName` whole; a refused file gives the reason, naming the file.
std::variant<std::vector<Run>, RunsFileError> OpenRunsFile(const QString& fileName);

// Several runs of one window as one CSV in the traces' own dialect: the head of the first run's
// trace with a `#` line per run saying when and where it was taken, then the header with a `run`
// column and a column for each setting any of the runs has (name and unit, as "step_A") before
// the trace's columns, then each run's rows. When the runs' sample periods differ, the head
// leaves the one trace time out; each row's time is its own run's.
QByteArray FormatRunsCsv(const std::vector<const Run*>& runs, const TraceCsvOptions& options);
