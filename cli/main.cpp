// servolyn-cli: the HVD731 drive from a terminal or a script, through the windows' link code.
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/cli_main.h"
#include "cli/interrupt.h"
#include "platform/file_name.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("servolyn-cli");
    InstallInterruptHandler();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliIo io{out, err, isatty(STDERR_FILENO) == 1};
    // The arguments as given, not as Qt decodes them: a file name that is not UTF-8 keeps its
    // bytes (argv holds what the application object left of them).
    return RunCli(ArgumentsFromBytes(argc, argv), io, QCoreApplication::applicationFilePath());
}
