// The parameter file as bytes: what Save writes and what Open and Reset accept.
#include "config/parameter_file.h"

#include <QFile>
#include <QLocale>
#include <QtTest>
#include <algorithm>

namespace {
// Index texts in the order the file's lines stand, which is not ascending: 34 is followed by 14. A
// register belongs to a place, so entry 9 is the tenth line and holds register 14. The tests use
// this order both to build files and to check what was read.
const std::array<QString, kParameterCount> kStartIndex = {
    "0", "1", "6", "7", "8", "31", "32", "33", "34", "14", "15", "18", "19", "255"};

// Puts `end` after every line, the last one too, so a caller that wants a file without a final
// line end has to chop it off.
QByteArray Lines(const QList<QByteArray>& lines, const QByteArray& end = "\r\n") {
    QByteArray bytes;
    for (const auto& line : lines) bytes += line + end;
    return bytes;
}

// The lines of `bytes` in the opposite order, line ends kept, as `tac` gives them.
QByteArray Reversed(const QByteArray& bytes) {
    // Splitting at LF alone leaves each CR on its own line, so CR LF files stay CR LF after the
    // turn. A closing LF yields an empty last piece; kept, it would become a blank first line and
    // the reader would stop there for the wrong reason.
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.back().isEmpty()) lines.removeLast();
    std::reverse(lines.begin(), lines.end());
    return lines.join('\n') + '\n';
}

// 14 well-formed lines with values 100, 101, ...
QList<QByteArray> GoodLines() {
    // The lines carry no line end; Lines adds it. Each value gives away its place, as in "8& 104 "
    // for entry 4, so a test that spoils one line can still tell which of the others were read.
    QList<QByteArray> lines;
    for (int entry = 0; entry < kParameterCount; ++entry)
        lines << kStartIndex[entry].toLatin1() + "& " + QByteArray::number(100 + entry) + " ";
    return lines;
}
}  // namespace

