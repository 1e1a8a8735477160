/*
 * Sends a trace's CSV to a file or standard output and keeps other text out of its way. A single
 * trace is formatted whole and, for a file, handed to the caller's save function; a run of several
 * goes through TraceCsvStream, which opens the file with the first trace and appends the rest.
 * Messages go to standard error, after the progress line has been cleared.
 */
#include "cli/trace_output.h"

#include "config/file_commands.h"

namespace {
void Say(CliIo& io, const QString& text) {
    io.ClearProgress();
    io.err << text << Qt::endl;
}

void WriteToStandardOutput(CliIo& io, const QByteArray& bytes) {
    io.out << QString::fromUtf8(bytes);
    io.out.flush();
}
}  // namespace

bool CsvToStandardOutput(const QString& target) { return target == QLatin1String("-"); }

QString CsvTargetProblem(const QString& target, bool json) {
    if (json && CsvToStandardOutput(target))
        return "--csv - and --json both write to standard output: give --csv a file name";
    return {};
}

bool WriteTraceCsv(const TraceRecord& trace, const QString& target, CliIo& io,
                   const std::function<bool(const QString&, const QByteArray&)>& saveWhole,
                   double stepSampleUs) {
    const QByteArray csv = FormatTraceCsv(trace, {kCliProgram, stepSampleUs, {}});
    if (!CsvToStandardOutput(target)) return saveWhole(target, csv);
    WriteToStandardOutput(io, csv);
    return true;
}

void MoveLinesOffStandardOutput(const QString& target, QStringList& lines, CliIo& io) {
    if (!CsvToStandardOutput(target)) return;
    for (const QString& line : lines) Say(io, line);
    lines.clear();
}

TraceCsvStream::TraceCsvStream(QString target, QString numberColumn, CliIo& io)
    : target_(std::move(target)), options_{kCliProgram, 0, std::move(numberColumn)}, io_(io) {}

bool TraceCsvStream::Add(const TraceRecord& trace, int number) {
    if (target_.isEmpty()) return true;
    // The head is put in front of the rows only for the first trace, so that both leave in one
    // write.
    QByteArray bytes = TraceCsvRows(trace, options_, number);
    const bool first = !started_;
    // Set before anything is written, so a later call never repeats the head or empties the file
    // again.
    started_ = true;
    if (first) bytes.prepend(TraceCsvHead(trace, options_));
    if (CsvToStandardOutput(target_)) {
        WriteToStandardOutput(io_, bytes);
        return true;
    }
    // Created with the first trace, not before: a run stopped before it leaves no file, and an
    // existing one as it was.
    if (first) {
        file_.setFileName(target_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Fail();
    }
    // Flushed to the system at once: what came in survives whatever ends the run.
    return (file_.write(bytes) == bytes.size() && file_.flush()) || Fail();
}

// Returns false so that Add can end with `return Fail()` or `|| Fail()`.
bool TraceCsvStream::Fail() {
    Say(io_, QString("%1: %2").arg(target_, file_.errorString()));
    Say(io_, kFileErrorText);
    return false;
}
