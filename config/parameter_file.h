#pragma once
// The parameter file: one line per entry of the set, "index&value" with the value between blanks
// ("0& 1000 \r\n", "0&-5 \r\n"). Plain functions over bytes, so the format can be checked without a
// drive or a window.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/parameter_set.h"

// The value field as written: a blank, the number, a blank; a negative number has no leading blank.
QByteArray FormatParameterValue(float value);
// One line: the index text's bytes, "&", the value field, CR LF.
QByteArray FormatParameterLine(const QString& indexText, float value);
// The 14 lines of a set.
QByteArray FormatParameterFile(const std::array<QString, kParameterCount>& indexList,
                               const std::array<float, kParameterCount>& values);

struct ParameterEntry {
    QString indexText;  // the bytes before "&", one character per byte
    float value = 0;
};

// A line whose index text is the number of another register than the one its place holds.
struct IndexMismatch {
    int line = 0;  // from 1
    QString indexText;
    uint16_t expectedRegister = 0;
};

struct ParsedParameterFile {
    // The entries read before the first fault (all 14 when complete).
    std::vector<ParameterEntry> entries;
    bool complete = false;
    // Set when that fault is an index text naming another register.
    std::optional<IndexMismatch> mismatch;
};

// Reads the first 14 lines (CR LF or LF). A line without "&", a value that is not a decimal number
// with a point as separator, a value that does not round into 0..65535, an index text that names
// another register (IndexNamesOtherRegister), or fewer than 14 lines leave the result incomplete.
// Fields after the second and lines after the 14th are ignored.
ParsedParameterFile ParseParameterFile(const QByteArray& bytes);

// Puts the entries read into `set`'s index texts and into `values` (the working set for a file
// the user opened, the factory set for the default file), as far as they go.
void TakeEntries(const ParsedParameterFile& file, ParameterSet& set,
                 std::array<float, kParameterCount>& values);

// True when `indexText`, blanks removed, is a whole decimal number (an optional sign, digits) other
// than `reg`. The register of a line is that of its place; a line whose index says otherwise was
// moved by hand, and taking its value would write it into the wrong register. Any other text is
// a label.
bool IndexNamesOtherRegister(QByteArrayView indexText, uint16_t reg);

// The value field of a line: a decimal number with optional blanks around it; false when it is not
// one or does not round into 0..65535.
bool ParseParameterValue(const QByteArray& field, float& value);
