#pragma once
// Where the command line's traces go: CSV in the windows' dialect (analysis/trace_csv.h) to a
// file or, for "-", to standard output, and the result lines out of the CSV's way.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

#include "analysis/trace_csv.h"
#include "cli/cli_io.h"

// The name the CSV gives the command line as the program that wrote it.
inline constexpr const char* kCliProgram = "servolyn-cli";

// "-" stands for standard output.
bool CsvToStandardOutput(const QString& target);

// What is wrong with `target` for a run that prints JSON on standard output (a CSV there would
// share it), or nothing. Checked with the arguments, before any port opens.
QString CsvTargetProblem(const QString& target, bool json);

// Writes one trace whole: to standard output for "-", otherwise through `saveWhole`, which
// replaces the file atomically and says why when it cannot. False when it could not be written.
bool WriteTraceCsv(const TraceRecord& trace, const QString& target, CliIo& io,
                   const std::function<bool(const QString&, const QByteArray&)>& saveWhole,
                   double stepSampleUs = 0);

// With the CSV on standard output, the result lines go to standard error instead.
void MoveLinesOffStandardOutput(const QString& target, QStringList& lines, CliIo& io);

// The traces of a run of several, written as they arrive: the file (or standard output) gets the
// head with the first trace and then each trace's rows, flushed at once, numbered in a leading
// column, so that a run that fails or is stopped keeps every trace that came in before.
class TraceCsvStream {
  public:
    // `target` empty writes nothing.
    TraceCsvStream(QString target, QString numberColumn, CliIo& io);

    // Appends trace `number`; the file is created (or emptied) with the first. False (said)
    // when the file cannot be written.
    bool Add(const TraceRecord& trace, int number);

  private:
    bool Fail();

    QString target_;
    TraceCsvOptions options_;
    CliIo& io_;
    QFile file_;
    bool started_ = false;
};
