// The command line and the change journal: what its writes leave in the journal, the journal
// command's output and filters, --no-journal, and a journal that cannot be written.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cli/cli_main.h"
#include "link/registers.h"
#include "platform/journal.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_drive.h"

namespace {
using Run = CliRun;

// A line of the journal command's text output, split into its fields.
QStringList Fields(const QString& line) { return line.split('\t'); }
}  // namespace

// Runs the command line in this process through Cli() against a simulated drive, then checks the
// journal it left, either by reading it with ReadJournal or through the journal command. Each test
// gets a new drive and an empty state folder from init(), so record counts can be exact and no
// test depends on another's writes.
class JournalCommandTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<QTemporaryDir> state;
    QByteArray savedState;

    // XDG_STATE_HOME is set to the temporary directory itself; the journal lies in its servolyn
    // subfolder. Tests that read or prepare the journal directly must use this path to meet the
    // one the commands use.
    QString Folder() const { return state->filePath("servolyn"); }

  private slots:
    // The variable is process-wide and Cli() runs in this process, so it has to be set before a
    // test's first command. Its former value is kept for cleanup().
    void init() {
        fixture = std::make_unique<TestDrive>();
        state = std::make_unique<QTemporaryDir>();
        savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", state->path().toUtf8());
    }
    // Qt Test calls this after a failed test too, so the variable does not stay pointed at a
    // temporary folder. The folder itself goes when the next init() replaces it or the test object
    // is destroyed.
    void cleanup() {
        qputenv("XDG_STATE_HOME", savedState);
        fixture.reset();
    }

    // Each command that changes the drive leaves its records under its own command line; reads
    // leave none, and what a read told the command is the value before of its own writes only.
    void commandsLeaveTheirRecords() {
        // A full parameter set copied from the drive's present registers, with register 1 alone
        // set to 222, so that its record can be recognised by value below.
        const QString file = state->filePath("good.tpf");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int reg : kParameterRegisterOrder)
                f.write(QByteArray::number(reg) + "& " +
                        QByteArray::number(reg == 1 ? 222 : fixture->drive().State().regs[reg]) +
                        " \r\n");
        }
        QCOMPARE(Cli({"read", "1"}).code, 0);
        QCOMPARE(Cli({"restore", file}).code, 0);
        QCOMPARE(Cli({"errors", "--clear"}).code, 0);
        QCOMPARE(Cli({"write", "17", "145"}).code, 0);  // the trace channels: no parameter

        const JournalListing listing = ReadJournal(Folder());
        QCOMPARE(listing.damagedLines, 0);
        // 15 records from restore, with the store command last at index 14, and one from errors
        // --clear. The read and the write to register 17 add none.
        QCOMPARE(listing.records.size(), size_t(16));
        for (size_t i = 0; i < 15; ++i) {
            const JournalRecord& r = listing.records[i];
            QCOMPARE(r.source, "servolyn-cli restore " + file);
            QCOMPARE(r.port, QString("COM1 (Simulated HVD731)"));
            QVERIFY(r.ok);
            // A new run knows only what its presence test read.
            QCOMPARE(r.before.has_value(), r.reg == 0);
        }
        QCOMPARE(listing.records[1].reg, std::optional<int>(1));
        QCOMPARE(listing.records[1].after, std::optional<double>(222));
        QCOMPARE(listing.records[14].kind, JournalKind::Store);
        QCOMPARE(listing.records[15].kind, JournalKind::Clear);
        QCOMPARE(listing.records[15].source, QString("servolyn-cli errors --clear"));

        // The text: one line a record, oldest first, with ? for a value before not known.
        const Run text = Cli({"journal"});
        QCOMPARE(text.code, 0);
        QCOMPARE(text.Lines().size(), 16);
        // mid(1) drops the first field, so the comparison starts at the port. Counted in the whole
        // line, the kind is therefore field 2, as used for the clear record below.
        QCOMPARE(Fields(text.Lines()[1]).mid(1),
                 (QStringList{"COM1 (Simulated HVD731)", "write", "1", "Ki (current loop)", "?",
                              "222", "servolyn-cli restore " + file, "ok"}));
        QCOMPARE(Fields(text.Lines()[15])[2], QString("clear"));
        // --json: the journal's own fields.
        const QJsonArray records = Cli({"journal", "--json"}).Json()["records"].toArray();
        QCOMPARE(records.size(), 16);
        QCOMPARE(records[1].toObject()["after"].toInt(), 222);
        QVERIFY(records[1].toObject()["before"].isNull());
        QCOMPARE(records[14].toObject()["kind"].toString(), QString("store"));
    }

    void failedWriteIsRecordedAsFailed() {
        // The presence test is answered, then the write's twelve attempts are not.
        fixture->drive().QueueFault(SimFault::None);
        // Faults are taken in the order queued, so the fault-free entry has to come first or the
        // presence test would use up one of these twelve.
        fixture->QueueNoReplies(12);
        QCOMPARE(Cli({"write", "0", "700"}).code, 1);
        const JournalListing listing = ReadJournal(Folder());
        QCOMPARE(listing.records.size(), size_t(1));
        // The attempt is still journalled, as one record for the whole write and not one per try.
        QVERIFY(!listing.records[0].ok);
    }

    void filters_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("records");
        QTest::newRow("all") << QStringList{"journal"} << 3;
        QTest::newRow("since a day long past")
            << QStringList{"journal", "--since", "2001-01-01"} << 3;
        QTest::newRow("since a time to come")
            << QStringList{"journal", "--since=2999-01-01T10:00"} << 0;
        // Of the records at 09:00Z and 11:00Z on that day only the later one passes. The Z keeps
        // the result the same in every time zone the test runs in.
        QTest::newRow("since a time with its zone")
            << QStringList{"journal", "--since", "2026-12-18T10:00:00Z"} << 1;
        QTest::newRow("port by COM name") << QStringList{"journal", "--port", "COM1"} << 2;
        QTest::newRow("port by device") << QStringList{"journal", "--port", "/dev/ttyUSB0"} << 1;
        QTest::newRow("port by device name") << QStringList{"journal", "--port", "ttyUSB0"} << 1;
        QTest::newRow("port as recorded")
            << QStringList{"journal", "--port", "COM3 (/dev/ttyUSB0)"} << 1;
        // Repeated --port options widen the selection: two COM1 records and one COM3 record make
        // 3.
        QTest::newRow("either port")
            << QStringList{"journal", "--port", "COM1", "--port", "COM3"} << 3;
        QTest::newRow("another port") << QStringList{"journal", "--port", "COM2"} << 0;
        QTest::newRow("COM1 is not COM12") << QStringList{"journal", "--port", "COM12"} << 0;
    }
    void filters() {
        QFETCH(QStringList, args);
        QFETCH(int, records);
        JournalWriter writer(Folder());
        // Only time and port differ between the records, the two things the filters look at; the
        // other values are fillers.
        const auto at = [](const char* time, const char* port) {
            JournalRecord r;
            r.time = QDateTime::fromString(time, Qt::ISODate);
            r.port = port;
            r.reg = 0;
            r.after = 1;
            r.source = "test";
            return r;
        };
        QVERIFY(writer.Append(at("2026-12-17T09:00:00Z", "COM1 (Simulated HVD731)")));
        QVERIFY(writer.Append(at("2026-12-18T09:00:00Z", "COM3 (/dev/ttyUSB0)")));
        QVERIFY(writer.Append(at("2026-12-18T11:00:00Z", "COM1 (Simulated HVD731)")));
        const Run run = Cli(args);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.Lines().size(), records);
        // The same filter must select the same number of records in both output forms.
        QCOMPARE(Cli(args + QStringList{"--json"}).Json()["records"].toArray().size(), records);
    }

    void badArgumentsExitTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("not a time") << QStringList{"journal", "--since", "yesterday"};
        QTest::newRow("since without a time") << QStringList{"journal", "--since"};
        QTest::newRow("an unknown option") << QStringList{"journal", "--until", "2026-12-18"};
        QTest::newRow("an argument") << QStringList{"journal", "all"};
    }
    void badArgumentsExitTwo() {
        QFETCH(QStringList, args);
        const Run run = Cli(args);
        QCOMPARE(run.code, 2);
        QVERIFY(!run.err.isEmpty());
        QCOMPARE(run.out, QString());
    }

    void damagedLinesAreSkippedAndCounted() {
        // QFile::open does not create missing parent folders, and no command has run yet to make
        // this one.
        QDir().mkpath(Folder());
        QFile file(Folder() + "/journal.jsonl");
        QVERIFY(file.open(QIODevice::WriteOnly));
        JournalRecord r;
        r.time = QDateTime::currentDateTimeUtc();
        r.port = "COM1";
        r.source = "test";
        // A cut-off line between two whole ones, so the test also shows that reading goes on after
        // the damage. FormatJournalLine ends its line itself; nothing is added between the pieces
        // here.
        file.write(FormatJournalLine(r) + "{\"time\":\n" + FormatJournalLine(r));
        file.close();
        const Run run = Cli({"journal"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.Lines().size(), 2);
        QVERIFY2(run.err.contains("1 damaged line"), qPrintable(run.err));
    }

    void noJournalKeepsTheRunOut() {
        QCOMPARE(Cli({"--no-journal", "write", "0", "700"}).code, 0);
        // The drive did take the value, so the empty journal below comes from the option and not
        // from a write that never happened.
        QCOMPARE(fixture->drive().State().regs[Reg::CurrentKp], uint16_t(700));
        QCOMPARE(ReadJournal(Folder()).records.size(), size_t(0));
    }

    // Said once on standard error; the command goes on and its result stands.
    void journalThatCannotBeWrittenIsSaidAndWorkGoesOn() {
        // A plain file stands where the state folder should be, so no subfolder can be created
        // under it, whatever rights the user running the test has.
        QFile blocker(state->filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_STATE_HOME", blocker.fileName().toUtf8());
        const Run run = Cli({"write", "0", "700"});
        QCOMPARE(run.code, 0);
        QCOMPARE(fixture->drive().State().regs[Reg::CurrentKp], uint16_t(700));
        QCOMPARE(run.err.count("Journal off: "), 1);
        // The whole of standard output is compared, so the journal message must not leak into it.
        // 700 is 2 * 256 + 11 * 16 + 12, hence 0x02BC.
        QCOMPARE(run.out, QString("0 = 700 (0x02BC)\n"));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included below for its
// meta-object code to be compiled.
QTEST_MAIN(JournalCommandTest)
#include "journal_command_test.moc"
