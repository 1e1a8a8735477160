// The change journal in the windows: a record for every parameter write, store and clear, named by
// where it came from, with the value before where the program knew it; Analysis > Changes... and
// its Undo on the wire; and a journal that cannot be written, which says so and stops nothing.
#include "shell/changes_window.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "config/file_commands.h"
#include "config/parameter_set.h"
#include "current_loop/current_loop_window.h"
#include "link/port_opening.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/dialogs.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/tune_dialog.h"
#include "tests/support/connected_session.h"
#include "tests/support/window_actions.h"

namespace {
// Hands out a reference into the list that Actions() returns, so that list has to outlive the
// call. An unknown name ends the whole program through qFatal, so a mistyped name in a data row
// can't pass as a test that did nothing.
const Action& ActionNamed(const QString& name) {
    for (const Action& a : Actions())
        if (name == a.name) return a;
    qFatal("no action %s", qPrintable(name));
}

// A record as "kind reg" with "?" for a value before the program did not know, and "failed".
QString Brief(const JournalRecord& r) {
    // A record without a register shows "-". A failed write to register 1 whose old value was
    // unknown reads "write 1? failed". The "?" is kept for plain writes: a store, clear or undo
    // without a value before gets no mark.
    QString text = JournalKindName(r.kind) + " " + (r.reg ? QString::number(*r.reg) : "-");
    if (r.kind == JournalKind::Write && !r.before) text += "?";
    if (!r.ok) text += " failed";
    return text;
}

// Tests note the journal's size before an action and pass it as `from`, so the text covers just
// what the action added. With 5 records and `from` 3 it names the last two; with `from` equal to
// the size it is empty.
QString Briefs(const std::vector<JournalRecord>& records, size_t from = 0) {
    QStringList parts;
    for (size_t i = from; i < records.size(); ++i) parts << Brief(records[i]);
    return parts.join(", ");
}

// The 14 writes of a parameter file in its order: register 0 is known from the connect's
// presence test, the others were neither read nor written before.
QString FileWrites() {
    QStringList parts;
    // The expected text is built from the program's own register order, so it checks that each
    // register is recorded in that order, not that the order itself is right.
    for (int reg : kParameterRegisterOrder)
        parts << QString("write %1%2").arg(reg).arg(reg ? "?" : "");
    return parts.join(", ");
}

// Selecting the old text first makes the typed keys replace it; without that, "180" would be added
// to what the box already shows. Return then commits the value as a user would.
void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Builds a record by hand for the undo rules. The defaults give a successful plain write on the
// simulated drive's port, so a row spells out just what makes it differ. Source and label stay at
// their defaults.
JournalRecord WriteRecord(int reg, std::optional<double> before, double after, bool ok = true,
                          const QString& port = "COM1 (Simulated HVD731)",
                          JournalKind kind = JournalKind::Write) {
    JournalRecord r;
    r.port = port;
    r.kind = kind;
    r.reg = reg;
    r.before = before;
    r.after = after;
    r.ok = ok;
    return r;
}
}  // namespace

// Lets a data table column carry an UndoOffer. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(UndoOffer)

class ChangesWindowTest : public QObject {
    Q_OBJECT
    ConnectedSession session;
    // Replaced by init(), so each test and each data row starts with an empty folder. The old one
    // is deleted at that moment or with the test object, not in cleanup().
    std::unique_ptr<QTemporaryDir> dir;

    MDIForm1& Main() { return *session.main; }
    // This is the live list of the current main window. It grows with each write, and a new
    // session brings another list, so the tests keep an index or a size across actions rather than
    // a reference to a record.
    const std::vector<JournalRecord>& Records() { return Main().Journal().ThisRun(); }
    // Plays a named action from start to end. Whatever the setup writes is journalled as well, so
    // a test that compares an exact list of records runs the two steps itself and notes the size
    // between them.
    void Run(const QString& name) {
        const Action& a = ActionNamed(name);
        Scene scene{*session.fixture, Main(), *dir};
        a.setup(scene);
        a.act(scene);
        StopRunningWindows();
    }
    ChangesWindow* OpenChanges() {
        Main().mnuChanges->trigger();
        return Main().Changes();
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        session.Begin();
    }
    // Running windows are stopped while the session still exists. The default parameter file and
    // the user settings outlive a session, so they are removed last, once nothing of it is left;
    // otherwise one test's leftovers could change the next one's start.
    void cleanup() {
        StopRunningWindows();
        session.End();
        QFile::remove(DefaultParameterFilePath());
        QSettings(QSettings::UserScope, "Vantorix", "Servolyn").clear();
    }

