// The parameter file as bytes: what Save writes and what Open and Reset accept.
#include "config/parameter_file.h"

#include <QLocale>
#include <QtTest>

namespace {
const std::array<QString, kParameterCount> kStartIndex = {
    "0", "1", "6", "7", "8", "31", "32", "33", "34", "14", "15", "18", "19", "255"};

QByteArray Lines(const QList<QByteArray>& lines, const QByteArray& end = "\r\n") {
    QByteArray bytes;
    for (const auto& line : lines) bytes += line + end;
    return bytes;
}

// 14 well-formed lines with values 100, 101, ...
QList<QByteArray> GoodLines() {
    QList<QByteArray> lines;
    for (int entry = 0; entry < kParameterCount; ++entry)
        lines << kStartIndex[entry].toLatin1() + "& " + QByteArray::number(100 + entry) + " ";
    return lines;
}
}  // namespace

class ParameterFileTest : public QObject {
    Q_OBJECT

  private slots:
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
        QTest::newRow("negative, no leading blank")
            << QByteArray("6") << -5.0f << QByteArray("6&-5 \r\n");
        QTest::newRow("fraction with a point")
            << QByteArray("7") << 2.5f << QByteArray("7& 2.5 \r\n");
        QTest::newRow("index text as read")
            << QByteArray("P\xe9 7") << 3.0f << QByteArray("P\xe9 7& 3 \r\n");
    }
    void lineFormat() {
        QFETCH(QByteArray, index);
        QFETCH(float, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(FormatParameterLine(QString::fromLatin1(index), value), bytes);
    }

    void wholeFile() {
        std::array<float, kParameterCount> values{};
        for (int entry = 0; entry < kParameterCount; ++entry) values[entry] = float(entry * 10);
        const QByteArray expected =
            "0& 0 \r\n1& 10 \r\n6& 20 \r\n7& 30 \r\n8& 40 \r\n31& 50 \r\n32& 60 \r\n"
            "33& 70 \r\n34& 80 \r\n14& 90 \r\n15& 100 \r\n18& 110 \r\n19& 120 \r\n255& 130 \r\n";
        QCOMPARE(FormatParameterFile(kStartIndex, values), expected);
    }

    void readBack() {
        // What the tool writes it reads back unchanged, index texts byte for byte.
        std::array<QString, kParameterCount> index = kStartIndex;
        index[3] = QString::fromLatin1("Kp \xb5");
        index[13] = "";
        std::array<float, kParameterCount> values{};
        for (int entry = 0; entry < kParameterCount; ++entry) values[entry] = float(entry * 4681);
        const QByteArray bytes = FormatParameterFile(index, values);
        const ParsedParameterFile parsed = ParseParameterFile(bytes);
        QVERIFY(parsed.complete);
        std::array<QString, kParameterCount> indexRead;
        std::array<float, kParameterCount> valuesRead{};
        for (int entry = 0; entry < kParameterCount; ++entry) {
            indexRead[entry] = parsed.entries[entry].indexText;
            valuesRead[entry] = parsed.entries[entry].value;
        }
        QCOMPARE(FormatParameterFile(indexRead, valuesRead), bytes);
    }

    void parse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("entries");
        QTest::addColumn<float>("firstValue");

        const QList<QByteArray> good = GoodLines();
        QTest::newRow("CR LF") << Lines(good) << true << 14 << 100.0f;
        QTest::newRow("LF only") << Lines(good, "\n") << true << 14 << 100.0f;
        QTest::newRow("last line without line end")
            << Lines(good).chopped(2) << true << 14 << 100.0f;

        QList<QByteArray> tight = good;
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
        for (int i = 0; i < 6; ++i) twenty << "junk";
        QTest::newRow("20 lines") << Lines(twenty) << true << 14 << 100.0f;
        QTest::newRow("empty file") << QByteArray() << false << 0 << 0.0f;

        QList<QByteArray> bad = good;
        bad[4] = "8 400";
        QTest::newRow("line without &") << Lines(bad) << false << 4 << 100.0f;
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
            QCOMPARE(parsed.entries[entries - 1].indexText, kStartIndex[entries - 1]);
            QCOMPARE(parsed.entries[entries - 1].value,
                     entries == 1 ? firstValue : float(100 + entries - 1));
        }
    }
};

QTEST_MAIN(ParameterFileTest)
#include "parameter_file_test.moc"
