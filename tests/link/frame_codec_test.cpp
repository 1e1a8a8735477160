// The frame codec alone: CRC, request frames and the judgement of reply frames, with no port,
// clock or link state.
#include "link/frame_codec.h"

#include <QtTest>
#include <cmath>

namespace {
// Feeds hand-written frames to the codec's free functions and compares bytes, lengths and fault
// kinds. Bytes turns hex text into a frame and Sealed adds a valid CRC, so a reply can be wrong in
// one chosen respect and still pass the CRC check. Requests go from BuildRequest through WithCrc
// to the wire bytes, while replies go to CheckReply together with the request they answer. Nothing
// is kept between calls, so the tests and their rows can run in any order.
std::vector<uint8_t> Bytes(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// `frame` with its CRC appended, as the drive sends it.
std::vector<uint8_t> Sealed(std::vector<uint8_t> frame) {
    // Computed before anything is appended, because the CRC must not cover its own bytes; element
    // 0 is the low byte and goes out first.
    const auto crc = Crc16(frame.data(), int(frame.size()));
    frame.push_back(crc[0]);
    frame.push_back(crc[1]);
    return frame;
}

// Six bytes without CRC: address, function, then register and count, each high byte first. The
// count must agree with the 2 that replies() passes along.
const RequestBytes kReadTwo{1, 3, 0, 40, 0, 2};        // read registers 40 and 41
const RequestBytes kWrite18{1, 6, 0, 18, 0x04, 0xD2};  // write 1234 to register 18
}  // namespace

// QtTest can hold a type in a data column and fetch it again only when the type is known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(LinkError)

class FrameCodecTest : public QObject {
    Q_OBJECT

