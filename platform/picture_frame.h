#pragma once
// A plot picture that explains itself in a report: the plot as drawn, with axes, ticks and units
// around it, a legend of its traces and overlaid runs, and a caption line above. The windows say
// what their plot shows; the framing is drawn here alone, so the three plots' pictures agree.
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <vector>

// An axis along one edge of the plot: its values at the two ends of that edge.
struct PictureAxis {
    QString unit;               // "samples", "ms", "A", "mA", "r/min", "pulses"
    double atStart = 0;         // at the left edge (across) or the bottom edge (up)
    double atEnd = 1;           // at the right edge or the top edge
    QColor colour = Qt::black;  // a vertical axis takes the colour of the trace it measures
};

struct PictureLegendEntry {
    QString name;
    QColor colour;
};

struct FramedPlot {
    QImage plot;                             // as drawn, already at the picture's scale
    std::vector<PictureAxis> across;         // rows of tick labels under the plot, first on top
    std::vector<PictureAxis> up;             // vertical axes, the one beside the plot first
    std::vector<PictureLegendEntry> legend;  // traces first, then the overlaid runs
    QString caption;                         // "Scope, COM1, 2026-12-18 14:05"
};

// Where the parts lie in a framed picture, in the picture's pixels.
struct FrameLayout {
    QSize size;
    QRect caption;
    QRect plot;
    QRect legend;
};
FrameLayout LayOutFrame(const FramedPlot& parts, int scale);

// The framed picture, `scale` times the plot image's size on screen (the plot image is already
// that size); its text is laid out at that size, so a doubled picture stays sharp.
QImage FramePicture(const FramedPlot& parts, int scale);

// Round tick values (1, 2 or 5 times a power of ten apart) between a and b, in either order,
// about `count` of them; none when the span is empty or not finite.
std::vector<double> TickValues(double a, double b, int count = 5);

// The colour of overlaid run `index` (from 0; the palette repeats after its end) on a light plot
// field, or a dark one such as the scope's. None of them is a colour the plots already use.
QColor OverlayColour(int index, bool darkField);
inline constexpr int kOverlayPaletteSize = 10;

// The caption line: "Scope, COM1 (/dev/pts/3), 2026-12-18 14:05"; a part left empty is left out.
QString PictureCaption(const QString& window, const QString& port, const QDateTime& when);
