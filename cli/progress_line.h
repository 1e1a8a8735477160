#pragma once
// The progress line on standard error: after a second, and only on a terminal, a line that says
// what the command is doing and which register the link talks to, rewritten in place while the
// command's waits run, and cleared at its end.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

#include "cli/cli_io.h"

class ProgressLine {
  public:
    // `what` names the command; `detail`, when given, is asked at every refresh.
    ProgressLine(CliIo& io, QString what, std::function<QString()> detail = {});
    ~ProgressLine();

  private:
    void Refresh();

    CliIo& io_;
    QString what_;
    std::function<QString()> detail_;
    QTimer timer_;
    QElapsedTimer elapsed_;
};
