// Servolyn: tuning tool for the HVD731 servo drive.
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include "link/port_opening.h"
#include "link/protocol.h"
#include "platform/serial_port.h"
#include "shell/link_failure_report.h"
#include "shell/main_window.h"
#include "sim/simulated_port.h"
#include "sim/winding.h"

namespace {
// "--port 3=/dev/ttyUSB0": COM3 opens that device.
bool AssignPort(const QString& assignment) {
    const int eq = assignment.indexOf('=');
    bool ok = false;
    const int number = assignment.left(eq).trimmed().toInt(&ok);
    if (eq < 1 || !ok || number < 1 || number > PortDirectory::kPorts ||
        eq + 1 >= assignment.size())
        return false;
    PortNumberForName(QString::number(number) + assignment.mid(eq));
    return true;
}

// Reads the command line before any window exists, so that --help, --version and a wrong --port
// answer on a machine without a display too. False when the program should end with `exitCode`.
bool ReadCommandLine(int argc, char* argv[], int& exitCode) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("servolyn");
    QCoreApplication::setApplicationVersion(SERVOLYN_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription("Tuning tool for the HVD731 AC servo drive.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption simulate("simulate", "Put a simulated drive on COM1.");
    QCommandLineOption port("port", "Make COMN open DEVICE (may repeat).", "N=DEVICE");
    QCommandLineOption fastLink("fast-link",
                                "End each wait as soon as the reply is complete (off: the "
                                "drive's documented timing).");
    QCommandLineOption winding(
        "winding",
        "The simulated drive's winding and current controller, as hvd731-sim --winding takes "
        "them (keys: resistance, inductance, period, kp-scale, ki-scale, filter, delay, noise, "
        "seed).",
        "KEY=VALUE,...");
    parser.addOption(simulate);
    parser.addOption(winding);
    parser.addOption(port);
    QCommandLineOption noJournal(
        "no-journal",
        "Keep this run's writes to the drive out of the change journal (see Analysis > Keep "
        "Change Journal).");
    parser.addOption(fastLink);
    parser.addOption(noJournal);
    parser.process(app);  // ends the program after --help or --version, or on an unknown option

    for (const QString& assignment : parser.values(port)) {
        if (!AssignPort(assignment)) {
            QTextStream(stderr) << "servolyn: --port expects N=DEVICE with N from 1 to 12, not "
                                << assignment << "\n";
            exitCode = 2;
            return false;
        }
    }
    SetFastLink(ProgramLink(), parser.isSet(fastLink));
    if (parser.isSet(noJournal)) SwitchOffJournalForThisRun();
    if (parser.isSet(winding)) {
        Winding w;
        const std::string problem =
            parser.isSet(simulate) ? ParseWinding(parser.value(winding).toStdString(), w)
                                   : std::string("it is for the simulated drive: give --simulate");
        if (!problem.empty()) {
            QTextStream(stderr) << "servolyn: --winding: " << QString::fromStdString(problem)
                                << "\n";
            exitCode = 2;
            return false;
        }
        SimulatedDrive().State().currentLoop.SetWinding(w);
    }
    if (parser.isSet(simulate))
        Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    int exitCode = 0;
    if (!ReadCommandLine(argc, argv, exitCode)) return exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorix Servolyn");
    BoxLinkReporter boxes;  // until the main window installs its own
    SetFallbackLinkReporter(&boxes);
    QApplication::setApplicationVersion(SERVOLYN_VERSION);
    Ports().FillFromSystem();

    MDIForm1 window;
    // Maximised and centred; without a window manager maximising alone does nothing.
    if (auto* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    // For the start-up benchmark: the program ends once its window has been shown.
    if (qEnvironmentVariableIsSet("SERVOLYN_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
