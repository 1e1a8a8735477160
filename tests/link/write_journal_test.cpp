// The link's side of the change journal: one record per write whatever its attempts, made once
// the exchange is over, for the parameter registers, the store command and the error history
// clear only; the value before as this port session last read or wrote it.
#include "link/write_journal.h"

#include <QTemporaryDir>
#include <QtTest>

#include "config/drive_transfer.h"
#include "link/exchange.h"
#include "link/port_opening.h"
#include "link/presence.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_source.h"
#include "tests/support/test_drive.h"

namespace {
// A journal that notes whether each line was written while an exchange held the link.
class WatchedJournal : public JournalWriter {
  public:
    using JournalWriter::JournalWriter;
    int writtenInsideExchange = 0;

  protected:
    ssize_t WriteLine(int fd, const char* line, size_t length) override {
        if (LinkInExchange(ProgramLink())) ++writtenInsideExchange;
        return JournalWriter::WriteLine(fd, line, length);
    }
};

QString Brief(const JournalRecord& r) {
    return QString("%1 %2 %3>%4%5")
        .arg(JournalKindName(r.kind))
        .arg(r.reg.value_or(-1))
        .arg(r.before ? QString::number(*r.before) : "?")
        .arg(r.after ? QString::number(*r.after) : "")
        .arg(r.ok ? "" : " failed");
}

QString Briefs(const std::vector<JournalRecord>& records) {
    QStringList parts;
    for (const JournalRecord& r : records) parts << Brief(r);
    return parts.join(", ");
}
}  // namespace

class WriteJournalTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<WatchedJournal> journal;

    DriveLink& Link() { return ProgramLink(); }

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        fixture->OpenPort();
        dir = std::make_unique<QTemporaryDir>();
        journal = std::make_unique<WatchedJournal>(dir->path());
        SetWriteJournal(journal.get());
    }
    void cleanup() {
        SetWriteJournal(nullptr);
        journal.reset();
        fixture.reset();
    }

    // Each way a write goes out, with failed attempts before the one that took: one record, and
    // its line is written with the link free.
    void oneRecordPerWriteAfterItsExchange_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("noReplies");
        QTest::addColumn<QString>("records");
        enum { Window, Checked, Try, Store };
        QTest::newRow("window write") << int(Window) << 0 << "write 7 ?>77";
        QTest::newRow("window write, retried") << int(Window) << 3 << "write 7 ?>77";
        QTest::newRow("window write, dead") << int(Window) << 12 << "write 7 ?>77 failed";
        QTest::newRow("checked write, retried") << int(Checked) << 3 << "write 7 ?>77";
        QTest::newRow("checked write, dead") << int(Checked) << 4 << "write 7 ?>77 failed";
        QTest::newRow("one attempt") << int(Try) << 0 << "write 7 ?>77";
        QTest::newRow("one attempt, no reply") << int(Try) << 1 << "write 7 ?>77 failed";
        QTest::newRow("store command, retried") << int(Store) << 2 << "store 12 ?>1";
        QTest::newRow("store command, dead") << int(Store) << 12 << "store 12 ?>1 failed";
    }
    void oneRecordPerWriteAfterItsExchange() {
        QFETCH(int, way);
        QFETCH(int, noReplies);
        QFETCH(QString, records);
        fixture->QueueNoReplies(noReplies);
        switch (way) {
            case 0:
                Exchange(Link(), kWriteRegister, Reg::PositionKi, 77, kWindowAttempts);
                break;
            case 1:
                CheckedWrite(Link(), kDriveAddress, Reg::PositionKi, 77);
                break;
            case 2:
                TryExchange(Link(), kWriteRegister, Reg::PositionKi, 77);
                break;
            default:
                StoreToDrive(Link(), nullptr);
                break;
        }
        QCOMPARE(Briefs(journal->ThisRun()), records);
        QCOMPARE(journal->writtenInsideExchange, 0);
        QCOMPARE(ReadJournal(dir->path()).records, journal->ThisRun());
    }

    void onlyChangesToTheDrivesParametersAreRecorded() {
        const WriteSource source("test");
        for (int reg = 0; reg <= 40; ++reg)
            Exchange(Link(), kWriteRegister, float(reg), 1, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::SignalSettings, 1, kWindowAttempts);
        QStringList regs;
        for (const JournalRecord& r : journal->ThisRun()) {
            regs << QString::number(*r.reg);
            QCOMPARE(r.source, QString("test"));
            QCOMPARE(r.port, QString("COM1 (Simulated HVD731)"));
            QCOMPARE(r.label, RegisterLabel(uint16_t(*r.reg)));
        }
        QCOMPARE(regs.join(' '), QString("0 1 6 7 8 12 14 15 16 18 19 31 32 33 34 255"));
        QCOMPARE(journal->ThisRun()[5].kind, JournalKind::Store);
        QCOMPARE(journal->ThisRun()[8].kind, JournalKind::Clear);
        // Under the undo source a write is an undo; a store stays a store.
        const WriteSource undo(kUndoSource);
        Exchange(Link(), kWriteRegister, Reg::CurrentKp, 600, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::StoreCommand, 1, kWindowAttempts);
        QCOMPARE(journal->ThisRun()[16].kind, JournalKind::Undo);
        QCOMPARE(journal->ThisRun()[17].kind, JournalKind::Store);
    }

    void valueBeforeIsWhatThisPortSessionReadOrWrote() {
        auto& regs = fixture->drive().State().regs;
        regs[Reg::PositionKp] = 300;
        regs[Reg::PositionKi] = 65535;  // unsigned, as the windows take it
        Exchange(Link(), kReadRegisters, Reg::PositionKp, 1, kWindowAttempts);
        Exchange(Link(), kReadRegisters, Reg::PositionKi, 1, kWindowAttempts);
        // A block read from 5 is the step samples, not the position gains.
        regs[Reg::PositionKd] = 400;
        Exchange(Link(), kReadRegisters, Reg::CurrentStepSamples, Reg::CurrentStepSampleCount,
                 kWindowAttempts);
        // The presence test's reply needs short waits, and still tells register 0.
        regs[Reg::CurrentKp] = 610;
        QVERIFY(DriveAnswers(Link()));
        Exchange(Link(), kWriteRegister, Reg::PositionKp, 310, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::PositionKp, 320, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::PositionKi, 5, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::PositionKd, 410, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::CurrentKp, 620, kWindowAttempts);
        // A write that failed tells nothing of what the drive holds.
        fixture->QueueNoReplies(12);
        Exchange(Link(), kWriteRegister, Reg::CurrentKi, 9, kWindowAttempts);
        Exchange(Link(), kWriteRegister, Reg::CurrentKi, 10, kWindowAttempts);
        QCOMPARE(Briefs(journal->ThisRun()),
                 QString("write 6 300>310, write 6 310>320, write 7 65535>5, write 8 ?>410, "
                         "write 0 610>620, write 1 ?>9 failed, write 1 ?>10"));

        // The port opened again may lead to another drive.
        Link().MSComm1.Close();
        QVERIFY(OpenLinkPort(Link(), 1, "38400,n,8,2", nullptr));
        Exchange(Link(), kWriteRegister, Reg::PositionKp, 330, kWindowAttempts);
        QCOMPARE(Brief(journal->ThisRun().back()), QString("write 6 ?>330"));
    }

    // Told once when the journal goes off, with the writer's reason; the write itself is done.
    void journalGoingOffIsToldOnce() {
        QFile blocker(dir->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        JournalWriter unwritable(blocker.fileName() + "/servolyn");
        QStringList told;
        SetWriteJournal(&unwritable, [&told](const QString& reason) { told << reason; });
        QVERIFY(Exchange(Link(), kWriteRegister, Reg::CurrentKp, 700, kWindowAttempts));
        QVERIFY(Exchange(Link(), kWriteRegister, Reg::CurrentKp, 710, kWindowAttempts));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0], unwritable.OffReason());
        QCOMPARE(unwritable.ThisRun().size(), size_t(2));
        QCOMPARE(int(fixture->drive().State().regs[Reg::CurrentKp]), 710);
        SetWriteJournal(journal.get());
    }
};

QTEST_MAIN(WriteJournalTest)
#include "write_journal_test.moc"
