// Servolyn: tuning tool for the HVD731 servo drive.
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTextStream>

#include "platform/serial_port.h"
#include "platform/simulated_port.h"
#include "shell/main_window.h"

namespace {
// "--port 3=/dev/ttyUSB0": COM3 opens that device.
bool AssignPort(const QString& spec) {
    const int eq = spec.indexOf('=');
    bool ok = false;
    const int number = spec.left(eq).trimmed().toInt(&ok);
    if (eq < 1 || !ok || number < 1 || number > PortDirectory::kPorts || eq + 1 >= spec.size())
        return false;
    Ports().Assign(number, spec.mid(eq + 1));
    return true;
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorix Servolyn");
    QApplication::setApplicationVersion(SERVOLYN_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Tuning tool for the HVD731 AC servo drive.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption simulate("simulate", "Put a simulated drive on COM1.");
    QCommandLineOption port("port", "Make COMN open DEVICE (may repeat).", "N=DEVICE");
    parser.addOption(simulate);
    parser.addOption(port);
    parser.process(app);

    for (const QString& spec : parser.values(port)) {
        if (!AssignPort(spec)) {
            QTextStream(stderr) << "servolyn: --port expects N=DEVICE with N from 1 to 12, not "
                                << spec << "\n";
            return 2;
        }
    }
    if (parser.isSet(simulate))
        Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
    Ports().FillFromSystem();

    MDIForm1 window;
    // Maximised and centred; without a window manager maximising alone does nothing.
    if (auto* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