  private slots:
    void crcOfKnownFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("read reg 0") << QByteArray::fromHex("010300000001") << 0x84 << 0x0A;
        QTest::newRow("write 12=1") << QByteArray::fromHex("0106000C0001") << 0x88 << 0x09;
        // With no input the start value 0xFFFF comes back unchanged.
        QTest::newRow("empty") << QByteArray() << 0xFF << 0xFF;
    }
    void crcOfKnownFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, low);
        QFETCH(int, high);
        const auto crc =
            Crc16(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
        QCOMPARE(int(crc[0]), low);
        QCOMPARE(int(crc[1]), high);
    }

    void requests_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<float>("reg");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("wire");  // empty: nothing can be sent
        QTest::addColumn<int>("expected");
        QTest::newRow("presence read") << 3 << 0.f << 1.f << "010300000001840a" << 8;
        // The reply length is 6 + 2 x registers: address, function, a two-byte count, the values
        // and the CRC. For 600 registers that is 1206, and for one it is 8.
        QTest::newRow("trace block") << 3 << 20.f << 600.f << "0103001402580554" << 1206;
        // Halves round to the even neighbour, so 2.5 is sent as 2 and 3.5 as 4; rounding halves up
        // would send 3 for the first.
        QTest::newRow("2.5 to even") << 6 << 4.f << 2.5f << "01060004000249ca" << 8;
        QTest::newRow("3.5 to even") << 6 << 4.f << 3.5f << "010600040004c9c8" << 8;
        // The largest value a 16-bit field holds; the next row is one too many.
        QTest::newRow("65535") << 6 << 18.f << 65535.f << "01060012ffff287f" << 8;
        QTest::newRow("value 65536") << 6 << 4.f << 65536.f << "" << 8;
        QTest::newRow("value -1") << 6 << 4.f << -1.f << "" << 8;
        QTest::newRow("register 70000") << 6 << 70000.f << 1.f << "" << 8;
        // NaN compares false with both limits, so a check that only rejects values below or above
        // the range would let it through.
        QTest::newRow("not a number") << 6 << 4.f << std::nanf("") << "" << 8;
    }
    void requests() {
        QFETCH(int, function);
        QFETCH(float, reg);
        QFETCH(float, value);
        QFETCH(QString, wire);
        QFETCH(int, expected);
        const auto request = BuildRequest(kDriveAddress, uint8_t(function), reg, value);
        QCOMPARE(request.has_value(), !wire.isEmpty());
        if (request) {
            const auto frame = WithCrc(*request);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame.data()), 8).toHex(),
                     wire.toLatin1());
        }
        // Also checked for rows that send nothing: a write's echo is 8 bytes whatever the value.
        QCOMPARE(ExpectedLength(uint8_t(function), value), expected);
    }

    // One reply per kind of fault, each judged against the request it answers.
    void replies_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<std::vector<uint8_t>>("reply");
        QTest::addColumn<LinkError>("error");
        // Address 1, function 3, byte count 0004, then FFFE and 0102, which decode to -2 and 258.
        const auto goodRead = Sealed(Bytes("01030004fffe0102"));
        auto badCrc = goodRead;
        // The eight frame bytes take indexes 0 to 7, so 8 and 9 are the CRC, here sent high byte
        // first.
        std::swap(badCrc[8], badCrc[9]);
        auto flipped = goodRead;
        // Changes FE to EE in the first value and leaves the CRC as it was.
        flipped[5] ^= 0x10;
        QTest::newRow("good read") << true << goodRead << LinkError::None;
        QTest::newRow("good echo") << false << Sealed(Bytes("0106001204d2")) << LinkError::None;
        QTest::newRow("swapped crc") << true << badCrc << LinkError::BadCrc;
        QTest::newRow("a value bit flipped") << true << flipped << LinkError::BadCrc;
        // The CRC is valid for the altered frame, so it is the address that gets reported.
        QTest::newRow("wrong address")
            << true << Sealed(Bytes("02030004fffe0102")) << LinkError::WrongAddress;
        // The first byte is the right address, yet a frame this short counts as WrongAddress and
        // not as BadCrc.
        QTest::newRow("too short to name an address")
            << true << Bytes("010300") << LinkError::WrongAddress;
        QTest::newRow("wrong function")
            << false << Sealed(Bytes("0103001204d2")) << LinkError::WrongFunction;
        // A Modbus exception sets the top bit of the function, 03 becoming 83, so it is reported
        // as a wrong function.
        QTest::newRow("exception reply")
            << true << Sealed(Bytes("018302")) << LinkError::WrongFunction;
        // The count says 2 bytes but 4 follow; the next row has the opposite mismatch, a count of
        // 4 with only 2 bytes.
        QTest::newRow("wrong byte count")
            << true << Sealed(Bytes("01030002fffe0102")) << LinkError::WrongLengthOrEcho;
        QTest::newRow("count right, frame short")
            << true << Sealed(Bytes("01030004fffe")) << LinkError::WrongLengthOrEcho;
        // An echo must repeat both register and value: 04D3 is 1235 instead of 1234, and in the
        // next row 0013 is register 19 instead of 18.
        QTest::newRow("wrong echo value")
            << false << Sealed(Bytes("0106001204d3")) << LinkError::WrongLengthOrEcho;
        QTest::newRow("wrong echo register")
            << false << Sealed(Bytes("0106001304d2")) << LinkError::WrongLengthOrEcho;
        // Only the register is echoed, so the length has to be checked before the value bytes are
        // read.
        QTest::newRow("echo too short to hold the value")
            << false << Sealed(Bytes("01060012")) << LinkError::WrongLengthOrEcho;
    }
    void replies() {
        QFETCH(bool, read);
        QFETCH(std::vector<uint8_t>, reply);
        QFETCH(LinkError, error);
        const CheckedReply checked =
            read ? CheckReply(kReadTwo, 2, kDriveAddress, kReadRegisters, reply)
                 : CheckReply(kWrite18, 1234, kDriveAddress, kWriteRegister, reply);
        QCOMPARE(LinkErrorName(checked.error), LinkErrorName(error));
        // Values come back only from a good read; a good echo and every fault here leave the list
        // empty.
        if (error == LinkError::None && read)
            QCOMPARE(checked.values, (std::vector<float>{-2, 258}));
        else
            QVERIFY(checked.values.empty());
    }

    // The count of a read is compared with the value asked for before it was rounded, so a
    // request of 1.4 registers (sent as 1) takes no reply.
    void readCountAgainstUnroundedRequest() {
        const RequestBytes one{1, 3, 0, 40, 0, 1};
        const auto reply = Sealed(Bytes("01030002fffe"));
        QCOMPARE(CheckReply(one, 1, kDriveAddress, kReadRegisters, reply).error, LinkError::None);
        // The same frame and request as above; only the unrounded value differs, and 1.4 registers
        // would take 2.8 bytes, which no count can equal.
        QCOMPARE(CheckReply(one, 1.4f, kDriveAddress, kReadRegisters, reply).error,
                 LinkError::WrongLengthOrEcho);
    }
};

QTEST_MAIN(FrameCodecTest)
#include "frame_codec_test.moc"
