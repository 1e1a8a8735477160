#pragma once
// The drive's error history as the error tracing window shows it: ten record words read from
// registers 16..25, each shown as a column of six indicators. Only the low byte of a word is
// shown, and of it only bits 0..4 and 6; bit 5, bit 7 and the high byte have no indicator.
//
// The indicators sit in one control array of 160 slots: row r of column c is slot 16 * c + k,
// with k = r for rows 0..4 and k = 6 for row 5. The other slots of each group of 16 are unused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kErrorKinds = 6;     // rows
inline constexpr int kErrorRecords = 10;  // columns, record 0 the newest
inline constexpr int kIndicatorSlots = 160;
inline constexpr int kHistoryReplyLength = 2 * kErrorRecords + 6;

extern const std::array<const char*, kErrorKinds> kErrorKindCaptions;

// A colour as 0xAARRGGBB, the form the window's pixels take; a plain number, so that the history
// needs nothing of Qt's drawing.
using RecordColour = uint32_t;

inline constexpr RecordColour kRecordedColour = 0xFFFF0000;     // red
inline constexpr RecordColour kNotRecordedColour = 0xFF00FF00;  // green
inline constexpr RecordColour kColumnCaptionColour = 0xFF80FFFF;

using RecordBytes = std::array<uint8_t, kErrorRecords>;
// Red (true) or green (false) per slot; unused slots stay false.
using IndicatorColours = std::array<bool, kIndicatorSlots>;

// The bit of a record's low byte that a row shows.
int ErrorBitOfRow(int row);
// The slot of the indicator of `row` in `column`.
int IndicatorIndex(int row, int column);
// True for the 60 slots that hold an indicator.
bool IsIndicatorIndex(int index);
// Whether the error of `row` is recorded in a record's low byte.
bool ErrorRecorded(uint8_t recordLowByte, int row);

// The low bytes of the ten records from a read reply of 10 registers from 16 (reply byte 2c + 5
// for record c). A reply too short to hold them gives zeros for the missing records.
RecordBytes RecordBytesFromReply(const std::vector<uint8_t>& reply);
// The colours of all slots for a history.
IndicatorColours ColourIndicators(const RecordBytes& records);
// The slots a blink pass takes dark in turn: the red indicators of record 0, in slot order.
// Columns 1..9 never blink.
std::vector<int> BlinkingIndicators(const IndicatorColours& colours);

// The colour a pixel gets when `colour` is drawn with the mask pen over `background`: the two
// ANDed, so the indicators take on the tint of the window behind them.
RecordColour MaskPen(RecordColour colour, RecordColour background);
