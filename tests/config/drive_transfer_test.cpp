// Reading and writing the whole parameter set on the simulated drive, and the reset sequence.
#include "config/drive_transfer.h"

#include <QtTest>

#include "config/parameter_set.h"
#include "link/exchange.h"
#include "link/link_report.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "tests/support/test_drive.h"

class DriveTransferTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
    }
    void cleanup() { fixture.reset(); }

    void readsTheSetInRegisterOrder() {
        auto& regs = fixture->drive().State().regs;
        for (int entry = 0; entry < kParameterCount; ++entry)
            regs[kParameterRegisters[entry]] = uint16_t(1000 + entry);
        regs[255] = 0xFFFF;  // raw and unsigned: 65535, not -1

        QVERIFY(ReadParameterSet(ProgramLink(), nullptr));
        QCOMPARE(RegistersOf(fixture->requests()), kParameterRegisterOrder);
        for (const auto& r : fixture->requests()) {
            QCOMPARE(int(r.function), 3);
            QCOMPARE(int(r.value), 1);
        }
        for (int entry = 0; entry < 13; ++entry)
            QCOMPARE(Parameters().WorkingSet[entry], float(1000 + entry));
        QCOMPARE(Parameters().WorkingSet[13], 65535.0f);
        QVERIFY(fixture->messages().empty());
    }

    // One budget of 11 failed attempts for the whole read; the 12th ends it.
    void failureBudget_data() {
        QTest::addColumn<QList<int>>("failuresPerEntry");  // consecutive failed attempts by entry
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("requests");
        QList<int> spread(kParameterCount, 0);
        spread[2] = 3;   // register 6
        spread[11] = 8;  // register 18
        QTest::newRow("3 on register 6, 8 on register 18") << spread << true << 14 + 11;
        QList<int> oneMore = spread;
        oneMore[13] = 1;  // register 255
        QTest::newRow("one more on register 255") << oneMore << false << 14 + 11;
        QList<int> atOnce(kParameterCount, 0);
        atOnce[0] = 12;
        QTest::newRow("dead from the start") << atOnce << false << 12;
    }
    void failureBudget() {
        QFETCH(QList<int>, failuresPerEntry);
        QFETCH(bool, complete);
        QFETCH(int, requests);
        Parameters().WorkingSet.fill(-7);  // what a previous read left
        fixture->drive().State().regs[255] = 5;
        for (int failures : failuresPerEntry) {
            fixture->QueueNoReplies(failures);
            fixture->drive().QueueFault(SimFault::None);
        }

        QCOMPARE(ReadParameterSet(ProgramLink(), nullptr), complete);
        QCOMPARE(int(fixture->requests().size()), requests);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), complete ? 0 : 1);
        QCOMPARE(int(fixture->messages().size()), complete ? 0 : 1);
        QCOMPARE(Parameters().WorkingSet[13], complete ? 5.0f : -7.0f);
        if (!complete) QCOMPARE(int(ProgramLink().LinkIdle), int(kTrue));
    }

    void writesTheSet50msApart() {
        for (int entry = 0; entry < kParameterCount; ++entry)
            Parameters().WorkingSet[entry] = float(200 + entry);
        Parameters().WorkingSet[3] = 2.5f;  // a fraction from a file goes out rounded, ties to even
        QVERIFY(WriteParameterSet(ProgramLink()));
        const auto& log = fixture->requests();
        QCOMPARE(RegistersOf(log), kParameterRegisterOrder);
        for (int entry = 0; entry < kParameterCount; ++entry) {
            QCOMPARE(int(log[entry].function), 6);
            QCOMPARE(int(fixture->drive().State().regs[kParameterRegisters[entry]]),
                     entry == 3 ? 2 : 200 + entry);
        }
        // Each write is an exchange of about 25 ms followed by the 50 ms gap.
        for (size_t i = 1; i < log.size(); ++i) {
            const int64_t gapMs = (log[i].timeUs - log[i - 1].timeUs) / 1000;
            QVERIFY2(gapMs >= 50 + 15 && gapMs < 50 + 40, qPrintable(QString::number(gapMs)));
        }
        QVERIFY(fixture->messages().empty());
    }

    void deadLinkWriteGoesOnWithEveryEntry() {
        fixture->QueueNoReplies(4 * kParameterCount);
        QVERIFY(!WriteParameterSet(ProgramLink()));
        QCOMPARE(int(fixture->requests().size()), 4 * kParameterCount);
        for (int entry = 0; entry < kParameterCount; ++entry)
            for (int attempt = 0; attempt < 4; ++attempt)
                QCOMPARE(int(fixture->requests()[4 * entry + attempt].reg),
                         kParameterRegisterOrder[entry]);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), kParameterCount);
    }

    void factorySetIsWrittenAndStored() {
        for (int entry = 0; entry < kParameterCount; ++entry)
            Parameters().FactorySet[entry] = float(300 + entry);
        QVERIFY(WriteFactorySet(ProgramLink()));
        const auto& log = fixture->requests();
        std::vector<int> expected = kParameterRegisterOrder;
        expected.push_back(Reg::StoreCommand);
        QCOMPARE(RegistersOf(log), expected);
        QCOMPARE(int(log.back().value), 1);
        // The pause follows the last entry too, before the store command.
        for (size_t i = 1; i < log.size(); ++i)
            QVERIFY((log[i].timeUs - log[i - 1].timeUs) / 1000 >= 50 + 15);
        const auto& state = fixture->drive().State();
        for (int entry = 0; entry < kParameterCount; ++entry)
            QCOMPARE(int(state.stored[kParameterRegisters[entry]]), 300 + entry);
        QCOMPARE(int(fixture->messages().size()), 1);
        QCOMPARE(fixture->messages()[0].text, QString(kResetDoneText));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::Information);
    }

    // The reset is reported done only when every write went through.
    void factorySetOnAFailingLink_data() {
        QTest::addColumn<int>("failedWrite");  // which of the 15 writes fails all 4 attempts
        QTest::addColumn<int>("errors");
        QTest::newRow("dead link") << -1 << 15;
        QTest::newRow("register 33 only") << 7 << 1;
        QTest::newRow("store command only") << 14 << 1;
    }
    void factorySetOnAFailingLink() {
        QFETCH(int, failedWrite);
        QFETCH(int, errors);
        for (int write = 0; write < 15; ++write) {
            if (failedWrite < 0 || write == failedWrite)
                fixture->QueueNoReplies(4);
            else
                fixture->drive().QueueFault(SimFault::None);
        }
        QVERIFY(!WriteFactorySet(ProgramLink()));
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), errors);
        QCOMPARE(fixture->CountMessages(kResetDoneText), 0);
        QCOMPARE(int(fixture->requests().size()), 15 + 3 * errors);
    }

    // The transfers show nothing themselves: what they have to say goes to the installed
    // reporter, in order, and a failed write names its fault.
    void outcomesGoToTheReporter() {
        struct Heard : LinkReporter {
            QStringList said;
            void LinkFailed(QWidget*, bool, const QString&) override { said << "link failed"; }
            void CommunicationError() override { said << "communication error"; }
            void TransferDone(const QString& text) override { said << text; }
        } heard;
        SetLinkReporter(&heard);
        fixture->QueueNoReplies(4);  // the first entry's write fails all four attempts
        const SetWriteOutcome reset = WriteFactorySet(ProgramLink(), StoreWhen::Always);
        QCOMPARE(reset.failed, std::vector<uint16_t>{kParameterRegisters[0]});
        QCOMPARE(LinkErrorName(reset.error.error), LinkErrorName(LinkError::NoReply));
        QCOMPARE(reset.error.port, QString("COM1 (Simulated HVD731)"));
        QVERIFY(StoreToDrive(ProgramLink(), nullptr));
        QVERIFY(WriteFactorySet(ProgramLink()));
        SetLinkReporter(nullptr);
        QCOMPARE(heard.said, (QStringList{"communication error", kDownloadedText, kResetDoneText}));
        QVERIFY(fixture->messages().empty());
    }

    // Another exchange may run inside the wait that follows a success (the interface stays alive
    // there); the transfer judges and takes its own reply before that wait.
    void outcomeTakenBeforeTheFollowingWait_data() {
        QTest::addColumn<int>("routine");  // 0 read the set, 1 store, 2 write the factory set
        QTest::addColumn<int>("requestsBefore");
        QTest::newRow("read keeps its own reply") << 0 << 1;
        QTest::newRow("store judges its own echo") << 1 << 1;
        QTest::newRow("reset judges its own writes") << 2 << 15;
    }
    void outcomeTakenBeforeTheFollowingWait() {
        QFETCH(int, routine);
        QFETCH(int, requestsBefore);
        auto& regs = fixture->drive().State().regs;
        regs[0] = 1111;
        regs[Reg::TraceTime] = 4321;
        for (int entry = 0; entry < kParameterCount; ++entry) Parameters().FactorySet[entry] = 10;
        // A read of register 26 from elsewhere, failing for the writes: it overwrites the reply and
        // the error count.
        DoWhen(
            [&] {
                return fixture->requests().size() == size_t(requestsBefore) &&
                       !LinkInExchange(ProgramLink());
            },
            [&] {
                if (routine != 0) fixture->QueueNoReplies(1);
                TryExchange(ProgramLink(), kReadRegisters, Reg::TraceTime, 1);
            });
        if (routine == 0) {
            QVERIFY(ReadParameterSet(ProgramLink(), nullptr));
            QCOMPARE(Parameters().WorkingSet[0], 1111.0f);
        } else if (routine == 1) {
            QVERIFY(StoreToDrive(ProgramLink(), nullptr));
            QCOMPARE(Count(*fixture, {6, Reg::StoreCommand, 1}), 1);
            QCOMPARE(fixture->CountMessages(kDownloadedText), 1);
        } else {
            QVERIFY(WriteFactorySet(ProgramLink()));
            QCOMPARE(fixture->CountMessages(kResetDoneText), 1);
        }
        QCOMPARE(Count(*fixture, {3, Reg::TraceTime, 1}), 1);
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 0);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
};

QTEST_MAIN(DriveTransferTest)
#include "drive_transfer_test.moc"
