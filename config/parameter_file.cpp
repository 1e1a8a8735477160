#include "config/parameter_file.h"

#include <QRegularExpression>
#include <cmath>

#include "platform/numbers.h"

QByteArray FormatParameterValue(float value) {
    if (value == 0) value = 0;  // no "-0"
    const QByteArray number = ShortestText(value).toLatin1();
    return (value < 0 ? QByteArray() : QByteArray(" ")) + number + ' ';
}

QByteArray FormatParameterLine(const QString& indexText, float value) {
    // Index texts come from files as single bytes; Latin-1 gives them back unchanged.
    return indexText.toLatin1() + '&' + FormatParameterValue(value) + "\r\n";
}

QByteArray FormatParameterFile(const std::array<QString, kParameterCount>& indexList,
                               const std::array<float, kParameterCount>& values) {
    QByteArray bytes;
    for (int entry = 0; entry < kParameterCount; ++entry)
        bytes += FormatParameterLine(indexList[entry], values[entry]);
    return bytes;
}

bool ParseParameterValue(const QByteArray& field, float& value) {
    // A point is the decimal separator whatever the desktop's language says.
    static const QRegularExpression number(
        QStringLiteral(R"(^[ \t]*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)[ \t]*$)"));
    const auto match = number.match(QString::fromLatin1(field));
    if (!match.hasMatch()) return false;
    bool ok = false;
    const float parsed = match.captured(1).toFloat(&ok);
    if (!ok || !std::isfinite(parsed)) return false;
    // The drive gets the value rounded, ties to even.
    const double rounded = std::nearbyint(double(parsed));
    if (rounded < 0 || rounded > 65535) return false;
    value = parsed;
    return true;
}

ParsedParameterFile ParseParameterFile(const QByteArray& bytes) {
    ParsedParameterFile result;
    qsizetype start = 0;
    while (int(result.entries.size()) < kParameterCount && start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r')) line.chop(1);

        const qsizetype amp = line.indexOf('&');
        if (amp < 0) return result;
        const qsizetype next = line.indexOf('&', amp + 1);
        const QByteArray field = line.mid(amp + 1, next < 0 ? -1 : next - amp - 1);
        ParameterEntry entry;
        entry.indexText = QString::fromLatin1(line.left(amp));
        if (!ParseParameterValue(field, entry.value)) return result;
        result.entries.push_back(entry);
    }
    result.complete = int(result.entries.size()) == kParameterCount;
    return result;
}