    // Each row gives an action, the source its records must carry and their short form. A write
    // without "?" means that the link already knew the register's value when the action ran, so
    // these rows check that as well as the register numbers.
    void recordsNameTheirSource_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("source");  // "{dir}" stands for the test's folder
        QTest::addColumn<QString>("records");
        QTest::newRow("current loop Enter") << "current_loop_enter_kp"
                                            << "current loop window"
                                            << "write 0";
        QTest::newRow("current loop Start") << "current_loop_start"
                                            << "current loop window"
                                            << "write 0, write 1";
        QTest::newRow("position loop Enter") << "position_loop_enter_kp"
                                             << "position loop window"
                                             << "write 6";
        QTest::newRow("position loop option") << "position_loop_option"
                                              << "position loop window"
                                              << "write 255";
        QTest::newRow("error history clear") << "error_tracing_clear_history"
                                             << "error tracing window"
                                             << "clear 16";
        QTest::newRow("File > Open") << "file_open"
                                     << "File > Open {dir}/given.tpf" << FileWrites();
        QTest::newRow("Download to Drive") << "file_download"
                                           << "Drive > Download to Drive"
                                           << "store 12";
        // A reset sends the same writes as opening a parameter file and then one store command,
        // all under the reset's own source.
        QTest::newRow("Reset") << "file_reset"
                               << "Drive > Reset Drvie" << FileWrites() + ", store 12";
    }
    void recordsNameTheirSource() {
        QFETCH(QString, action);
        QFETCH(QString, source);
        QFETCH(QString, records);
        const Action& a = ActionNamed(action);
        Scene scene{*session.fixture, Main(), *dir};
        a.setup(scene);
        // Noted after the setup, so that records made while the scene was prepared are not
        // compared.
        const size_t before = Records().size();
        a.act(scene);
        StopRunningWindows();
        QCOMPARE(Briefs(Records(), before), records);
        // The row can't know the folder, which is made anew for each row, so the placeholder is
        // filled in here, with the separators the journal's source text uses.
        source.replace("{dir}", QDir::toNativeSeparators(dir->path()));
        for (size_t i = before; i < Records().size(); ++i) {
            QCOMPARE(Records()[i].source, source);
            QCOMPARE(Records()[i].port, QString("COM1 (Simulated HVD731)"));
            QVERIFY(!Records()[i].label.isEmpty());
        }
        // Each record is a line of the journal file too.
        const JournalListing file = ReadJournal(Main().Journal().Folder());
        // The file may already hold records from earlier sessions, so it has at least as many as
        // this run. The newest one is compared whole, which shows that a record survives being
        // written and read back.
        QVERIFY(file.records.size() >= Records().size());
        QCOMPARE(file.records.back(), Records().back());
    }

    // The Tune dialog's step tests write the gains for the tuner; Apply then sends them as
    // typing them and pressing Enter does, for the window.
    void tuneWritesAreTheTuners() {
        Main().I_test->trigger();
        CurrentLoopWindow()->Text1[2]->setText("2");
        Main().analysis->mnuTune->trigger();
        TuneDialog* dialog = Main().analysis->Tune();
        QVERIFY(dialog && dialog->start->isEnabled());
        const size_t before = Records().size();
        dialog->start->click();
        // The records are counted straight after the click, without waiting, so the tuner's step
        // tests have to finish inside it. Four records are at least two rounds of writing both
        // gains.
        QVERIFY(Records().size() >= before + 4);
        QStringList sources;
        for (size_t i = before; i < Records().size(); ++i) sources << Records()[i].source;
        // With duplicates removed, a single entry proves that each record since the mark came from
        // the tuner; one write made in the window's name would leave two.
        sources.removeDuplicates();
        QCOMPARE(sources, QStringList{"tuner"});
        // A second mark separates Apply's two writes from those of the step tests, which go to the
        // same registers.
        const size_t applied = Records().size();
        QVERIFY(dialog->apply->isEnabled());
        dialog->apply->click();
        QCOMPARE(Briefs(Records(), applied), QString("write 0, write 1"));
        QCOMPARE(Records().back().source, QString("current loop window"));
    }

    // The short forms are those of the successful actions with "failed" added: a write that got no
    // answer still keeps the value known before it.
    void failedWritesAreRecordedAsFailed_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("records");
        QTest::newRow("window write") << "current_loop_enter_kp"
                                      << "write 0 failed";
        QTest::newRow("error history clear") << "error_tracing_clear_current"
                                             << "clear 16 failed";
        QTest::newRow("store command") << "file_download"
                                       << "store 12 failed";
    }
    void failedWritesAreRecordedAsFailed() {
        QFETCH(QString, action);
        QFETCH(QString, records);
        const Action& a = ActionNamed(action);
        Scene scene{*session.fixture, Main(), *dir};
        a.setup(scene);
        const size_t before = Records().size();
        // Queued after the setup, which may need the drive's answers. The count is far above what
        // one action needs, so that none of its requests is answered.
        session.fixture->QueueNoReplies(5000);
        a.act(scene);
        StopRunningWindows();
        QCOMPARE(Briefs(Records(), before), records);
    }

    // Known after a read or a write of this port session, unknown before either and after the
    // port opened again.
    void valueBeforeIsWhatTheLinkKnew() {
        // This reaches straight into the simulated drive's registers. Changing a value here sends
        // nothing over the link, so the program can't notice it.
        auto& regs = session.fixture->drive().State().regs;
        Run("file_open");
        // Remembers the Ki that File > Open has just sent. The value is read back by the window
        // below and is the one expected as the value before.
        const float fileKi = Parameters().WorkingSet[1];
        QVERIFY(!Records().back().before);  // register 255: File > Open reads nothing first

        // The window reads Ki; the drive then holds another value behind the program's back, and
        // the record's value before is the one read.
        Main().I_test->trigger();
        // Makes the drive and the program disagree. Had the journal asked the drive at the time of
        // the write, the value before would be 321 and not the file's Ki.
        regs[Reg::CurrentKi] = 321;
        Type(CurrentLoopWindow()->Text1[1], "180");
        QCOMPARE(Brief(Records().back()), QString("write 1"));
        QCOMPARE(Records().back().before, std::optional<double>(fileKi));
        QCOMPARE(Records().back().after, std::optional<double>(180));
        // Written earlier in the session: known without a read.
        Type(CurrentLoopWindow()->Text1[1], "190");
        QCOMPARE(Records().back().before, std::optional<double>(180));
        CloseByUser(CurrentLoopWindow());
        ProcessDeferredDeletes();

        // The port opened again may lead to another drive: nothing is known but what the
        // presence test reads.
        ProgramLink().MSComm1.Close();
        QVERIFY(OpenLinkPort(ProgramLink(), 1, "38400,n,8,2", nullptr));
        Run("file_open");
        // Each match overwrites the last, so the loop ends with the newest write of register 1,
        // made by the second File > Open. An unknown value before becomes -1, which keeps it apart
        // from an empty `ki`, meaning that no record of the register was found.
        std::optional<double> ki;
        for (const JournalRecord& r : Records())
            if (r.reg == 1) ki = r.before.value_or(-1);
        QCOMPARE(ki, std::optional<double>(-1));
    }

    void undoWritesTheValueBeforeBackAndStoresNothing() {
        auto& regs = session.fixture->drive().State().regs;
        // Taken from the drive itself before the action, so the undo is checked against what the
        // register really held and not against what the journal says.
        const int oldKp = regs[Reg::CurrentKp];
        Run("current_loop_enter_kp");
        QCOMPARE(int(regs[Reg::CurrentKp]), 750);
        // An undo is refused while a tool window is open, as the next test shows, so the window
        // has to be closed and its deferred deletion carried out first.
        CloseByUser(CurrentLoopWindow());
        ProcessDeferredDeletes();

        ChangesWindow* changes = OpenChanges();
        QVERIFY(changes);
        QCOMPARE(changes->table->rowCount(), int(Records().size()));
        changes->table->selectRow(0);  // newest first
        QCOMPARE(changes->table->item(0, 7)->text(), QString("current loop window"));
        QVERIFY(changes->undo->isEnabled());
        session.fixture->ClearLog();
        changes->undo->click();
        // The log was cleared just before the click, so this single request is all the undo sent.
        // A store command after it would show up as a second one.
        QCOMPARE(Describe(Requests(*session.fixture)), Describe({{6, Reg::CurrentKp, oldKp}}));
        QCOMPARE(int(regs[Reg::CurrentKp]), oldKp);
        const JournalRecord& undo = Records().back();
        QCOMPARE(undo.kind, JournalKind::Undo);
        QCOMPARE(undo.source, QString("undo"));
        QCOMPARE(undo.before, std::optional<double>(750));
        QCOMPARE(undo.after, std::optional<double>(oldKp));
        // The window follows the journal: the undo stands on top, the write it undid is no
        // longer the register's newest.
        QCOMPARE(changes->table->rowCount(), int(Records().size()));
        QCOMPARE(changes->table->item(0, 2)->text(), QString("undo"));
        // The undo has pushed the original write down to row 1. Undoing that one again is not
        // offered, because the register has a newer record.
        changes->table->selectRow(1);
        QVERIFY(!changes->undo->isEnabled());
        QCOMPARE(session.fixture->messages().size(), size_t(0));
    }

    // There are two kinds of refusal. With a tool window open the button can be clicked, but a
    // message appears and nothing is sent; with the port closed the button itself is disabled.
    void undoIsRefusedAsTheDriveCommandsAre() {
        Run("current_loop_enter_kp");  // the window stays open
        ChangesWindow* changes = OpenChanges();
        changes->table->selectRow(0);
        session.fixture->ClearLog();
        changes->undo->click();
        QCOMPARE(session.fixture->CountMessages(kCloseWindowsFirst), 1);
        QCOMPARE(Describe(Requests(*session.fixture)), QString());

        CloseByUser(CurrentLoopWindow());
        ProcessDeferredDeletes();
        changes->table->selectRow(0);
        QVERIFY(changes->undo->isEnabled());
        session.fixture->ClearLog();
        ProgramLink().MSComm1.Close();
        // Closing the port directly does not go through the dialog, so the test has to switch the
        // drive commands off itself.
        EnableDriveCommands(kFalse);  // as the connect dialog does when it closes the port
        changes->table->selectRow(0);
        QVERIFY(!changes->undo->isEnabled());
        // Qt ignores click() on a disabled button, so this shows that no request gets out that way
        // either.
        changes->undo->click();
        QCOMPARE(session.fixture->requests().size(), size_t(0));
    }

    // Records are listed oldest first and `index` picks the one to undo. The rows cover the offer
    // itself and each reason for withholding it that is named here, without a window or a drive.
    void undoIsOfferedOnlyOnARegistersNewestKnownWrite_data() {
        QTest::addColumn<std::vector<JournalRecord>>("records");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("openPort");
        QTest::addColumn<UndoOffer>("offer");
        const QString port = "COM1 (Simulated HVD731)";
        const auto w = [](int reg, std::optional<double> before, double after) {
            return WriteRecord(reg, before, after);
        };
        QTest::newRow("newest known write")
            << std::vector{w(0, 600, 700)} << 0 << port << UndoOffer::Offered;
        QTest::newRow("another register after it")
            << std::vector{w(0, 600, 700), w(1, 200, 210)} << 0 << port << UndoOffer::Offered;
        QTest::newRow("a store after it")
            << std::vector{w(0, 600, 700), WriteRecord(12, {}, 1, true, port, JournalKind::Store)}
            << 0 << port << UndoOffer::Offered;
        // Undoing the first write would put 600 over the 710 written later and so discard a change
        // the user did not select.
        QTest::newRow("a later write of the register")
            << std::vector{w(0, 600, 700), w(0, 700, 710)} << 0 << port << UndoOffer::NotNewest;
        QTest::newRow("a later undo of the register")
            << std::vector{w(0, 600, 700), WriteRecord(0, 700, 600, true, port, JournalKind::Undo)}
            << 0 << port << UndoOffer::NotNewest;
        // Here the undo is the register's newest record and its value before is known, so undoing
        // it would write 700 again.
        QTest::newRow("an undo can be undone")
            << std::vector{w(0, 600, 700), WriteRecord(0, 700, 600, true, port, JournalKind::Undo)}
            << 1 << port << UndoOffer::Offered;
        QTest::newRow("value before unknown")
            << std::vector{w(1, {}, 200)} << 0 << port << UndoOffer::BeforeUnknown;
        QTest::newRow("failed write")
            << std::vector{WriteRecord(0, 600, 700, false)} << 0 << port << UndoOffer::Failed;
        QTest::newRow("store command")
            << std::vector{WriteRecord(12, {}, 1, true, port, JournalKind::Store)} << 0 << port
            << UndoOffer::NotAWrite;
        QTest::newRow("error history clear")
            << std::vector{WriteRecord(16, {}, 1, true, port, JournalKind::Clear)} << 0 << port
            << UndoOffer::NotAWrite;
        // The register and values match the row that is offered; the port alone differs. The value
        // before belongs to the drive on that port and says nothing about another one.
        QTest::newRow("made on another port")
            << std::vector{w(0, 600, 700)} << 0 << "COM2 (/dev/ttyUSB0)" << UndoOffer::OtherPort;
        QTest::newRow("port closed")
            << std::vector{w(0, 600, 700)} << 0 << QString() << UndoOffer::PortClosed;
    }
    void undoIsOfferedOnlyOnARegistersNewestKnownWrite() {
        QFETCH(std::vector<JournalRecord>, records);
        QFETCH(int, index);
        QFETCH(QString, openPort);
        QFETCH(UndoOffer, offer);
        QCOMPARE(UndoOfferFor(records, size_t(index), openPort), offer);
    }

    void exportWritesTheRunsRecordsAsCsv() {
        Run("current_loop_enter_kp");
        ChangesWindow* changes = OpenChanges();
        const QString path = dir->filePath("changes.csv");
        // The answer has to be queued before the click, because the file dialog is asked for a
        // name while the click is being handled.
        Recorder().fileAnswers.push_back(path);
        changes->exportCsv->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is compared byte for byte with the text made from the run's records, so a
        // changed line ending or a missing record would fail here.
        QCOMPARE(file.readAll(), JournalCsv(Records()));
        QCOMPARE(Main().StatusPanels[4]->text(), QString("Wrote changes.csv"));
        for (QWidget* w : changes->findChildren<QWidget*>())
            if (w->isVisibleTo(changes) && !qobject_cast<QLabel*>(w) &&
                (qobject_cast<QPushButton*>(w) || qobject_cast<QTableWidget*>(w)))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }

    // A journal that cannot be written says so in status panel 4 and nowhere else; the writes go
    // on, and the Changes window still lists them.
    void journalThatCannotBeWrittenIsSaidAndWorkGoesOn() {
        // The first session is ended because the new state folder has to be in place before the
        // main window that will use it is made.
        session.End();
        // An ordinary file stands where a folder is needed. Creating a folder below it fails
        // whatever rights the user running the test has, which removing write permission would not
        // ensure.
        QFile blocker(dir->filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        // A failed check returns from the test at once, so the old value is put back by a guard
        // and not by a last line that might be skipped.
        const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", saved); });
        qputenv("XDG_STATE_HOME", blocker.fileName().toUtf8());
        session.Begin();

        Run("current_loop_enter_kp");
        QCOMPARE(int(session.fixture->drive().State().regs[Reg::CurrentKp]), 750);
        // The text after the prefix gives the reason, which can differ between systems, so just
        // the start is compared.
        QVERIFY2(Main().StatusPanels[4]->text().startsWith("Journal off: "),
                 qPrintable(Main().StatusPanels[4]->text()));
        QCOMPARE(session.fixture->messages().size(), size_t(0));
        QCOMPARE(Brief(Records().back()), QString("write 0"));
        // For the rest of the run, beside what an export says.
        Run("current_loop_enter_ki");
        QCOMPARE(Brief(Records().back()), QString("write 1"));
        const QString off = Main().StatusPanels[4]->text();
        Recorder().fileAnswers.push_back(dir->filePath("changes.csv"));
        OpenChanges()->exportCsv->click();
        // The export's message is added after the journal's and does not replace it, so the user
        // still sees that nothing is being kept.
        QCOMPARE(Main().StatusPanels[4]->text(), off + "; Wrote changes.csv");
        QCOMPARE(Main().Changes()->where->text(), off);
        QCOMPARE(session.fixture->messages().size(), size_t(0));
    }

    // Switched off by the setting: nothing reaches the file, nothing is said, the run's list stays.
    void settingSwitchesTheJournalOff() {
        // The file can hold records from before this test, so its size now is the baseline; an
        // unchanged count means the write below did not reach it.
        const size_t inFile = ReadJournal(Main().Journal().Folder()).records.size();
        Main().mnuKeepJournal->setChecked(false);
        Run("current_loop_enter_kp");
        QCOMPARE(ReadJournal(Main().Journal().Folder()).records.size(), inFile);
        QCOMPARE(Main().StatusPanels[4]->text(), QString());
        QCOMPARE(Brief(Main().JournalThisRun().back()), QString("write 0"));
        // Kept across program runs.
        session.End();
        // The drive is made first because the new main window connects to it. This stands for a
        // second start of the program with the settings of the first.
        session.fixture = std::make_unique<TestDrive>();
        session.main.reset(ConnectedMainWindow(*session.fixture));
        QVERIFY(!Main().mnuKeepJournal->isChecked());
        QVERIFY(Main().Journal().IsOff());
    }

    // servolyn --no-journal: off for the run whatever the setting says, and said where the
    // journal is kept; checking Keep Change Journal turns it back on for the rest of the run.
    void noJournalOptionSwitchesTheRunOff() {
        const size_t inFile = ReadJournal(Main().Journal().Folder()).records.size();
        // Called before the next main window is made, since that is the one whose journal has to
        // start switched off.
        SwitchOffJournalForThisRun();
        session.End();
        session.fixture = std::make_unique<TestDrive>();
        session.main.reset(ConnectedMainWindow(*session.fixture));
        QVERIFY(Main().Journal().IsOff());
        QVERIFY(!Main().mnuKeepJournal->isChecked());
        Run("current_loop_enter_kp");
        QCOMPARE(ReadJournal(Main().Journal().Folder()).records.size(), inFile);
        QCOMPARE(OpenChanges()->where->text(),
                 QString("Journal off: switched off by --no-journal"));
        Main().mnuKeepJournal->setChecked(true);
        QVERIFY(!Main().Journal().IsOff());
        Run("current_loop_enter_kp");
        // One more than at the start, not two: the write made while the journal was off is not
        // added to the file afterwards.
        QCOMPARE(ReadJournal(Main().Journal().Folder()).records.size(), inFile + 1);
    }
};

// Supplies a main() with the QApplication that widgets need. Qt Test runs each private slot
// between init() and cleanup(), once per row where a slot of the same name ending in _data gives a
// table.
QTEST_MAIN(ChangesWindowTest)
#include "changes_window_test.moc"
