#pragma once
// The manual's pictures, made from the program itself: a first tuning session played on the
// simulated drive and the virtual clock, as a user would click through it, with the window each
// step of the walkthrough shows grabbed as it is drawn. Replayed from a fresh drive, the session
// gives the same pictures every time.
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

struct ManualPicture {
    QString file;  // its name under resources/help/images
    QImage image;
    // What the window says in words where the picture is text (the Metrics readout); empty for
    // plots and dialogs.
    QStringList text;
};

// The main window's size in the session: the child windows keep their own fixed sizes, the
// Metrics window is given this one so that its picture does not follow the fonts' whims.
inline constexpr int kManualMainWidth = 1400;
inline constexpr int kManualMainHeight = 1000;
inline constexpr int kManualMetricsWidth = 520;
inline constexpr int kManualMetricsHeight = 300;
inline constexpr int kManualRunsWidth = 860;
inline constexpr int kManualRunsHeight = 300;

// The font of everything in the pictures that names none of its own (menus, the menu bar, title
// bars, the status bar, dialogs, the Metrics readout), in place of the desktop's: that one is
// whatever sans-serif the machine happens to carry, and with it every label's width. The program's
// packages and scripts/install-deps bring this one (fonts-liberation).
inline constexpr char kManualFontFamily[] = "Liberation Sans";
inline constexpr int kManualFontPointSize = 9;

// Empty when the manual's font is installed, else what to do about it.
QString ManualFontProblem();

// Plays the session from a fresh simulated drive on COM1 and returns its pictures in the order
// of the walkthrough. Needs a QApplication; switches the program to the virtual clock, records
// message boxes and file dialogs instead of showing them (nothing is written anywhere) and
// gives the application the manual's font (the windows' own Arial resolves to it too).
std::vector<ManualPicture> TakeManualPictures();
