// The manual's pictures (tools/manual_scenes.h): the session that makes them still plays through
// on today's windows, every picture the manual shows is made (and none it does not show), each
// has the size of the picture committed beside the manual (a window that changed size needs
// scripts/manual-screenshots again), the session gives the same pictures twice, and the pictures
// show what their steps say. The pictures are the same whatever fonts the desktop, the machine
// or its user's font settings pick: the desktop's default sans-serif is whatever else happens to
// be installed, and once made the manual page's widths were those of the machine.
#include "tools/manual_scenes.h"

#include <QApplication>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

namespace {
const QString kHelp = QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/help/");

struct ManualImage {
    QString alt;
    QSize size;  // the width and height the page gives it
};

// The pictures index.html shows, with their alt texts and sizes.
std::map<QString, ManualImage> ManualImages() {
    QFile file(kHelp + "index.html");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString html = QString::fromUtf8(file.readAll());
    std::map<QString, ManualImage> images;
    static const QRegularExpression img(R"(<img\s[^>]*>)");
    static const QRegularExpression src(R"re(src="images/([^"]+)")re");
    static const QRegularExpression alt(R"re(alt="([^"]*)")re");
    static const QRegularExpression width(R"re(width="(\d+)")re");
    static const QRegularExpression height(R"re(height="(\d+)")re");
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QString tag = it.next().captured(0);
        images[src.match(tag).captured(1)] = {
            alt.match(tag).captured(1),
            QSize(width.match(tag).captured(1).toInt(), height.match(tag).captured(1).toInt())};
    }
    return images;
}

// The number on a readout line that starts with `label`, or -1.
double Number(const QStringList& lines, const QString& label) {
    for (const QString& line : lines)
        if (line.startsWith(label)) return line.mid(label.size()).section(' ', 0, 0).toDouble();
    return -1;
}

// The machine's own font set-up: where its fonts are, which stands in for which (Arial for one),
// how they are hinted.
const QString kMachineRules =
    QStringLiteral(R"(<include ignore_missing="yes">/etc/fonts/fonts.conf</include>)");

// A font set-up that keeps only the fonts scripts/install-deps installs, as on a machine with
// nothing else, under `rules`. The machine's font caches are read where they are up to date, so
// that a machine with many fonts is not scanned again.
QByteArray LiberationOnly(const QString& cache, const QString& rules) {
    return QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>%1</cachedir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
%2
  <selectfont>
    <acceptfont>
      <pattern><patelt name="family"><string>Liberation Sans</string></patelt></pattern>
      <pattern><patelt name="family"><string>Liberation Sans Narrow</string></patelt></pattern>
      <pattern><patelt name="family"><string>Liberation Serif</string></patelt></pattern>
      <pattern><patelt name="family"><string>Liberation Mono</string></patelt></pattern>
    </acceptfont>
    <rejectfont><pattern/></rejectfont>
  </selectfont>
</fontconfig>
)")
        .arg(cache, rules)
        .toUtf8();
}

// The pictures servolyn-manual-shots writes into `folder`, in the walkthrough's order.
std::vector<QImage> PicturesIn(const QString& folder, const std::vector<ManualPicture>& order) {
    std::vector<QImage> images;
    for (const ManualPicture& p : order) images.push_back(QImage(folder + "/" + p.file));
    return images;
}

bool SamePixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

int PixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}
}  // namespace

class ManualScenesTest : public QObject {
    Q_OBJECT

    std::vector<ManualPicture> pictures;

    const ManualPicture* Find(const QString& file) const {
        for (const ManualPicture& p : pictures)
            if (p.file == file) return &p;
        return nullptr;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(ManualFontProblem().isEmpty(), qPrintable(ManualFontProblem()));
        pictures = TakeManualPictures();
    }

