// The arithmetic behind the error grid: which indicator slot shows which error of which record,
// which are red, and which blink.
#include "error_trace/error_records.h"

#include <QtTest>
#include <set>

namespace {
// A reply to a read of 10 registers from 16 with `words` as records 0..9 (CRC not checked here).
std::vector<uint8_t> HistoryReply(const std::array<uint16_t, kErrorRecords>& words) {
    // Four header bytes come before the data; the last is the number of data bytes, 2 x 10 = 20.
    std::vector<uint8_t> reply = {1, 3, 0, 2 * kErrorRecords};
    for (uint16_t word : words) {
        // High byte first: the word 0x0041 becomes 0x00, 0x41. The indicators are coloured from
        // the second byte of each pair.
        reply.push_back(uint8_t(word >> 8));
        reply.push_back(uint8_t(word & 0xFF));
    }
    // Two zero bytes fill the place of the CRC, which brings the reply to its full length of 4 +
    // 20 + 2 = 26 bytes.
    reply.push_back(0);
    reply.push_back(0);
    return reply;
}

// Rows shown red in a column, as a bit per row.
int RedRows(const IndicatorColours& colours, int column) {
    // Rows 0 and 5 red give 1 + 32 = 0b100001, the form in which the data tables write their
    // expected rows.
    int rows = 0;
    for (int row = 0; row < kErrorKinds; ++row)
        if (colours[IndicatorIndex(row, column)]) rows |= 1 << row;
    return rows;
}
}  // namespace

class ErrorRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    void slotsOfTheIndicators_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("index");
        // The expected slots follow 16 x column + row, with one added for row 5. Row 5 of column 9
        // is therefore 144 + 5 + 1 = 150.
        QTest::newRow("over current, record 0") << 0 << 0 << 0;
        QTest::newRow("encoder error, record 0") << 4 << 0 << 4;
        QTest::newRow("following error skips slot 5") << 5 << 0 << 6;
        QTest::newRow("over current, record 1") << 0 << 1 << 16;
        QTest::newRow("low voltage, record 9") << 2 << 9 << 146;
        QTest::newRow("following error, record 9") << 5 << 9 << 150;
    }
    void slotsOfTheIndicators() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, index);
        QCOMPARE(IndicatorIndex(row, column), index);
        QVERIFY(IsIndicatorIndex(index));
    }

    void onlySixtySlotsHoldAnIndicator() {
        std::set<int> used;
        for (int column = 0; column < kErrorRecords; ++column)
            for (int row = 0; row < kErrorKinds; ++row) used.insert(IndicatorIndex(row, column));
        // The set drops duplicates, so a size of 10 x 6 = 60 also proves that no two indicators
        // share a slot.
        QCOMPARE(int(used.size()), 60);
        // The loop starts at -1 and ends at kIndicatorSlots itself, so that one index beyond each
        // end of the range is tried too.
        for (int index = -1; index <= kIndicatorSlots; ++index)
            QCOMPARE(IsIndicatorIndex(index), used.count(index) == 1);
    }

    void colouringFromRecordWords_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("redRows");
        // Bits 0 to 4 colour rows 0 to 4 and bit 6 colours row 5. The word 0x0041 has bits 0 and 6
        // set, hence rows 0 and 5, 0b100001.
        QTest::newRow("no error") << 0x0000 << 0b000000;
        QTest::newRow("whole low byte: bits 5 and 7 have no indicator") << 0x00FF << 0b111111;
        QTest::newRow("bit 5 alone") << 0x0020 << 0b000000;
        QTest::newRow("bit 7 alone") << 0x0080 << 0b000000;
        QTest::newRow("high byte only") << 0x0100 << 0b000000;
        QTest::newRow("high byte and over voltage") << 0xFF02 << 0b000010;
        QTest::newRow("over current and following error") << 0x0041 << 0b100001;
        QTest::newRow("low voltage, phase error, encoder error") << 0x001C << 0b011100;
    }
    void colouringFromRecordWords() {
        QFETCH(int, word);
        QFETCH(int, redRows);
        // The word in records 0 and 7; the others hold only high-byte bits, which show nothing.
        std::array<uint16_t, kErrorRecords> words;
        words.fill(0xFF00);
        words[0] = uint16_t(word);
        words[7] = uint16_t(word);
        const IndicatorColours colours =
            ColourIndicators(RecordBytesFromReply(HistoryReply(words)));
        for (int column = 0; column < kErrorRecords; ++column)
            QCOMPARE(RedRows(colours, column), column == 0 || column == 7 ? redRows : 0);
        // A word of 0x00FF sets bits 5 and 7 as well; the slots that hold no indicator must stay
        // uncoloured even then.
        for (int index = 0; index < kIndicatorSlots; ++index)
            if (!IsIndicatorIndex(index)) QVERIFY(!colours[index]);
    }

    void recordsOfAShortReplyStayClear() {
        // The header announces 20 data bytes but only three follow. Record 0 is complete; record 1
        // has just its high byte and must read as 0, like the records after it.
        const RecordBytes records = RecordBytesFromReply({1, 3, 0, 20, 0x00, 0x41, 0x00});
        QCOMPARE(int(records[0]), 0x41);
        for (int c = 1; c < kErrorRecords; ++c) QCOMPARE(int(records[c]), 0);
    }

    void onlyTheNewestRecordBlinks_data() {
        QTest::addColumn<int>("record0");
        QTest::addColumn<int>("record1");
        // The expected values are slots, not rows, so a following error appears as 6.
        QTest::addColumn<std::vector<int>>("blinking");
        QTest::newRow("over current and following error in record 0")
            << 0x41 << 0x00 << std::vector<int>{0, 6};
        QTest::newRow("the same errors in record 1") << 0x00 << 0x41 << std::vector<int>{};
        // Record 1 is just as red here, but its slots, from 16 upwards, must be missing from the
        // result.
        QTest::newRow("every error in record 0")
            << 0xFF << 0xFF << std::vector<int>{0, 1, 2, 3, 4, 6};
        QTest::newRow("bit 5 in record 0") << 0x20 << 0x00 << std::vector<int>{};
    }
    void onlyTheNewestRecordBlinks() {
        QFETCH(int, record0);
        QFETCH(int, record1);
        QFETCH(std::vector<int>, blinking);
        RecordBytes records{};
        records[0] = uint8_t(record0);
        records[1] = uint8_t(record1);
        QCOMPARE(BlinkingIndicators(ColourIndicators(records)), blinking);
    }
};

QTEST_MAIN(ErrorRecordsTest)
#include "error_records_test.moc"
