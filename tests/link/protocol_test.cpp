// The link protocol against the simulated drive: frames on the wire, reply checks, retries.
#include "link/protocol.h"

#include <QtTest>

#include "link/exchange.h"
#include "link/link_turns.h"
#include "platform/clock.h"
#include "shell/status.h"
#include "tests/support/test_drive.h"

// Runs the link protocol through the simulated port and checks the frames the drive received, the
// state left in ProgramLink() and the messages shown. The lower tests take an exchange apart:
// SendRequest puts the frame on the wire, LongWait optionally gives the reply time to arrive, and
// ReadReply polls for it and checks it. TryExchange makes one such attempt, Exchange repeats it up
// to a given number, and CheckedWrite gives up after four. LinkErrorCount, ReplyValues and
// LinkIdle belong to the shared link, so a test reads them before the next exchange changes them.
class ProtocolTest : public QObject {
    Q_OBJECT

  private slots:
    // A new drive for each test and row, so queued faults and register values do not carry over.
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
    }
    void cleanup() { fixture.reset(); }

    void crcOfKnownFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("read reg 0") << QByteArray::fromHex("010300000001") << 0x84 << 0x0A;
        QTest::newRow("write 12=1") << QByteArray::fromHex("0106000C0001") << 0x88 << 0x09;
        QTest::newRow("empty") << QByteArray() << 0xFF << 0xFF;
    }
    void crcOfKnownFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, low);
        QFETCH(int, high);
        // The result is left in the link's CrcBytes, low byte first, rather than returned.
        ComputeCrc(ProgramLink(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                   int(bytes.size()));
        QCOMPARE(int(ProgramLink().CrcBytes[0]), low);
        QCOMPARE(int(ProgramLink().CrcBytes[1]), high);
    }

    void requestFrames_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<float>("reg");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<int>("expected");
        // Whole frames, CRC low byte first.
        QTest::newRow("presence read") << 3 << 0.f << 1.f << "01 03 00 00 00 01 84 0A" << 8;
        QTest::newRow("store command") << 6 << 12.f << 1.f << "01 06 00 0C 00 01 88 09" << 8;
        // 600 is 0258 in hex, and its reply takes 6 + 2 x 600 = 1206 bytes.
        QTest::newRow("trace block") << 3 << 20.f << 600.f << "01 03 00 14 02 58 05 54" << 1206;
        QTest::newRow("2.5 to even") << 6 << 4.f << 2.5f << "01 06 00 04 00 02 49 CA" << 8;
        QTest::newRow("3.5 to even") << 6 << 4.f << 3.5f << "01 06 00 04 00 04 C9 C8" << 8;
        // 40000 is 9C40, above the signed 16-bit maximum of 32767: requests carry unsigned values,
        // although replies are decoded as signed.
        QTest::newRow("40000") << 6 << 18.f << 40000.f << "01 06 00 12 9C 40 41 3F" << 8;
        QTest::newRow("65535") << 6 << 18.f << 65535.f << "01 06 00 12 FF FF 28 7F" << 8;
    }
    void requestFrames() {
        QFETCH(int, function);
        QFETCH(float, reg);
        QFETCH(float, value);
        QFETCH(QString, wire);
        QFETCH(int, expected);
        SendRequest(ProgramLink(), 1, uint8_t(function), reg, value);
        // SendRequest already sets the expected length, which the waits and ReadReply then work
        // from.
        QCOMPARE(int(ProgramLink().ExpectedReplyLength), expected);
        QCOMPARE(fixture->requests().size(), size_t(1));
        QCOMPARE(Hex(fixture->requests()[0].frame), wire);
        QVERIFY(fixture->requests()[0].crcOk);
        // Collects the reply, so that the exchange begun by SendRequest does not stay open at the
        // end of the row.
        ReadReply(ProgramLink(), 1, uint8_t(function));
    }

    // Values that do not fit a 16-bit field send nothing, and the attempt fails like a dead link.
    void outOfRangeSendsNothing_data() {
        QTest::addColumn<float>("reg");
        QTest::addColumn<float>("value");
        // 65535 is the largest value that can be sent, so this is the first one refused.
        QTest::newRow("value 65536") << 4.f << 65536.f;
        QTest::newRow("value -1") << 4.f << -1.f;
        QTest::newRow("register 70000") << 70000.f << 1.f;
    }
    void outOfRangeSendsNothing() {
        QFETCH(float, reg);
        QFETCH(float, value);
        QVERIFY(!TryExchange(ProgramLink(), 6, reg, value));
        QVERIFY(fixture->requests().empty());
        // With nothing sent there is no reply to judge, so the error count has to be set by the
        // refusal itself.
        QVERIFY(ProgramLink().LinkErrorCount != 0);
        QVERIFY(fixture->messages().empty());
        // A refused request must not leave the link marked as in an exchange, or later work would
        // wait for an end that never comes.
        QVERIFY(!LinkInExchange(ProgramLink()));
    }

    // The long wait is ten times the expected reply length, divided by 38, plus 5, with the
    // fraction dropped; the short wait is about a tenth of it. For 200 registers the reply is 406
    // bytes: 4060 / 38 + 5 = 111.8 gives 111, and the short wait is 11.
    void longWaitAndShortWait() {
        SendRequest(ProgramLink(), 1, 3, 20, 600);
        QCOMPARE(LongWaitMs(ProgramLink()), 322);  // 12060 / 38 + 5
        QCOMPARE(ShortWaitMs(ProgramLink()), 32);
        ReadReply(ProgramLink(), 1, 3);
        SendRequest(ProgramLink(), 1, 3, 5, 200);
        QCOMPARE(LongWaitMs(ProgramLink()), 111);
        QCOMPARE(ShortWaitMs(ProgramLink()), 11);
        ReadReply(ProgramLink(), 1, 3);
        SendRequest(ProgramLink(), 1, 6, 2, 1);
        // The smallest case: 80 / 38 + 5 gives 7, and the short wait is still 1 ms, so polling
        // always lets time pass.
        QCOMPARE(LongWaitMs(ProgramLink()), 7);
        QCOMPARE(ShortWaitMs(ProgramLink()), 1);
        ReadReply(ProgramLink(), 1, 6);
    }

    // The 1206-byte trace block must be complete when its long wait ends, as on the real drive.
    void traceBlockCompleteAfterLongWait() {
        QVERIFY(TryExchange(ProgramLink(), 3, 20, 600));
        // The 1206 bytes less 6 for header and CRC leave 1200, two for each of the 600 values.
        QCOMPARE(ProgramLink().ReplyValues.size(), size_t(600));
    }

    // The latency is added to the echo's own transmission time, which is why it may be negative:
    // -1500 us + 2080 us puts the last byte at 580 us, ahead of the first poll at 1 ms.
    void replyTiming_data() {
        QTest::addColumn<int>("latencyUs");
        QTest::addColumn<int>("errors");
        // Polls come 1 ms apart from 1 ms after the last request byte; a write's echo takes
        // latency + 8 character times (2.08 ms) to arrive.
        QTest::newRow("complete at first poll") << -1500 << 0;
        // The echo is complete 1500 + 2080 = 3580 us after the request. The polls at 1, 2 and 3 ms
        // miss it and the one at 4 ms finds it, so the count is 3.
        QTest::newRow("after three short waits") << 1500 << 3;
    }
    void replyTiming() {
        QFETCH(int, latencyUs);
        QFETCH(int, errors);
        fixture->drive().SetLatency(latencyUs);
        SendRequest(ProgramLink(), 1, 6, 4, 7);
        // There is no LongWait before this call, so the short waits inside ReadReply are all the
        // time the reply gets.
        ReadReply(ProgramLink(), 1, 6);
        QCOMPARE(int(ProgramLink().LinkErrorCount), errors);
        QVERIFY(fixture->messages().empty());
    }

    // Twelve looks have eleven waits between them, so the count ends at 12 while only 11 ms pass.
    // The clock is read after SendRequest to leave out the time spent sending.
    void noReplyGivesTwelveAfterElevenShortWaits() {
        fixture->drive().QueueFault(SimFault::NoReply);
        SendRequest(ProgramLink(), 1, 3, 0, 1);
        const int64_t start = NowMicroseconds();
        ReadReply(ProgramLink(), 1, 3);
        const int64_t waited = NowMicroseconds() - start;
        QCOMPARE(int(ProgramLink().LinkErrorCount), 12);
        QVERIFY(waited >= 11 * 1000 && waited < 12 * 1000);
        QVERIFY(fixture->messages().empty());
    }

    void replyFaults_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("message");
        // Faults of length, count or echo fail without a message; a bad CRC, address or function
        // shows one as soon as the reply is read.
        QTest::newRow("surplus byte") << 3 << int(SimFault::SurplusByte) << 1 << false;
        QTest::newRow("swapped crc") << 3 << int(SimFault::BadCrc) << 1 << true;
        QTest::newRow("wrong address") << 3 << int(SimFault::WrongAddress) << 1 << true;
        QTest::newRow("wrong function") << 6 << int(SimFault::WrongFunction) << 1 << true;
        QTest::newRow("wrong byte count") << 3 << int(SimFault::WrongByteCount) << 1 << false;
        QTest::newRow("wrong echo") << 6 << int(SimFault::WrongEcho) << 1 << false;
        // A short reply never reaches the expected length, so it uses up all the polls like
        // silence does and ends at 12 instead of 1.
        QTest::newRow("short reply") << 6 << int(SimFault::ShortReply) << 12 << false;
    }
    void replyFaults() {
        QFETCH(int, function);
        QFETCH(int, fault);
        QFETCH(int, errors);
        QFETCH(bool, message);
        fixture->drive().QueueFault(SimFault(fault));
        if (function == 3) {
            SendRequest(ProgramLink(), 1, 3, 0, 2);
        } else {
            SendRequest(ProgramLink(), 1, 6, 4, 9);
        }
        // Gives the reply time to arrive in full, so that a count of 1 comes from the fault and
        // not from a poll made too early.
        LongWait(ProgramLink());
        ReadReply(ProgramLink(), 1, uint8_t(function));
        QCOMPARE(int(ProgramLink().LinkErrorCount), errors);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), message ? 1 : 0);
        if (message) QCOMPARE(fixture->messages()[0].title, QString(kCommunicationErrorTitle));
    }

    // What an exchange returns names the kind of fault and the port, one fault per row.
    void exchangeErrorKinds_data() {
        QTest::addColumn<int>("function");
        // Enums travel as plain ints here, which needs no meta-type declaration and leaves -1 free
        // for the closed port.
        QTest::addColumn<int>("fault");  // a SimFault; -1: the port closed before the exchange
        QTest::addColumn<int>("error");  // a LinkError
        QTest::newRow("good reply") << 3 << int(SimFault::None) << int(LinkError::None);
        QTest::newRow("swapped crc") << 3 << int(SimFault::BadCrc) << int(LinkError::BadCrc);
        QTest::newRow("wrong address")
            << 3 << int(SimFault::WrongAddress) << int(LinkError::WrongAddress);
        QTest::newRow("wrong function")
            << 6 << int(SimFault::WrongFunction) << int(LinkError::WrongFunction);
        QTest::newRow("wrong byte count")
            << 3 << int(SimFault::WrongByteCount) << int(LinkError::WrongLengthOrEcho);
        QTest::newRow("surplus byte")
            << 3 << int(SimFault::SurplusByte) << int(LinkError::WrongLengthOrEcho);
        QTest::newRow("wrong echo")
            << 6 << int(SimFault::WrongEcho) << int(LinkError::WrongLengthOrEcho);
        // Some bytes arrived but not enough, which is kept apart from NoReply, where none came.
        QTest::newRow("short reply")
            << 6 << int(SimFault::ShortReply) << int(LinkError::Incomplete);
        QTest::newRow("no reply") << 3 << int(SimFault::NoReply) << int(LinkError::NoReply);
        // A pulled cable looks like silence because the port still works; in the next row the port
        // itself is lost, which has its own kind.
        QTest::newRow("cable pulled") << 6 << int(SimFault::Unplugged) << int(LinkError::NoReply);
        QTest::newRow("device gone")
            << 3 << int(SimFault::AdapterPulled) << int(LinkError::PortGone);
        QTest::newRow("port closed") << 3 << -1 << int(LinkError::PortError);
    }
    void exchangeErrorKinds() {
        QFETCH(int, function);
        QFETCH(int, fault);
        QFETCH(int, error);
        // The port has to be closed before the exchange starts, since this row tests an attempt
        // that cannot send at all.
        if (fault < 0)
            ProgramLink().MSComm1.Close();
        else
            fixture->drive().QueueFault(SimFault(fault));
        const ExchangeResult result = function == 3 ? TryExchange(ProgramLink(), 3, 0, 2)
                                                    : TryExchange(ProgramLink(), 6, 4, 9);
        QCOMPARE(LinkErrorName(result.error()), LinkErrorName(LinkError(error)));
        QCOMPARE(bool(result), error == int(LinkError::None));
        // The port is named only when something failed; a good result leaves the name empty.
        QCOMPARE(result.port(),
                 error == int(LinkError::None) ? QString() : QString("COM1 (Simulated HVD731)"));
        // ReadReply itself says the same, and the whole Exchange gives the last attempt's kind.
        if (fault >= 0 && fault != int(SimFault::AdapterPulled) &&
            fault != int(SimFault::Unplugged)) {
            // One fault for each of the two attempts below: with a single one queued, the second
            // attempt would succeed and hide the kind.
            fixture->drive().QueueFault(SimFault(fault));
            fixture->drive().QueueFault(SimFault(fault));
            const ExchangeResult twice = Exchange(ProgramLink(), uint8_t(function), 4, 1, 2);
            QCOMPARE(LinkErrorName(twice.error()), LinkErrorName(LinkError(error)));
        }
    }

    // A write that gives up says why and where.
    void checkedWriteNamesItsFault() {
        // CheckedWrite makes four attempts, so four lost replies are the fewest that make it fail.
        fixture->QueueNoReplies(4);
        const LinkOutcome failed = CheckedWrite(ProgramLink(), 1, 18, 1234);
        QVERIFY(!failed);
        QCOMPARE(LinkErrorName(failed.error), LinkErrorName(LinkError::NoReply));
        QCOMPARE(failed.port, QString("COM1 (Simulated HVD731)"));
        // The queue is used up by now, so the same write succeeds and carries no port name.
        const LinkOutcome written = CheckedWrite(ProgramLink(), 1, 18, 1234);
        QVERIFY(bool(written));
        QVERIFY(written.port.isEmpty());
    }

    // Registers are read as 16-bit two's complement: FFFF becomes -1, 8000 becomes -32768, and
    // 7FFF stays 32767. The byte order shows in 0102, which is 258 and would be 513 if the bytes
    // were swapped.
    void readDecodesSigned() {
        auto& regs = fixture->drive().State().regs;
        regs[40] = 0xFFFF;
        regs[41] = 0x8000;
        regs[42] = 0x7FFF;
        regs[43] = 0x0102;
        QVERIFY(TryExchange(ProgramLink(), 3, 40, 4));
        QCOMPARE(ProgramLink().ReplyValues, (std::vector<float>{-1, -32768, 32767, 258}));
        QVERIFY(TryExchange(ProgramLink(), 3, 40, 1));
        // ReplyWord gives the raw unsigned word of the same reply that ReplyValues holds as -1.
        QCOMPARE(int(ReplyWord(ProgramLink())), 0xFFFF);
    }

    void checkedWriteRetries_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("status");
        QTest::newRow("first attempt") << 0 << 1 << 0 << kStatusReady;
        // Three lost replies and then a good one: the fourth attempt is the last that can still
        // succeed, and no message is shown.
        QTest::newRow("fourth attempt") << 3 << 4 << 0 << kStatusReady;
        // Giving up shows the message but leaves the status text at communicating; only a success
        // sets it to ready.
        QTest::newRow("all four fail") << 4 << 4 << 1 << kStatusCommunicating;
    }
    void checkedWriteRetries() {
        QFETCH(int, failures);
        QFETCH(int, requests);
        QFETCH(int, messages);
        QFETCH(QString, status);
        fixture->QueueNoReplies(failures);
        // Marked busy beforehand, so the check below can tell a link that was freed from one left
        // alone.
        ProgramLink().LinkIdle = kFalse;
        QCOMPARE(bool(CheckedWrite(ProgramLink(), 1, 18, 1234)), messages == 0);
        QCOMPARE(int(fixture->requests().size()), requests);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), messages);
        QCOMPARE(StatusText(), status);
        // Only a write that gives up frees the link; a success leaves that to its caller.
        QCOMPARE(ProgramLink().LinkIdle, messages ? kTrue : kFalse);
        // A lost echo does not undo the write in the drive.
        QCOMPARE(fixture->drive().State().regs[18], uint16_t(1234));
    }

    void reportLinkFailure() {
        // Flag and status both start opposite to what is expected, so the checks prove that the
        // call changed them. Unlike a CheckedWrite that gives up, this call also resets the status
        // text.
        ProgramLink().LinkIdle = kFalse;
        SetStatusText(kStatusCommunicating);
        ReportLinkFailure(nullptr, false);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
    }

    // A late reply of one request must not be taken for the reply of the next.
    void lateReplyIsNotTakenByTheNextRequest() {
        // A read reply carries address, function, count and values but no register number, so a
        // late answer for register 0 would pass every check as the answer for register 1. Only the
        // value tells them apart, hence the 77 placed in register 1.
        fixture->drive().QueueFault(SimFault::LateReply);
        QVERIFY(!TryExchange(ProgramLink(), 3, 0, 1));
        fixture->drive().State().regs[1] = 77;
        bool found = false;
        // Single attempts may fail while the late reply is still about; the loop stops at the
        // first one that reads 77.
        for (int attempt = 0; attempt < 12 && !found; ++attempt)
            found = TryExchange(ProgramLink(), 3, 1, 1) && ReplyWord(ProgramLink()) == 77;
        QVERIFY(found);
    }

    // A user action queued behind an exchange runs inside its closing wait; the caller still
    // finds its own reply afterwards.
    void queuedActionDoesNotOverwriteTheReply() {
        // Two different values, so it is plain whose reply is in the link at the end.
        fixture->drive().State().regs[0] = 111;
        fixture->drive().State().regs[1] = 222;
        bool ran = false;
        QObject context;
        SendRequest(ProgramLink(), 1, 3, 0, 1);
        // Queued while the first exchange is still open, so it cannot run at once. Its own
        // Exchange writes to the same reply fields that the caller reads later.
        WhenLinkFree(ProgramLink(), &context, [&] {
            ran = Exchange(ProgramLink(), 3, 1, 1, 1) && ReplyWord(ProgramLink()) == 222;
        });
        LongWait(ProgramLink());
        ReadReply(ProgramLink(), 1, 3);
        QCOMPARE(int(ProgramLink().LinkErrorCount), 0);
        QVERIFY(Exchange(ProgramLink(), 3, 0, 1, 1));
        // Without this check the test would also pass if the queued action had never run.
        QVERIFY(ran);
        // The action read 222 through the same link, yet the caller sees 111, so its reply must
        // survive whatever runs in the closing wait.
        QCOMPARE(int(ReplyWord(ProgramLink())), 111);
        QCOMPARE(ProgramLink().ReplyValues, std::vector<float>{111});
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

// Supplies main and runs the private slots as tests; the .moc include below is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(ProtocolTest)
#include "protocol_test.moc"
