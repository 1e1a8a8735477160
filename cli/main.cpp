// servolyn-cli: the HVD731 drive from a terminal or a script, through the windows' link code.
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/cli_main.h"
#include "cli/interrupt.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("servolyn-cli");
    InstallInterruptHandler();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliIo io{out, err, isatty(STDERR_FILENO) == 1};
    return RunCli(app.arguments().mid(1), io, QCoreApplication::applicationFilePath());
}
