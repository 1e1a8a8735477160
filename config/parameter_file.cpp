#include "config/parameter_file.h"

#include <QByteArrayView>
#include <algorithm>
#include <charconv>
#include <cmath>

QByteArray FormatParameterValue(float value) {
    if (value == 0) value = 0;  // no "-0"
    // The shortest plain decimal that reads back as the same single-precision value: whole
    // numbers as digits alone, and a fraction from a file edited by hand with every digit it
    // needs, so that saving it again cannot turn 65535.4953 into 65535.5, which no reader takes.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    const QByteArray number(text, written.ec == std::errc() ? written.ptr - text : 0);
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

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the number of a value field starts and ends. The field is blanks, the number, blanks; the
// number is an optional sign, digits with at most one point and at least one digit, and an
// optional exponent ("e" or "E", an optional sign, digits). One pass, nothing tried twice, so that
// a line of any length is judged at once. False when the field is anything else.
bool FindNumber(QByteArrayView field, qsizetype& begin, qsizetype& end) {
    qsizetype size = field.size();
    // One LF closing the field has always been let through; a line read from a file holds none.
    if (size > 0 && field[size - 1] == '\n') --size;
    const auto skip = [&](qsizetype i, bool (*in)(char)) {
        while (i < size && in(field[i])) ++i;
        return i;
    };
    const auto isSign = [](char c) { return c == '+' || c == '-'; };

    qsizetype i = skip(0, IsBlank);
    begin = i;
    if (i < size && isSign(field[i])) ++i;
    const qsizetype whole = i;
    i = skip(i, IsDigit);
    bool digits = i > whole;
    if (i < size && field[i] == '.') {
        const qsizetype fraction = ++i;
        i = skip(i, IsDigit);
        digits = digits || i > fraction;
    }
    if (!digits) return false;
    if (i < size && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        if (i < size && isSign(field[i])) ++i;
        const qsizetype exponent = i;
        i = skip(i, IsDigit);
        if (i == exponent) return false;
    }
    end = i;
    return skip(i, IsBlank) == size;
}
}  // namespace

bool IndexNamesOtherRegister(QByteArrayView indexText, uint16_t reg) {
    QByteArray digits;
    for (const char c : indexText)
        if (!IsBlank(c)) digits += c;
    const bool negative = digits.startsWith('-');
    if (negative || digits.startsWith('+')) digits.remove(0, 1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
    // Compared as digits, so that no number is too long to be judged ("-0" and "006" are 0 and 6).
    while (digits.size() > 1 && digits.startsWith('0')) digits.remove(0, 1);
    if (negative && digits != "0") return true;
    return digits != QByteArray::number(reg);
}

bool ParseParameterValue(const QByteArray& field, float& value) {
    qsizetype begin = 0;
    qsizetype end = 0;
    if (!FindNumber(field, begin, end)) return false;
    // A point is the decimal separator whatever the desktop's language says: QByteArray reads
    // numbers in the C locale, and without QString's slow pass over each character.
    bool ok = false;
    const float parsed = field.mid(begin, end - begin).toFloat(&ok);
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
        const int index = int(result.entries.size());
        ParameterEntry entry;
        entry.indexText = QString::fromLatin1(line.left(amp));
        if (IndexNamesOtherRegister(QByteArrayView(line.constData(), amp),
                                    kParameterRegisters[index])) {
            result.mismatch = IndexMismatch{index + 1, entry.indexText, kParameterRegisters[index]};
            return result;
        }
        if (!ParseParameterValue(field, entry.value)) return result;
        result.entries.push_back(entry);
    }
    result.complete = int(result.entries.size()) == kParameterCount;
    return result;
}

void TakeEntries(const ParsedParameterFile& file, ParameterSet& set,
                 std::array<float, kParameterCount>& values) {
    const size_t count = std::min(file.entries.size(), size_t(kParameterCount));
    for (size_t entry = 0; entry < count; ++entry) {
        set.IndexList[entry] = file.entries[entry].indexText;
        values[entry] = file.entries[entry].value;
    }
}
