#include "platform/picture_frame.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 8;   // around everything
constexpr int kTick = 4;     // tick length
constexpr int kGap = 3;      // between a tick and its label
constexpr int kSwatch = 16;  // a legend entry's line

QFont FrameFont() {
    QFont font;
    font.setPixelSize(11);
    return font;
}

// Decimals enough to write the step between neighbouring ticks (up to four).
int DecimalsFor(const std::vector<double>& ticks) {
    if (ticks.size() < 2) return 0;
    const double step = std::fabs(ticks[1] - ticks[0]);
    for (int decimals = 0; decimals < 4; ++decimals) {
        const double shifted = step * std::pow(10.0, decimals);
        if (std::fabs(shifted - std::round(shifted)) < 1e-6 * std::max(1.0, shifted))
            return decimals;
    }
    return 4;
}

QString TickText(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // -0 reads as 0.
    if (text.startsWith('-') && text.mid(1).remove('0').remove('.').isEmpty()) text.remove(0, 1);
    return text;
}

int AxisLabelWidth(const QFontMetrics& metrics, const PictureAxis& axis) {
    const std::vector<double> ticks = TickValues(axis.atStart, axis.atEnd);
    const int decimals = DecimalsFor(ticks);
    int widest = metrics.horizontalAdvance(axis.unit);
    for (double t : ticks)
        widest = std::max(widest, metrics.horizontalAdvance(TickText(t, decimals)));
    return widest;
}

// The values a row under the plot writes at the first row's ticks.
std::vector<double> RowValues(const FramedPlot& parts, const PictureAxis& axis) {
    const PictureAxis& first = parts.across.front();
    std::vector<double> values;
    for (double t : TickValues(first.atStart, first.atEnd))
        values.push_back(axis.atStart + (t - first.atStart) / (first.atEnd - first.atStart) *
                                            (axis.atEnd - axis.atStart));
    return values;
}

// Half the width of a row's label on the plot's left edge (none when its first tick lies
// further in).
int FirstLabelHalf(const QFontMetrics& metrics, const FramedPlot& parts, const PictureAxis& axis) {
    const std::vector<double> values = RowValues(parts, axis);
    if (values.empty() || values.front() != axis.atStart) return 0;
    return metrics.horizontalAdvance(TickText(values.front(), DecimalsFor(values))) / 2 + 1;
}

// The pieces' sizes in unscaled pixels.
struct Measures {
    int captionHeight;
    int unitRow;  // above the plot: the vertical axes' units
    std::vector<int> upWidths;
    int upTotal;
    int acrossRow;
    int legendWidth;
    int legendHeight;
    int acrossUnitWidth;
};

Measures Measure(const FramedPlot& parts) {
    const QFontMetrics metrics(FrameFont());
    Measures m{};
    m.captionHeight = metrics.height() + 4;
    // The units stand clear of the top tick's label, which reaches half a line above the plot.
    m.unitRow = parts.up.empty() ? 0 : metrics.height() + metrics.height() / 2 + 2;
    for (const PictureAxis& axis : parts.up) {
        m.upWidths.push_back(kTick + kGap + AxisLabelWidth(metrics, axis) + kGap);
        m.upTotal += m.upWidths.back();
    }
    m.acrossRow = metrics.height() + 1;
    for (const PictureAxis& axis : parts.across)
        // A row's unit stands left of its first label, which is centred on the plot's left edge.
        m.acrossUnitWidth =
            std::max(m.acrossUnitWidth, metrics.horizontalAdvance(axis.unit) + kGap +
                                            FirstLabelHalf(metrics, parts, axis));
    for (const PictureLegendEntry& entry : parts.legend)
        m.legendWidth =
            std::max(m.legendWidth, kSwatch + kGap + metrics.horizontalAdvance(entry.name));
    if (m.legendWidth > 0) m.legendWidth += kMargin;
    m.legendHeight = int(parts.legend.size()) * (metrics.height() + 2);
    return m;
}

QRect Scaled(const QRect& r, int scale) { return QRect(r.topLeft() * scale, r.size() * scale); }
}  // namespace

