#include "cli/progress_line.h"

#include "link/protocol.h"

namespace {
constexpr int kFirstAfterMs = 1000;
constexpr int kRefreshMs = 200;
}  // namespace

ProgressLine::ProgressLine(CliIo& io, QString what, std::function<QString()> detail)
    : io_(io), what_(std::move(what)), detail_(std::move(detail)) {
    if (!io_.errIsTerminal) return;
    elapsed_.start();
    // Pause runs the event loop, so the timer fires inside the command's waits.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Refresh(); });
    timer_.start(kRefreshMs);
}

ProgressLine::~ProgressLine() {
    timer_.stop();
    io_.ClearProgress();
}

void ProgressLine::Refresh() {
    if (elapsed_.elapsed() < kFirstAfterMs) return;
    // A command that knows where it stands says so ("capture 3 of 10"); the others name the
    // register the link talks to.
    const int reg = ProgramLink().RequestFrame[2] * 256 + ProgramLink().RequestFrame[3];
    QString line = detail_ ? QString("%1: %2").arg(what_, detail_())
                           : QString("%1: register %2").arg(what_).arg(reg);
    line += QString(", %1 s").arg(double(elapsed_.elapsed()) / 1000, 0, 'f', 1);
    io_.err << "\r\033[K" << line << Qt::flush;
    io_.progressShown = true;
}
