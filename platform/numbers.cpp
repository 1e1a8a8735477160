/*
 * Converts between box text and doubles: a regular expression picks out the leading number, and
 * two formatters write values back, one by significant digits, the other by fixed decimals.
 */
#include "platform/numbers.h"

#include <QRegularExpression>
#include <cmath>

double LeadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return 0;
    return match.captured(1).toDouble();
}

QString ShortestText(double value) {
    QString text = QString::number(value, 'g', 7);
    // Plain decimal notation for the magnitudes the boxes hold.
    if (text.contains('e')) {
        // Keeps seven significant digits: 0.00001234 has exponent -5, so 11 decimals give
        // 0.00001234000, trimmed below to 0.00001234.
        const int decimals = std::max(0, 6 - int(std::floor(std::log10(std::fabs(value)))));
        text = QString::number(value, 'f', std::min(decimals, 15));
        // Without a point the zeros count: 70000000 must not shrink to 7.
        if (text.contains('.')) {
            while (text.endsWith('0')) text.chop(1);
            if (text.endsWith('.')) text.chop(1);
        }
    }
    return text;
}

QString FormatFixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Halves away from zero; a tiny nudge keeps 2.675 (stored as 2.67499...) at 2.68.
    double scaled = value * scale;
    scaled = std::round(scaled + (scaled >= 0 ? 1e-9 : -1e-9));
    QString text = QString::number(scaled / scale, 'f', decimals);
    // -0.001 at two decimals rounds to negative zero, whose sign is dropped here.
    if (text.startsWith('-') && scaled == 0) text.remove(0, 1);
    return text;
}
