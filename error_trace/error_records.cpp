/*
 * Turns a read reply into indicator colours: the records' low bytes are picked from the frame,
 * then each row's bit is stored at that row's slot. The bit and slot functions share one layout
 * and must change together.
 */
#include "error_trace/error_records.h"

const std::array<const char*, kErrorKinds> kErrorKindCaptions = {
    "Over Current", "Over Voltage",  "Low Voltage",
    "Phase Error",  "Encoder Error", "Following Error"};

int ErrorBitOfRow(int row) { return row < 5 ? row : 6; }

// Row 5 of column 2 is slot 38, and 38 % 16 = 6 passes IsIndicatorIndex.
int IndicatorIndex(int row, int column) { return 16 * column + (row < 5 ? row : 6); }

bool IsIndicatorIndex(int index) {
    if (index < 0 || index >= kIndicatorSlots) return false;
    const int k = index % 16;
    return k <= 4 || k == 6;
}

bool ErrorRecorded(uint8_t recordLowByte, int row) {
    return (recordLowByte >> ErrorBitOfRow(row)) & 1;
}

RecordBytes RecordBytesFromReply(const std::vector<uint8_t>& reply) {
    RecordBytes records{};
    for (int c = 0; c < kErrorRecords; ++c) {
        // Record 0 is at byte 5, record 9 at byte 23.
        const size_t at = size_t(2 * c + 5);
        if (at < reply.size()) records[c] = reply[at];
    }
    return records;
}

IndicatorColours ColourIndicators(const RecordBytes& records) {
    IndicatorColours colours{};
    for (int c = 0; c < kErrorRecords; ++c)
        for (int r = 0; r < kErrorKinds; ++r)
            colours[IndicatorIndex(r, c)] = ErrorRecorded(records[c], r);
    return colours;
}

std::vector<int> BlinkingIndicators(const IndicatorColours& colours) {
    std::vector<int> blinking;
    for (int r = 0; r < kErrorKinds; ++r)
        if (colours[IndicatorIndex(r, 0)]) blinking.push_back(IndicatorIndex(r, 0));
    return blinking;
}

// Opaque whatever the inputs' alpha: 0xFFFF0000 over 0xFFF0F0F0 gives 0xFFF00000.
RecordColour MaskPen(RecordColour colour, RecordColour background) {
    return (colour & background) | 0xFF000000;
}