std::vector<double> TickValues(double a, double b, int count) {
    const double low = std::min(a, b), high = std::max(a, b);
    const double span = high - low;
    if (!(span > 0) || !std::isfinite(span) || count < 1) return {};
    const double rough = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    std::vector<double> ticks;
    // Within a hair of the ends, so that a view from -3 to 3 shows both.
    const double slack = span * 1e-9;
    for (double t = std::ceil((low - slack) / step) * step; t <= high + slack; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

FrameLayout LayOutFrame(const FramedPlot& parts, int scale) {
    scale = std::max(1, scale);
    const Measures m = Measure(parts);
    const QSize plot = parts.plot.size() / scale;
    const int plotLeft = kMargin + std::max(m.upTotal, m.acrossUnitWidth);
    const int plotTop = kMargin + m.captionHeight + m.unitRow;
    const int acrossHeight =
        parts.across.empty() ? 0 : kTick + int(parts.across.size()) * m.acrossRow;
    const int width =
        plotLeft + plot.width() + (m.legendWidth ? kMargin + m.legendWidth : 0) + kMargin;
    const int height = plotTop + std::max(plot.height(), m.legendHeight) + acrossHeight + kMargin;
    FrameLayout layout;
    layout.size = QSize(width, height) * scale;
    layout.caption = Scaled(QRect(kMargin, kMargin, width - 2 * kMargin, m.captionHeight), scale);
    layout.plot = Scaled(QRect(QPoint(plotLeft, plotTop), plot), scale);
    layout.legend = Scaled(
        QRect(plotLeft + plot.width() + kMargin, plotTop, m.legendWidth, m.legendHeight), scale);
    return layout;
}

QImage FramePicture(const FramedPlot& parts, int scale) {
    scale = std::max(1, scale);
    const FrameLayout layout = LayOutFrame(parts, scale);
    const Measures m = Measure(parts);
    QImage picture(layout.size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(layout.plot.topLeft(), parts.plot);
    // The rest is laid out in screen pixels and drawn `scale` times larger.
    painter.scale(scale, scale);
    painter.setFont(FrameFont());
    const QFontMetrics metrics(FrameFont());
    const QRect plot(layout.plot.topLeft() / scale, layout.plot.size() / scale);

    painter.setPen(Qt::black);
    painter.drawText(QRect(layout.caption.topLeft() / scale, layout.caption.size() / scale),
                     Qt::AlignLeft | Qt::AlignVCenter, parts.caption);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(plot).adjusted(-0.5, -0.5, 0.5, 0.5));

    // Vertical axes, each in a column of its own leftwards from the plot, its unit above it.
    int right = plot.left() - 1;
    for (size_t i = 0; i < parts.up.size(); ++i) {
        const PictureAxis& axis = parts.up[i];
        painter.setPen(QPen(axis.colour, 0));
        if (i > 0)
            painter.drawLine(QPointF(right + 0.5, plot.top()), QPointF(right + 0.5, plot.bottom()));
        const std::vector<double> ticks = TickValues(axis.atStart, axis.atEnd);
        const int decimals = DecimalsFor(ticks);
        for (double t : ticks) {
            const double y =
                plot.top() + plot.height() * (axis.atEnd - t) / (axis.atEnd - axis.atStart);
            painter.drawLine(QPointF(right - kTick + 0.5, y), QPointF(right + 0.5, y));
            const QRectF label(right - kTick - kGap - 200, y - metrics.height() / 2.0, 200,
                               metrics.height());
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, TickText(t, decimals));
        }
        painter.drawText(
            QRect(right - m.upWidths[i] + 1, plot.top() - m.unitRow, m.upWidths[i] - 1, m.unitRow),
            Qt::AlignRight | Qt::AlignTop, axis.unit);
        right -= m.upWidths[i];
    }

    // Rows under the plot share the ticks of the first one, whose samples the others measure.
    if (!parts.across.empty()) {
        const PictureAxis& first = parts.across.front();
        const std::vector<double> ticks = TickValues(first.atStart, first.atEnd);
        for (size_t row = 0; row < parts.across.size(); ++row) {
            const PictureAxis& axis = parts.across[row];
            const int top = plot.bottom() + 1 + kTick + int(row) * m.acrossRow;
            const std::vector<double> values = RowValues(parts, axis);
            const int decimals = DecimalsFor(values);
            painter.setPen(QPen(axis.colour, 0));
            for (size_t k = 0; k < ticks.size(); ++k) {
                const double x = plot.left() + plot.width() * (ticks[k] - first.atStart) /
                                                   (first.atEnd - first.atStart);
                if (row == 0)
                    painter.drawLine(QPointF(x, plot.bottom() + 1),
                                     QPointF(x, plot.bottom() + kTick + 1));
                painter.drawText(QRectF(x - 100, top, 200, m.acrossRow),
                                 Qt::AlignHCenter | Qt::AlignTop, TickText(values[k], decimals));
            }
            const int room = plot.left() - kMargin - kGap - FirstLabelHalf(metrics, parts, axis);
            painter.drawText(QRect(kMargin, top, room, m.acrossRow), Qt::AlignRight | Qt::AlignTop,
                             axis.unit);
        }
    }

    // The legend: a short line in each entry's colour and its name.
    const QRect legend(layout.legend.topLeft() / scale, layout.legend.size() / scale);
    for (size_t i = 0; i < parts.legend.size(); ++i) {
        const PictureLegendEntry& entry = parts.legend[i];
        const int top = legend.top() + int(i) * (metrics.height() + 2);
        const double middle = top + metrics.height() / 2.0;
        painter.setPen(QPen(entry.colour, 2));
        painter.drawLine(QPointF(legend.left(), middle), QPointF(legend.left() + kSwatch, middle));
        painter.setPen(Qt::black);
        painter.drawText(
            QRect(legend.left() + kSwatch + kGap, top, legend.width(), metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, entry.name);
    }
    return picture;
}

QColor OverlayColour(int index, bool darkField) {
    // Strong, mid-dark colours on the light field; light ones on black. Each differs from the
    // traces, reference tints, step and zero lines and cursors of the three plots.
    static const QRgb kLight[kOverlayPaletteSize] = {0x8E24AA, 0x00796B, 0xA1522D, 0x283593,
                                                     0x827717, 0xC2185B, 0x00838F, 0x5D4037,
                                                     0x4527A0, 0x33691E};
    static const QRgb kDark[kOverlayPaletteSize] = {0xFFD54F, 0x4FC3F7, 0xBA68C8, 0xFF8A65,
                                                    0x4DB6AC, 0xF06292, 0x90A4AE, 0xFFB74D,
                                                    0x9575CD, 0xDCE775};
    const int i = ((index % kOverlayPaletteSize) + kOverlayPaletteSize) % kOverlayPaletteSize;
    return QColor(darkField ? kDark[i] : kLight[i]);
}

QString PictureCaption(const QString& window, const QString& port, const QDateTime& when) {
    QStringList parts;
    for (const QString& part : {window.trimmed(), port.trimmed(),
                                when.isValid() ? when.toString("yyyy-MM-dd HH:mm") : QString()})
        if (!part.isEmpty()) parts << part;
    return parts.join(", ");
}