// Qt Test runs the private slots in order. A slot whose name ends in _data fills a table of rows,
// and the slot of the same name without that ending runs once for each row, fetching the columns
// by name.
class ParameterFileTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once before the first test. The default locale holds for the whole
    // process, so every later row, reading or writing, runs under the decimal comma.
    void initTestCase() {
        // A desktop whose numbers use a decimal comma must not change the file format.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void lineFormat_data() {
        QTest::addColumn<QByteArray>("index");  // bytes as in a file
        QTest::addColumn<float>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1000") << QByteArray("0") << 1000.0f << QByteArray("0& 1000 \r\n");
        QTest::newRow("zero") << QByteArray("255") << 0.0f << QByteArray("255& 0 \r\n");
        QTest::newRow("65535") << QByteArray("19") << 65535.0f << QByteArray("19& 65535 \r\n");
        // The minus sign takes the place of the blank that stands before other values: 5 would
        // give "6& 5 ", -5 gives "6&-5 ". The blank after the value stays in both cases.
        QTest::newRow("negative, no leading blank")
            << QByteArray("6") << -5.0f << QByteArray("6&-5 \r\n");
        QTest::newRow("fraction with a point")
            << QByteArray("7") << 2.5f << QByteArray("7& 2.5 \r\n");
        // An index text need not be a number, nor ASCII. The byte e9 has to come out as the same
        // single byte, which a writer using UTF-8 would turn into two.
        QTest::newRow("index text as read")
            << QByteArray("P\xe9 7") << 3.0f << QByteArray("P\xe9 7& 3 \r\n");
    }
    void lineFormat() {
        QFETCH(QByteArray, index);
        QFETCH(float, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(FormatParameterLine(QString::fromLatin1(index), value), bytes);
    }

    // A value read from a file edited by hand is written back in digits that read as the same
    // value: seven significant digits would make 65535.4953 into 65535.5 (which rounds out of
    // range) and a tiny fraction into 0.
    void valuesReadBackExactly_data() {
        QTest::addColumn<QByteArray>("field");
        // Floats of this size lie 1/256 apart, so the field is held as 65535.49609375. That is
        // still below the half and in range, but leaves no room for dropping digits.
        QTest::newRow("just below the last half") << QByteArray("65535.4953");
        QTest::newRow("eight significant digits") << QByteArray("1.0000001");
        // About 6.0e-45, which a float can hold only as a subnormal, a small multiple of roughly
        // 1.4e-45. It is not zero, so it is accepted, while 1e-50 in the valueField rows is
        // refused.
        QTest::newRow("tiny fraction") << QByteArray("600500e-50");
        QTest::newRow("one tenth") << QByteArray("0.1");
        QTest::newRow("negative fraction") << QByteArray("-0.49999997");
    }
    void valuesReadBackExactly() {
        QFETCH(QByteArray, field);
        float value = -1;
        // The first parse turns the text into the float the program would hold. The round trip is
        // then judged from that float, not from the decimal text, which a float may not be able to
        // represent.
        QVERIFY(ParseParameterValue(field, value));
        float again = -1;
        QVERIFY2(ParseParameterValue(FormatParameterValue(value), again),
                 FormatParameterValue(value).constData());
        // Exactly: QCOMPARE would take floats within a few units of the last digit as equal.
        QVERIFY2(again == value, FormatParameterValue(value).constData());
    }

    void wholeFile() {
        std::array<float, kParameterCount> values{};
        // Values of ten times the place make a line written in the wrong position visible:
        // register 14 is entry 9 and must show 90, although registers 31 to 34 come before it.
        for (int entry = 0; entry < kParameterCount; ++entry) values[entry] = float(entry * 10);
        const QByteArray expected =
            "0& 0 \r\n1& 10 \r\n6& 20 \r\n7& 30 \r\n8& 40 \r\n31& 50 \r\n32& 60 \r\n"
            "33& 70 \r\n34& 80 \r\n14& 90 \r\n15& 100 \r\n18& 110 \r\n19& 120 \r\n255& 130 \r\n";
        QCOMPARE(FormatParameterFile(kStartIndex, values), expected);
    }

    void readBack() {
        // What the tool writes it reads back unchanged, index texts byte for byte.
        std::array<QString, kParameterCount> index = kStartIndex;
        // A label with a non-ASCII byte stands at the place of register 7. It is no number, so it
        // cannot contradict that place and has to survive both directions.
        index[3] = QString::fromLatin1("Kp \xb5");
        index[13] = "";
        std::array<float, kParameterCount> values{};
        // The largest value is 13 * 4681 = 60853, inside the 65535 limit. All are whole numbers
        // that a float holds exactly, so any difference comes from the text format.
        for (int entry = 0; entry < kParameterCount; ++entry) values[entry] = float(entry * 4681);
        const ParsedParameterFile parsed = ParseParameterFile(FormatParameterFile(index, values));
        // Has to precede the loop: a failed QVERIFY leaves the test, whereas an incomplete result
        // holds fewer than 14 entries and the loop would index past them.
        QVERIFY(parsed.complete);
        for (int entry = 0; entry < kParameterCount; ++entry) {
            QCOMPARE(parsed.entries[entry].indexText, index[entry]);
            QCOMPARE(parsed.entries[entry].value, values[entry]);
        }
    }

    // The value field a reader accepts: blanks, an optional sign, digits with at most one point
    // and at least one digit, an optional exponent with digits, blanks; then a value that rounds
    // into 0..65535. Each row holds on the field alone and as the value of a file's first line.
    void valueField_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("accepted");
        // Counts for accepted rows only. In refused rows the 0 is a filler, since the test then
        // expects its own starting value of -1.
        QTest::addColumn<float>("value");

        QTest::newRow("digits") << QByteArray("5") << true << 5.0f;
        QTest::newRow("blanks and tabs around") << QByteArray(" \t 5\t ") << true << 5.0f;
        QTest::newRow("plus sign") << QByteArray("+5") << true << 5.0f;
        QTest::newRow("point without fraction") << QByteArray("5.") << true << 5.0f;
        QTest::newRow("point without whole part") << QByteArray(".5") << true << 0.5f;
        QTest::newRow("sign, point, fraction") << QByteArray("+.5") << true << 0.5f;
        QTest::newRow("leading zeros") << QByteArray("0007") << true << 7.0f;
        QTest::newRow("exponent") << QByteArray("1e3") << true << 1000.0f;
        QTest::newRow("capital exponent with sign") << QByteArray("1E+3") << true << 1000.0f;
        QTest::newRow("negative exponent") << QByteArray("2500e-2") << true << 25.0f;
        QTest::newRow("point, then exponent") << QByteArray("5.e2") << true << 500.0f;
        QTest::newRow("fraction, then exponent") << QByteArray(".5e1") << true << 5.0f;
        // A zero stays zero whatever its exponent, so neither the overflow nor the underflow
        // refusal applies. Compare 1e-50, which is refused because a number other than zero would
        // turn into zero.
        QTest::newRow("zero, huge exponent") << QByteArray("0e99999") << true << 0.0f;
        QTest::newRow("minus zero") << QByteArray("-0") << true << 0.0f;
        // Halves go up at both ends of the range: -0.5 rounds to 0 and is accepted, 65535.5 rounds
        // to 65536 and is refused. The value keeps its fraction; rounding only decides whether it
        // is in range.
        QTest::newRow("minus a half rounds to 0") << QByteArray("-0.5") << true << -0.5f;
        QTest::newRow("rounds down to 65535") << QByteArray("65535.49") << true << 65535.49f;
        // A field handed over on its own may end in one LF, as it always could; no line holds one.
        QTest::newRow("one LF closing it") << QByteArray("5\n") << true << 5.0f;
        QTest::newRow("blanks, then one LF") << QByteArray(" 5 \t\n") << true << 5.0f;

        QTest::newRow("empty") << QByteArray() << false << 0.0f;
        QTest::newRow("blanks only") << QByteArray(" \t ") << false << 0.0f;
        QTest::newRow("point alone") << QByteArray(".") << false << 0.0f;
        QTest::newRow("sign alone") << QByteArray("+") << false << 0.0f;
        QTest::newRow("sign and point") << QByteArray("-.") << false << 0.0f;
        QTest::newRow("two signs") << QByteArray("+-5") << false << 0.0f;
        QTest::newRow("blank after sign") << QByteArray("+ 5") << false << 0.0f;
        QTest::newRow("two points") << QByteArray("5.5.5") << false << 0.0f;
        QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0f;
        QTest::newRow("exponent with only a sign") << QByteArray("1e+") << false << 0.0f;
        QTest::newRow("exponent alone") << QByteArray("e5") << false << 0.0f;
        QTest::newRow("point, then exponent alone") << QByteArray(".e5") << false << 0.0f;
        QTest::newRow("fractional exponent") << QByteArray("1e2.5") << false << 0.0f;
        QTest::newRow("two exponents") << QByteArray("1e2e3") << false << 0.0f;
        QTest::newRow("blank inside") << QByteArray("1 000") << false << 0.0f;
        QTest::newRow("blank before exponent") << QByteArray("1 e3") << false << 0.0f;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false << 0.0f;
        QTest::newRow("infinity") << QByteArray("inf") << false << 0.0f;
        QTest::newRow("not a number") << QByteArray("nan") << false << 0.0f;
        QTest::newRow("decimal comma") << QByteArray("2,5") << false << 0.0f;
        // As a file line this field is followed by CR LF and so ends in two CRs. The row holds
        // there only if the reader takes off a single CR with the line end and leaves the other in
        // the field.
        QTest::newRow("CR after") << QByteArray("5\r") << false << 0.0f;
        QTest::newRow("vertical tab after") << QByteArray("5\v") << false << 0.0f;
        // Joined from two parts because the literal "\xa05" would be read as one hex escape that
        // swallows the 5.
        QTest::newRow("no-break space before") << QByteArray(1, '\xa0') + '5' << false << 0.0f;
        QTest::newRow("superscript two") << QByteArray("\xb2") << false << 0.0f;
        // The explicit length keeps the NUL in the field. Without it the constructor would stop at
        // the NUL and the row would test a plain "5", which is accepted.
        QTest::newRow("NUL after") << QByteArray("5\0", 2) << false << 0.0f;
        QTest::newRow("two LFs") << QByteArray("5\n\n") << false << 0.0f;
        QTest::newRow("LF before") << QByteArray("\n5") << false << 0.0f;
        QTest::newRow("blank after the LF") << QByteArray("5\n ") << false << 0.0f;
        QTest::newRow("rounds up to 65536") << QByteArray("65535.5") << false << 0.0f;
        QTest::newRow("negative") << QByteArray("-1") << false << 0.0f;
        QTest::newRow("rounds to -1") << QByteArray("-0.51") << false << 0.0f;
        // The largest float is about 3.4e38. This number fits a double, so the limit has to be
        // applied to the float, not just to a wider type used in between.
        QTest::newRow("too large for a float") << QByteArray("1e39") << false << 0.0f;
        QTest::newRow("too small for a float") << QByteArray("1e-50") << false << 0.0f;
        QTest::newRow("too small for a double") << QByteArray("1e-400") << false << 0.0f;

        // A million characters, in shapes that keep a backtracking pattern busy for hours: each
        // is judged in one pass, as its short form is.
        const int n = 1'000'000;
        const QByteArray digits(n, '1');
        QTest::newRow("digits, then a letter") << digits + 'x' << false << 0.0f;
        QTest::newRow("digits, then an exponent letter") << digits + 'e' << false << 0.0f;
        QTest::newRow("digits, point, digits, a letter")
            << digits + '.' + digits + 'x' << false << 0.0f;
        QTest::newRow("exponent digits, then a letter") << "1e" + digits + 'x' << false << 0.0f;
        QTest::newRow("number, blanks, a letter")
            << '5' + QByteArray(n, ' ') + 'x' << false << 0.0f;
        QTest::newRow("digits beyond any float") << digits << false << 0.0f;
        QTest::newRow("zeros, then 5") << QByteArray(n, '0') + '5' << true << 5.0f;
        QTest::newRow("blanks around 5")
            << QByteArray(n, '\t') + '5' + QByteArray(n, ' ') << true << 5.0f;
        // The 7 is decimal place n, worth 7 * 10^-n, and the exponent n brings it back to 7.
        // Neither the fraction nor the exponent may be judged alone: the first would underflow and
        // the second overflow.
        QTest::newRow("long fraction, scaled back")
            << "0." + QByteArray(n - 1, '0') + "7e" + QByteArray::number(n) << true << 7.0f;
    }
    void valueField() {
        QFETCH(QByteArray, field);
        QFETCH(bool, accepted);
        QFETCH(float, value);
        // No accepted row has the value -1, so it shows whether the parser wrote to its output.
        float parsed = -1;
        QCOMPARE(ParseParameterValue(field, parsed), accepted);
        QCOMPARE(parsed, accepted ? value : -1.0f);  // a refused field leaves it alone

        // Inside a file the LF would end the line early and shift all later lines by one place, so
        // these rows are checked on the field alone.
        if (field.contains('\n')) return;
        QList<QByteArray> lines = GoodLines();
        // The other 13 lines are good, so the file is complete exactly when this field is
        // accepted. A refusal on the first line must leave no entries at all.
        lines[0] = "0&" + field;
        const ParsedParameterFile file = ParseParameterFile(Lines(lines));
        QCOMPARE(file.complete, accepted);
        QCOMPARE(int(file.entries.size()), accepted ? kParameterCount : 0);
        if (accepted) QCOMPARE(file.entries[0].value, value);
    }

    // The index text of a line is a label, unless it is the number of another register than the
    // one the line's place holds: then the line was moved by hand, and its value would go into
    // the wrong register. Reading stops at that line; the lines before it are kept.
    void indexTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries");         // read before the refused line (14: none refused)
        QTest::addColumn<QString>("wrongIndex");  // the refused line's index text
        QTest::addColumn<int>("expected");        // the register its place holds

        const QList<QByteArray> good = GoodLines();
        QFile shipped(QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray shippedBytes = shipped.readAll();
        QTest::newRow("the shipped default file") << shippedBytes << 14 << QString() << 0;
        std::array<float, kParameterCount> values{};
        // 65535 is the top of the range, so the saved file also shows that the limit itself is
        // read back.
        values.fill(65535);
        QTest::newRow("a file the program saved")
            << FormatParameterFile(kStartIndex, values) << 14 << QString() << 0;
        // Turned round, the first line carries 255 where register 0 belongs, so reading stops
        // before anything is taken.
        QTest::newRow("reordered with tac") << Reversed(shippedBytes) << 0 << "255" << 0;
        QTest::newRow("LF only, reordered") << Reversed(Lines(good, "\n")) << 0 << "255" << 0;

        QList<QByteArray> lines = good;
        // The third line now says 7 where 6 belongs. The two lines before it are kept, and the
        // good lines after it are not read.
        std::swap(lines[2], lines[3]);
        QTest::newRow("two lines swapped") << Lines(lines) << 2 << "7" << 6;
        lines = good;
        lines[5] = "30& 105 ";
        QTest::newRow("a wrong index") << Lines(lines) << 5 << "30" << 31;
        lines = good;
        // The repeated 7 is caught by its place, which holds register 8.
        lines[4] = "7& 104 ";
        QTest::newRow("an index given twice") << Lines(lines) << 4 << "7" << 8;
        lines = good;
        lines[13] = "14& 113 ";
        QTest::newRow("the last line") << Lines(lines) << 13 << "14" << 255;
        lines = good;
        lines[1] = "-1& 101 ";
        QTest::newRow("a negative number") << Lines(lines) << 1 << "-1" << 1;
        lines = good;
        // Blanks do not part a number: the text counts as 10, which differs from 1. The mismatch
        // still reports it with its blanks, as it stood in the file.
        lines[1] = " 1 0 & 101 ";
        QTest::newRow("digits parted by blanks") << Lines(lines) << 1 << " 1 0 " << 1;
        lines = good;
        // Far beyond any integer type, yet it must count as a number other than 0. A conversion
        // that merely failed would make it look like a label and let the line through.
        lines[0] = QByteArray(1'000'000, '9') + "& 100 ";
        QTest::newRow("a number of a million digits")
            << Lines(lines) << 0 << QString(1'000'000, '9') << 0;

        // Labels: kept and written back.
        lines = good;
        // Only an optional sign and digits, blanks aside, make a number here. "8.0" and "3e1" are
        // therefore labels, and "3e1" is accepted at the place of register 31 although it could be
        // read as 30.
        lines[2] = "Kp pos& 102 ";
        lines[3] = "& 103 ";
        lines[4] = "8.0& 104 ";
        lines[5] = "r31& 105 ";
        lines[6] = "3e1& 106 ";
        lines[7] = "P\xe9 7& 107 ";
        QTest::newRow("labels") << Lines(lines) << 14 << QString() << 0;
        lines = good;
        // Sign, leading zeros and blanks do not matter when the number is the place's own: "006"
        // is 6 and "2 55" is 255.
        lines[0] = "-0& 100 ";
        lines[1] = "+1& 101 ";
        lines[2] = "006& 102 ";
        lines[3] = " 7\t& 103 ";
        lines[13] = "2 55& 113 ";
        QTest::newRow("the register's number in other forms")
            << Lines(lines) << 14 << QString() << 0;
    }
    void indexTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, entries);
        QFETCH(QString, wrongIndex);
        QFETCH(int, expected);
        const ParsedParameterFile parsed = ParseParameterFile(bytes);
        QCOMPARE(int(parsed.entries.size()), entries);
        QCOMPARE(parsed.complete, entries == kParameterCount);
        // A null QString marks rows without a mismatch. isNull is used because an empty text is
        // itself a possible index text.
        QCOMPARE(parsed.mismatch.has_value(), !wrongIndex.isNull());
        if (parsed.mismatch) {
            QCOMPARE(parsed.mismatch->line, entries + 1);
            QCOMPARE(parsed.mismatch->indexText, wrongIndex);
            QCOMPARE(int(parsed.mismatch->expectedRegister), expected);
        }
        // The texts taken are the file's, byte for byte, and are written back so.
        const QList<QByteArray> lines = bytes.split('\n');
        for (int entry = 0; entry < entries; ++entry)
            QCOMPARE(parsed.entries[entry].indexText.toLatin1(),
                     lines[entry].left(lines[entry].indexOf('&')));
    }

    void parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("entries");
        QTest::addColumn<float>("firstValue");

        const QList<QByteArray> good = GoodLines();
        QTest::newRow("CR LF") << Lines(good) << true << 14 << 100.0f;
        QTest::newRow("LF only") << Lines(good, "\n") << true << 14 << 100.0f;
        // Chops the final CR LF, so the end of the file has to serve as the end of the fourteenth
        // line.
        QTest::newRow("last line without line end")
            << Lines(good).chopped(2) << true << 14 << 100.0f;

        QList<QByteArray> tight = good;
        // Only the first line changes from row to row, so firstValue shows the effect while the
        // last entry must still be 113.
        tight[0] = "0&15000 ";
        QTest::newRow("no blank after &") << Lines(tight) << true << 14 << 15000.0f;
        tight[0] = "0&15000";
        QTest::newRow("no blanks at all") << Lines(tight) << true << 14 << 15000.0f;
        tight[0] = "0& 7 &note";
        QTest::newRow("third field ignored") << Lines(tight) << true << 14 << 7.0f;
        tight[0] = "0& 2.5 ";
        QTest::newRow("point as decimal separator") << Lines(tight) << true << 14 << 2.5f;
        tight[0] = "0& 65535.4 ";
        QTest::newRow("rounds to 65535") << Lines(tight) << true << 14 << 65535.4f;
        tight[0] = "0&-0.4 ";
        QTest::newRow("rounds to 0") << Lines(tight) << true << 14 << -0.4f;

        QTest::newRow("13 lines") << Lines(good.mid(0, 13)) << false << 13 << 100.0f;
        QList<QByteArray> twenty = good;
        // "junk" has no & and would be refused among the first 14 lines. Past them nothing is
        // judged, so the file still counts as complete.
        for (int i = 0; i < 6; ++i) twenty << "junk";
        QTest::newRow("20 lines") << Lines(twenty) << true << 14 << 100.0f;
        QTest::newRow("empty file") << QByteArray() << false << 0 << 0.0f;

        QList<QByteArray> bad = good;
        // The fifth line is the spoiled one in each of these rows; the four before it have to be
        // kept and the good ones after it dropped.
        bad[4] = "8 400";
        QTest::newRow("line without &") << Lines(bad) << false << 4 << 100.0f;
        // A blank line is not skipped. It takes the place of register 8 and is refused there,
        // since skipping it would move later lines to other places.
        bad[4] = "";
        QTest::newRow("blank line") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& abc ";
        QTest::newRow("value not a number") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& 12abc ";
        QTest::newRow("number then letters") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8&  ";
        QTest::newRow("no value") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& 2,5 ";
        QTest::newRow("decimal comma") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& 70000 ";
        QTest::newRow("above 65535") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& 65535.5 ";
        QTest::newRow("rounds to 65536") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8&-1 ";
        QTest::newRow("negative") << Lines(bad) << false << 4 << 100.0f;
        bad[4] = "8& 1e99 ";
        QTest::newRow("huge") << Lines(bad) << false << 4 << 100.0f;
    }
    void parse() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        QFETCH(int, entries);
        QFETCH(float, firstValue);
        const ParsedParameterFile parsed = ParseParameterFile(bytes);
        QCOMPARE(parsed.complete, complete);
        QCOMPARE(int(parsed.entries.size()), entries);
        if (entries > 0) {
            QCOMPARE(parsed.entries[0].value, firstValue);
            QCOMPARE(parsed.entries[0].indexText, QStringLiteral("0"));
            // Checking the last entry as well as the first shows that the lines between kept their
            // places: 13 lines must end with index 19 and value 112.
            QCOMPARE(parsed.entries[entries - 1].indexText, kStartIndex[entries - 1]);
            QCOMPARE(parsed.entries[entries - 1].value,
                     entries == 1 ? firstValue : float(100 + entries - 1));
        }
    }
};

QTEST_MAIN(ParameterFileTest)
#include "parameter_file_test.moc"
