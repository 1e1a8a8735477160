// servolyn-manual-shots: writes the manual's pictures (tools/manual_scenes.h) as PNG files into
// the folder given, resources/help/images by default. scripts/manual-screenshots builds and runs
// it; run it again whenever a window changes.
#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include "platform/atomic_file.h"
#include "tools/manual_scenes.h"

namespace {
QByteArray Png(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The smallest file: the manual ships in the package.
    image.save(&buffer, "PNG", 0);
    return png;
}
}  // namespace

int main(int argc, char* argv[]) {
    // The pictures are the offscreen platform's: the same on every machine that has the fonts
    // scripts/install-deps brings, and no window flashes on the user's desktop. They are drawn
    // at one scale and resolution, whatever the user's environment asks of the desktop.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                                "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI"})
        qunsetenv(scaling);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorix Servolyn");
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes the manual's pictures from the program itself.");
    parser.addHelpOption();
    parser.addPositionalArgument("folder", "Where the PNG files go.");
    parser.process(app);
    const QString folder = parser.positionalArguments().value(0, SERVOLYN_HELP_IMAGES);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const QString problem = ManualFontProblem(); !problem.isEmpty()) {
        err << "servolyn-manual-shots: " << problem << "\n";
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        err << "servolyn-manual-shots: cannot create " << folder << "\n";
        return 1;
    }
    qint64 total = 0;
    for (const ManualPicture& picture : TakeManualPictures()) {
        const QString path = QDir(folder).filePath(picture.file);
        const QByteArray png = Png(picture.image);
        if (picture.image.isNull() || png.isEmpty() || !WriteFileAtomically(path, png)) {
            err << "servolyn-manual-shots: cannot write " << path << "\n";
            return 1;
        }
        total += png.size();
        out << picture.file << "\t" << picture.image.width() << "x" << picture.image.height()
            << "\t" << png.size() << " bytes\n";
    }
    out << "total\t" << total << " bytes\n";
    return 0;
}
