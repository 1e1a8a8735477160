#pragma once
// The progress line on standard error: after a second, and only on a terminal, a line that says
// what the command is doing and where it stands (which register the link talks to, unless the
// command tells), rewritten in place while the command's waits run, and cleared at its end.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

#include "cli/cli_io.h"

class ProgressLine {
  public:
    // `what` names the command; `detail`, when given, is asked at every refresh and stands
    // where the register would.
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