    void everyPictureOfTheManualIsMade() {
        const auto images = ManualImages();
        QStringList shown, made;
        for (const auto& [file, image] : images) {
            shown << file;
            QVERIFY2(!image.alt.trimmed().isEmpty(), qPrintable(file + " has no alt text"));
        }
        for (const ManualPicture& p : pictures) made << p.file;
        QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), made.size());  // no name twice
        made.sort();
        QCOMPARE(made, shown);
    }

    void pictureHasTheCommittedSize_data() {
        QTest::addColumn<QString>("file");
        for (const ManualPicture& p : pictures) QTest::newRow(qPrintable(p.file)) << p.file;
    }
    void pictureHasTheCommittedSize() {
        QFETCH(QString, file);
        const ManualPicture* picture = Find(file);
        QVERIFY(picture && !picture->image.isNull());
        QVERIFY(picture->image.width() >= 100 && picture->image.height() >= 100);
        // The page reserves the picture's own size.
        QCOMPARE(ManualImages()[file].size, picture->image.size());
        QImageReader committed(kHelp + "images/" + file);
        QVERIFY2(committed.canRead(), qPrintable(file + " is not committed"));
        QVERIFY2(committed.size() == picture->image.size(),
                 qPrintable(QString("%1 is %2x%3 now, the committed one %4x%5: run "
                                    "scripts/manual-screenshots")
                                .arg(file)
                                .arg(picture->image.width())
                                .arg(picture->image.height())
                                .arg(committed.size().width())
                                .arg(committed.size().height())));
    }

    void theSessionGivesTheSamePicturesAgain() {
        const std::vector<ManualPicture> again = TakeManualPictures();
        QCOMPARE(again.size(), pictures.size());
        for (size_t i = 0; i < again.size(); ++i) {
            QCOMPARE(again[i].file, pictures[i].file);
            QVERIFY2(again[i].image == pictures[i].image, qPrintable(again[i].file));
            QCOMPARE(again[i].text, pictures[i].text);
        }
    }

    // The walkthrough's claims: the factory gains overshoot and settle, the lower Kp rises more
    // slowly and overshoots more with the first response drawn behind it, and the cursors are
    // read out; the tune ends tuned.
    void picturesShowWhatTheirStepsSay() {
        const ManualPicture* step = Find("metrics-step.png");
        const ManualPicture* lowerKp = Find("metrics-lower-kp.png");
        const ManualPicture* run = Find("metrics-position-loop.png");
        QVERIFY(step && lowerKp && run);
        QVERIFY2(Number(step->text, "Overshoot: ") > 0, qPrintable(step->text.join('\n')));
        QVERIFY(Number(step->text, "Settling time 2 %: ") > 0);
        const double riseFactory = Number(step->text, "Rise time 10-90 %: ");
        const double riseLower = Number(lowerKp->text, "Rise time 10-90 %: ");
        QVERIFY2(riseFactory > 0 && riseLower > riseFactory, qPrintable(lowerKp->text.join('\n')));
        QVERIFY(Number(lowerKp->text, "Overshoot: ") > Number(step->text, "Overshoot: "));
        QVERIFY(Number(run->text, "Peak following error: ") > 0);
        QVERIFY2(Number(run->text, "1/dT: ") > 0, qPrintable(run->text.join('\n')));
        // The tune proves its gains within three step tests.
        const ManualPicture* tune = Find("tune-dialog.png");
        QVERIFY(tune && tune->text.size() >= 3);
        QVERIFY2(tune->text.size() <= 4 && tune->text.last().startsWith("Tuned:"),
                 qPrintable(tune->text.join('\n')));

        // The reference is drawn in the step plot's grey; only the second picture has one.
        const QRgb grey = 0xA0A0A0;
        QVERIFY(PixelsOf(Find("current-loop-reference.png")->image, grey) >
                PixelsOf(Find("current-loop-step.png")->image, grey) + 50);
    }

    // The fonts a desktop gives the program, to all of it or by kind of widget as a theme does.
    void picturesDoNotFollowTheDesktopFonts_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QStringList>("kinds");  // empty: the whole program's font
        QTest::newRow("a serif desktop") << QFont("Liberation Serif", 11) << QStringList();
        QTest::newRow("a theme's fonts for menus, title bars, bars and dialogs")
            << QFont("Liberation Mono", 10)
            << QStringList{"QMenu",      "QMenuBar",      "QMdiSubWindowTitleBar",
                           "QStatusBar", "QPushButton",   "QLabel",
                           "QComboBox",  "QPlainTextEdit"};
    }
    void picturesDoNotFollowTheDesktopFonts() {
        QFETCH(QFont, font);
        QFETCH(QStringList, kinds);
        if (kinds.isEmpty()) QApplication::setFont(font);
        for (const QString& kind : kinds) QApplication::setFont(font, kind.toLatin1().constData());
        const std::vector<ManualPicture> again = TakeManualPictures();
        QCOMPARE(again.size(), pictures.size());
        for (size_t i = 0; i < again.size(); ++i)
            QVERIFY2(again[i].image == pictures[i].image, qPrintable(again[i].file));
    }

    // servolyn-manual-shots as scripts/manual-screenshots runs it, on machines other than this
    // one: the fonts and font settings fontconfig reads from a file, and the user's environment.
    void picturesAreTheSameOnEveryMachine_data() {
        QTest::addColumn<QString>("rules");  // fontconfig's, over the Liberation fonts alone
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("nothing but the fonts install-deps installs")
            << kMachineRules << QStringList();
        QTest::newRow("the fonts without the machine's rules: no Arial, no hinting set")
            << QStringLiteral("<dir>/usr/share/fonts</dir>") << QStringList();
        QTest::newRow("another sans-serif, full hinting, colour fringes") << kMachineRules +
                                                                                 QStringLiteral(R"(
  <match target="pattern">
    <test name="family" qual="any"><string>sans-serif</string></test>
    <edit name="family" mode="prepend_first" binding="strong"><string>Liberation Serif</string></edit>
  </match>
  <match target="font">
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="rgba" mode="assign"><const>rgb</const></edit>
  </match>)") << QStringList();
        QTest::newRow("a desktop that scales and styles Qt programs")
            << kMachineRules
            << QStringList{"QT_SCALE_FACTOR=2", "QT_FONT_DPI=120", "QT_STYLE_OVERRIDE=Windows"};
    }
    void picturesAreTheSameOnEveryMachine() {
        QFETCH(QString, rules);
        QFETCH(QStringList, environment);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile config(dir.filePath("fonts.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(LiberationOnly(dir.filePath("cache"), rules));
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FONTCONFIG_FILE", config.fileName());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& setting : environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        QProcess shots;
        shots.setProcessEnvironment(env);
        shots.start(SERVOLYN_MANUAL_SHOTS, {dir.filePath("images")});
        QVERIFY(shots.waitForFinished(120000));
        QVERIFY2(shots.exitStatus() == QProcess::NormalExit && shots.exitCode() == 0,
                 shots.readAllStandardError().constData());

        const std::vector<QImage> made = PicturesIn(dir.filePath("images"), pictures);
        for (size_t i = 0; i < made.size(); ++i)
            QVERIFY2(SamePixels(made[i], pictures[i].image),
                     qPrintable(QString("%1 is %2x%3 there, %4x%5 here")
                                    .arg(pictures[i].file)
                                    .arg(made[i].width())
                                    .arg(made[i].height())
                                    .arg(pictures[i].image.width())
                                    .arg(pictures[i].image.height())));
    }
};

QTEST_MAIN(ManualScenesTest)
#include "manual_scenes_test.moc"
