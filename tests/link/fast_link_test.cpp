// The fast link against the simulated drive on the virtual clock: where its waits end, and that
// every outcome is the default link's.
#include <QtTest>
#include <optional>

#include "config/drive_transfer.h"
#include "config/parameter_set.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "tests/support/test_drive.h"

Q_DECLARE_METATYPE(SimFault)

namespace {
// The fast link looks for a complete reply this often (its poll step).
constexpr int64_t kPollUs = 250;

struct Outcome {
    bool ok;
    int errors;
    std::vector<uint8_t> frame;
    int requests;
};

Outcome RunExchange(TestDrive& fixture, bool fast, SimFault fault, int function, int reg,
                    int value) {
    SetFastLink(ProgramLink(), fast);
    fixture.ClearLog();
    fixture.drive().QueueFault(fault);
    const auto reply = Exchange(ProgramLink(), uint8_t(function), float(reg), float(value), 3);
    return {bool(reply), ProgramLink().LinkErrorCount, ProgramLink().ReplyFrame,
            int(fixture.requests().size())};
}

// The pauses an action makes, in order.
std::vector<int32_t> PausesOf(const std::function<void()>& action) {
    std::vector<int32_t> pauses;
    ObservePauses([&](int32_t ms) { pauses.push_back(ms); });
    action();
    ObservePauses(nullptr);
    return pauses;
}
}  // namespace

class FastLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
    }
    void cleanup() { fixture.reset(); }

    // A complete reply ends the wait one gap after its last byte (give or take a poll step);
    // on the default link the whole wait is taken.
    void waitEndsOneGapAfterACompleteReply_data() {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");
        QTest::newRow("read 1") << 3 << 0 << 1;
        QTest::newRow("write 1") << 6 << int(Reg::CurrentStepTest) << 0;
        QTest::newRow("trace block") << 3 << int(Reg::TraceBlock) << int(Reg::TraceBlockLength);
    }
    void waitEndsOneGapAfterACompleteReply() {
        QFETCH(int, function);
        QFETCH(int, reg);
        QFETCH(int, value);
        SetFastLink(ProgramLink(), true);
        SendRequest(ProgramLink(), kDriveAddress, uint8_t(function), float(reg), float(value));
        QVERIFY(!fixture->drive().Outgoing().empty());
        const int64_t lastByteUs = fixture->drive().Outgoing().back().dueUs;
        const int64_t start = NowMicroseconds();
        AwaitReply(ProgramLink(), LongWaitMs(ProgramLink()));
        const int64_t end = NowMicroseconds();
        QVERIFY2(
            end >= lastByteUs + kInterFrameGapUs && end <= lastByteUs + kInterFrameGapUs + kPollUs,
            qPrintable(QStringLiteral("ended %1 us after the last byte").arg(end - lastByteUs)));
        QVERIFY(end - start < int64_t(LongWaitMs(ProgramLink())) * 1000);
        ReadReply(ProgramLink(), kDriveAddress, uint8_t(function));
        QCOMPARE(int(ProgramLink().LinkErrorCount), 0);
    }

    // No reply, or one that never completes: the whole wait, then the same failure.
    void incompleteReplyWaitsTheWholeTime_data() {
        QTest::addColumn<SimFault>("fault");
        QTest::newRow("no reply") << SimFault::NoReply;
        QTest::newRow("short reply") << SimFault::ShortReply;
    }
    void incompleteReplyWaitsTheWholeTime() {
        QFETCH(SimFault, fault);
        SetFastLink(ProgramLink(), true);
        fixture->drive().QueueFault(fault);
        SendRequest(ProgramLink(), kDriveAddress, kReadRegisters, 0, 1);
        const int64_t start = NowMicroseconds();
        AwaitReply(ProgramLink(), LongWaitMs(ProgramLink()));
        QCOMPARE(NowMicroseconds() - start, int64_t(LongWaitMs(ProgramLink())) * 1000);
        ReadReply(ProgramLink(), kDriveAddress, kReadRegisters);
        QVERIFY(ProgramLink().LinkErrorCount != 0);
    }

    // Whatever the drive does, both links send the same requests and reach the same outcome.
    void everyFaultEndsAsOnTheDefaultLink_data() {
        QTest::addColumn<SimFault>("fault");
        QTest::addColumn<int>("function");
        const std::pair<const char*, SimFault> faults[] = {
            {"healthy", SimFault::None},
            {"no reply", SimFault::NoReply},
            {"bad crc", SimFault::BadCrc},
            {"wrong address", SimFault::WrongAddress},
            {"wrong function", SimFault::WrongFunction},
            {"short reply", SimFault::ShortReply},
            {"surplus byte", SimFault::SurplusByte},
            {"wrong byte count", SimFault::WrongByteCount},
            {"wrong echo", SimFault::WrongEcho},
            {"late reply", SimFault::LateReply},
        };
        for (const auto& [name, fault] : faults) {
            QTest::newRow(qPrintable(QStringLiteral("read, %1").arg(name))) << fault << 3;
            QTest::newRow(qPrintable(QStringLiteral("write, %1").arg(name))) << fault << 6;
        }
    }
    void everyFaultEndsAsOnTheDefaultLink() {
        QFETCH(SimFault, fault);
        QFETCH(int, function);
        const int reg = function == 3 ? 0 : int(Reg::CurrentStepTest);
        const Outcome normal =
            RunExchange(*fixture, false, fault, function, reg, function == 3 ? 1 : 0);
        const int64_t fastStart = NowMicroseconds();
        const Outcome fast =
            RunExchange(*fixture, true, fault, function, reg, function == 3 ? 1 : 0);
        const int64_t fastUs = NowMicroseconds() - fastStart;
        QCOMPARE(fast.ok, normal.ok);
        QCOMPARE(fast.requests, normal.requests);
        QCOMPARE(fast.errors == 0, normal.errors == 0);
        if (normal.ok) QCOMPARE(fast.frame, normal.frame);
        QVERIFY(fastUs > 0);
    }

    // The drive's own processing times stay: the waits around the store command and between
    // parameter writes are made in full on the fast link too.
    void processingWaitsStay() {
        SetFastLink(ProgramLink(), true);
        const auto store = PausesOf([] { QVERIFY(StoreToDrive(ProgramLink(), nullptr)); });
        QCOMPARE(std::count(store.begin(), store.end(), 1000), 1);
        QCOMPARE(std::count(store.begin(), store.end(), 500), 1);
        const auto writes = PausesOf([] { QVERIFY(WriteParameterSet(ProgramLink())); });
        QCOMPARE(std::count(writes.begin(), writes.end(), 50), kParameterCount - 1);
    }

    // The 14 reads of a Save: the fast link spends well under half of the default link's time.
    void parameterReadIsFasterWithTheSameValues() {
        auto timedRead = [&](bool fast) {
            SetFastLink(ProgramLink(), fast);
            const int64_t start = NowMicroseconds();
            const bool ok = ReadParameterSet(ProgramLink(), nullptr);
            return std::make_pair(ok, NowMicroseconds() - start);
        };
        const auto [normalOk, normalUs] = timedRead(false);
        const auto normalSet = Parameters().WorkingSet;
        const auto [fastOk, fastUs] = timedRead(true);
        QVERIFY(normalOk && fastOk);
        QCOMPARE(Parameters().WorkingSet, normalSet);
        QVERIFY2(fastUs * 2 < normalUs,
                 qPrintable(QStringLiteral("%1 us against %2 us").arg(fastUs).arg(normalUs)));
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

QTEST_MAIN(FastLinkTest)
#include "fast_link_test.moc"
