// The runs the windows keep and the Runs window on the simulated drive: step tests kept with the
// gains the drive ran them with (an Enter during Start's waits included), tuner tests, the
// position loop's first capture of a run and the one shown at Stop, the scope's capture at Stop
// and Keep Capture once a capture; the table sorted, pinned and pruned; Apply Settings against
// typing the gains on the wire; runs files saved, opened again, and refused whole.
#include "shell/runs_window.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <set>

#include "analysis/kept_runs.h"
#include "analysis/runs_file.h"
#include "current_loop/current_loop_math.h"
#include "current_loop/current_loop_window.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/position_parameters.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "shell/tune_dialog.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"
#include "tests/support/trace_csv_reader.h"

namespace {
Wire Write(int reg, int value) { return {6, reg, value}; }

// The requests on the wire and the waits between them, as the golden logs take them.
class WireLog {
  public:
    explicit WireLog(TestDrive& fixture) : fixture_(fixture), seen_(fixture.requests().size()) {
        ObservePauses([this](int32_t ms) {
            Take();
            lines_ << QStringLiteral("wait %1").arg(ms);
        });
    }
    ~WireLog() { ObservePauses(nullptr); }
    QString Finish() {
        Take();
        ObservePauses(nullptr);
        return lines_.join('\n');
    }

  private:
    void Take() {
        const auto& requests = fixture_.requests();
        for (; seen_ < requests.size(); ++seen_) lines_ << "> " + Hex(requests[seen_].frame);
    }
    TestDrive& fixture_;
    size_t seen_;
    QStringList lines_;
};

// The value last written to `reg` among `wire` before the request `end`, or -1.
int LastWriteBefore(const std::vector<Wire>& wire, size_t end, int reg) {
    for (size_t i = std::min(end, wire.size()); i-- > 0;)
        if (wire[i].function == 6 && wire[i].reg == reg) return wire[i].value;
    return -1;
}

double SettingOf(const Run& run, const QString& name) {
    const RunSetting* s = run.Setting(name);
    return s ? s->value : std::nan("");
}

const std::vector<Run>& Runs(RunWindow window) { return KeptRuns(window).Runs(); }

// Two traces alike in every sample of every channel.
bool SameSamples(const TraceRecord& a, const TraceRecord& b) {
    if (a.channels.size() != b.channels.size()) return false;
    for (size_t c = 0; c < a.channels.size(); ++c)
        if (a.channels[c].values != b.channels[c].values) return false;
    return true;
}
}  // namespace

class RunsWindowTest : public QObject {
    Q_OBJECT

  private:
    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;
    QTemporaryDir dir;

    AnalysisMenu& Menu() { return *main->analysis; }
    RunsWindow* OpenRuns() {
        Menu().mnuRuns->trigger();
        return Menu().Runs();
    }
    void Activate(QWidget* form) {
        main->ClientArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    }

    Form1* CurrentLoop() {
        if (!CurrentLoopWindow()) main->I_test->trigger();
        return CurrentLoopWindow();
    }
    // A step test with the gains and amplitude typed into the boxes, Start clicked.
    Form1* StepTest(const QString& kp, const QString& ki, const QString& amps = "1") {
        Form1* form = CurrentLoop();
        form->Text1[0]->setText(kp);
        form->Text1[1]->setText(ki);
        form->Text1[2]->setText(amps);
        form->Command1->click();
        return form;
    }
    void TypeAndEnter(QLineEdit* box, const QString& text) {
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    Form3* PositionLoop() {
        if (!PositionLoopWindow()) main->P_test->trigger();
        return PositionLoopWindow();
    }
    // One capture of a running pulser, as its timer takes it a motion cycle later.
    void PulserTick(Form3* form) {
        AdvanceVirtualClock(10'000'000);
        form->DataSource_Timer();
    }

    Form5* ScopeCapturing() {
        main->Scope->trigger();
        Form5* form = ScopeWindow();
        form->Command1->click();  // Start
        return form;
    }

    QString Path(const QString& name) { return dir.filePath(name); }
    void AnswerFile(const QString& path) { Recorder().fileAnswers.push_back(path); }

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }
    void init() { session.Begin(); }
    void cleanup() { session.End(); }

    // Whatever the user enters while Start waits, the run holds the gains the drive had when the
    // step was commanded (the last written before the command) and the amplitude Start sent.
    void stepTestKeepsTheGainsItRanWith_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("afterRequests");  // of the step test's: 1 Kp, 2 Ki, 3 step, 4 start
        QTest::newRow("no entry") << -1 << QString() << 0;
        QTest::newRow("Kp while its write is answered") << 0 << "900" << 1;
        QTest::newRow("Ki while the step amplitude goes") << 1 << "77" << 3;
        QTest::newRow("Kp after the step command") << 0 << "900" << 4;
        QTest::newRow("Ki after the step command") << 1 << "77" << 4;
        QTest::newRow("step after the step command") << 2 << "2.5" << 4;
    }
    void stepTestKeepsTheGainsItRanWith() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(int, afterRequests);
        Form1* form = CurrentLoop();
        const size_t start = fixture->requests().size();
        if (box >= 0)
            DoWhen([&] { return fixture->requests().size() >= start + size_t(afterRequests); },
                   [&] { TypeAndEnter(form->Text1[size_t(box)], typed); });
        StepTest("600", "200", "1.5");
        // The Enter's own write may come after the step: let it go out.
        QTRY_VERIFY(ProgramLink().LinkIdle == kTrue && !form->Busy());

        QCOMPARE(Runs(RunWindow::CurrentLoop).size(), size_t(1));
        const Run& run = Runs(RunWindow::CurrentLoop).front();
        const std::vector<Wire> wire = Requests(*fixture, start);
        const auto command = std::find(wire.begin(), wire.end(), Write(Reg::CurrentStepTest, 1));
        QVERIFY(command != wire.end());
        const size_t at = size_t(command - wire.begin());
        QCOMPARE(SettingOf(run, "Kp"), double(LastWriteBefore(wire, at, Reg::CurrentKp)));
        QCOMPARE(SettingOf(run, "Ki"), double(LastWriteBefore(wire, at, Reg::CurrentKi)));
        QCOMPARE(SettingOf(run, "step") * 1024,
                 double(LastWriteBefore(wire, at, Reg::CurrentStepAmplitude)));
        QCOMPARE(run.Setting("step")->unit, QString("A"));
        // The entry was not lost: it reached the drive after all.
        if (box == 0) QCOMPARE(LastWriteBefore(wire, wire.size(), Reg::CurrentKp), 900);
        if (box == 1) QCOMPARE(LastWriteBefore(wire, wire.size(), Reg::CurrentKi), 77);
        // The run's trace is the window's, measured as the Metrics window measures it.
        QVERIFY(SameSamples(run.trace, *form->LastTrace()));
        QCOMPARE(run.Port(), ProgramLink().MSComm1.DeviceName());
        QVERIFY(run.Figure("settling 5 %") && run.Figure("overshoot")->value);
    }

    // Start writes a Ki of 0 as 0 (a P-only test), and the run says so.
    void stepTestWithKiZero() {
        StepTest("600", "0");
        QCOMPARE(SettingOf(Runs(RunWindow::CurrentLoop).back(), "Ki"), 0.0);
        QCOMPARE(Count(*fixture, Write(Reg::CurrentKi, 0)), 1);
    }

    // Each step test of the tuner is a run with the gains it asked for and the tune's amplitude.
    void tunerTestsAreKept() {
        CurrentLoop()->Text1[2]->setText("2");
        Menu().mnuTune->trigger();
        TuneDialog* dialog = Menu().Tune();
        QVERIFY(dialog && dialog->start->isEnabled());
        dialog->start->click();
        QTRY_VERIFY(!dialog->Running());
        // The dialog's list names each step's gains.
        const QRegularExpression gains("Kp (\\d+), Ki (\\d+)");
        const std::vector<Run>& runs = Runs(RunWindow::CurrentLoop);
        QVERIFY(dialog->steps->count() >= 3);
        QCOMPARE(int(runs.size()), dialog->steps->count());
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto step = gains.match(dialog->steps->item(int(i))->text());
            QVERIFY(step.hasMatch());
            QCOMPARE(SettingOf(runs[i], "Kp"), step.captured(1).toDouble());
            QCOMPARE(SettingOf(runs[i], "Ki"), step.captured(2).toDouble());
            QCOMPARE(SettingOf(runs[i], "step"), 2.0);
        }
    }

    // The pulser's repeat captures are not kept on their own: the first of each Start and the one
    // shown at Stop are, each once, and Keep Capture takes one between them.
    void pulserKeepsTheFirstCaptureAndTheOneAtStop() {
        Form3* form = PositionLoop();
        TypeAndEnter(form->Text1[0], "700");
        TypeAndEnter(form->Text1[2], "30");
        form->Command1[0]->click();  // Start
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(1));
        QVERIFY(SameSamples(Runs(RunWindow::PositionLoop).back().trace, *form->LastTrace()));
        QVERIFY(!Menu().mnuKeepCapture->isEnabled());  // kept already

        PulserTick(form);
        PulserTick(form);
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(1));
        QVERIFY(Menu().mnuKeepCapture->isEnabled());
        Menu().mnuKeepCapture->trigger();
        Menu().mnuKeepCapture->trigger();  // once a capture
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(2));
        QVERIFY(!Menu().mnuKeepCapture->isEnabled());

        PulserTick(form);
        form->Command1[0]->click();  // Stop
        QCOMPARE(form->Command1[0]->text(), QString("Start"));
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(3));
        const Run& last = Runs(RunWindow::PositionLoop).back();
        QVERIFY(SameSamples(last.trace, *form->LastTrace()));
        QVERIFY(!SameSamples(last.trace, Runs(RunWindow::PositionLoop)[1].trace));
        // Told apart by the gains and the pulser's settings, and nothing else of the window.
        QStringList names;
        for (const RunSetting& s : last.settings) names << s.name;
        QCOMPARE(names, QStringList({"Kp", "Ki", "Kd", "Velocity (rpm)", "Acceleration",
                                     "Distance (ps)", "Interval (ms)", "Repeat Times"}));
        QCOMPARE(SettingOf(last, "Kp"), 700.0);
        QCOMPARE(SettingOf(last, "Kd"), 30.0);
        QCOMPARE(SettingOf(last, "Velocity (rpm)"), form->Text1[9]->text().toDouble());
        QVERIFY(last.Figure("peak following error"));

        // A Stop with the capture shown kept already keeps nothing more.
        form->Command1[0]->click();  // Start
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(4));
        form->Command1[0]->click();  // Stop
        QCOMPARE(Runs(RunWindow::PositionLoop).size(), size_t(4));
    }

    void scopeKeepsTheCaptureShownAtStop() {
        Form5* form = ScopeCapturing();
        form->Timer1Tick();
        form->Timer1Tick();
        QCOMPARE(Runs(RunWindow::Scope).size(), size_t(0));
        QVERIFY(Menu().mnuKeepCapture->isEnabled());
        // A Stop during a capture keeps the capture shown once it has ended.
        DoWhen(
            [&] {
                return !fixture->requests().empty() &&
                       fixture->requests().back().reg == Reg::TraceStatus;
            },
            [&] { form->Command1->click(); });
        form->Timer1Tick();
        QCOMPARE(form->Command1->text(), QString("Start"));
        QCOMPARE(Runs(RunWindow::Scope).size(), size_t(1));
        QVERIFY(SameSamples(Runs(RunWindow::Scope).front().trace, *form->LastTrace()));
        QVERIFY(!Menu().mnuKeepCapture->isEnabled());
        Menu().mnuKeepCapture->trigger();
        QCOMPARE(Runs(RunWindow::Scope).size(), size_t(1));
        // Keep Capture is for captures: never offered for the current loop's step tests.
        StepTest("600", "200");
        QVERIFY(!Menu().mnuKeepCapture->isEnabled());
    }

    // Ten step tests with different gains, sorted by settling time, fastest first; a run that
    // never settles goes last either way.
    void tableSortsBySettling() {
        for (const char* kp : {"100", "200", "400", "600", "900", "1500", "2500", "4000"})
            StepTest(kp, "200");
        RunsWindow* runs = OpenRuns();
        QCOMPARE(runs->Shown(), RunWindow::CurrentLoop);
        QCOMPARE(runs->table->rowCount(), 8);
        const auto columns = runs->Columns();
        const auto settling = std::find_if(columns.begin(), columns.end(), [](const RunColumn& c) {
            return c.kind == RunColumn::Kind::Figure && c.name == "settling 5 %";
        });
        QVERIFY(settling != columns.end());
        const int index = int(settling - columns.begin());
        // Only Kp differs: Ki and the step are not columns.
        QStringList headers;
        for (int c = 0; c < runs->table->columnCount(); ++c)
            headers << runs->table->horizontalHeaderItem(c)->text();
        QVERIFY2(headers.contains("Kp") && !headers.contains("Ki") && !headers.contains("step (A)"),
                 qPrintable(headers.join(" | ")));

        const auto settle = [](int number) -> std::optional<double> {
            return KeptRuns(RunWindow::CurrentLoop).Find(number)->Figure("settling 5 %")->value;
        };
        std::set<double> distinct;
        for (const Run& run : Runs(RunWindow::CurrentLoop))
            if (run.Figure("settling 5 %")->value)
                distinct.insert(*run.Figure("settling 5 %")->value);
        QVERIFY2(distinct.size() >= 3, "the gains should settle at different times");

        for (const bool descending : {false, true}) {
            // The header's clicks: ascending first, then reversed.
            const QHeaderView* header = runs->table->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(index) + 5, 5));
            const std::vector<int> order = runs->RowNumbers();
            QCOMPARE(order.size(), size_t(8));
            for (size_t i = 1; i < order.size(); ++i) {
                const auto a = settle(order[i - 1]), b = settle(order[i]);
                QVERIFY2(!a || !b || (descending ? *a >= *b : *a <= *b),
                         qPrintable(QString("row %1").arg(i)));
                QVERIFY2(a || !b, "a run that never settles goes last");
            }
            // The cells show the figure of the row's run.
            for (int row = 0; row < runs->table->rowCount(); ++row) {
                const auto value = settle(order[size_t(row)]);
                QCOMPARE(runs->table->item(row, index)->text(),
                         value ? ShortestText(*value) : QString());
            }
        }
    }

    void pinAndDeleteFromTheContextMenu() {
        for (const char* kp : {"300", "600", "900", "1200"}) StepTest(kp, "200");
        RunsWindow* runs = OpenRuns();
        runs->Select({2, 3});
        QCOMPARE(runs->Overlays().size(), size_t(2));
        QVERIFY2(runs->Overlays()[0].name.startsWith("run 2: Kp 600, Ki 200"),
                 qPrintable(runs->Overlays()[0].name));
        QCOMPARE(runs->pinAction->text(), QString("Pin"));
        runs->pinAction->trigger();
        QVERIFY(KeptRuns(RunWindow::CurrentLoop).Find(2)->pinned);
        QVERIFY(KeptRuns(RunWindow::CurrentLoop).Find(3)->pinned);
        QVERIFY(runs->table->item(1, 0)->text().endsWith("(pinned)"));
        // The selection and the overlays outlive the table's rebuilding.
        QCOMPARE(runs->Selected(), std::vector<int>({2, 3}));
        QCOMPARE(runs->Overlays().size(), size_t(2));
        QCOMPARE(runs->pinAction->text(), QString("Unpin"));

        runs->Select({3, 4});
        runs->deleteAction->trigger();
        QCOMPARE(runs->RowNumbers(), std::vector<int>({1, 2}));
        QVERIFY(!KeptRuns(RunWindow::CurrentLoop).Find(3));
        QVERIFY(runs->Selected().empty());
        QVERIFY(runs->Overlays().empty());
        // A new run is numbered after the highest ever given.
        StepTest("700", "200");
        QCOMPARE(runs->RowNumbers(), std::vector<int>({1, 2, 5}));

        // With every selected run pinned, the item unpins them.
        runs->Select({2});
        QCOMPARE(runs->pinAction->text(), QString("Unpin"));
        runs->pinAction->trigger();
        QVERIFY(!KeptRuns(RunWindow::CurrentLoop).Find(2)->pinned);
        QVERIFY(!runs->table->item(1, 0)->text().contains("pinned"));
    }

    // Overlays go to the window whose runs are shown, and leave it when the selection, the window
    // or the Runs window goes.
    void overlaysFollowTheSelectionAndTheWindow() {
        StepTest("600", "200");
        StepTest("900", "200");
        Form1* current = CurrentLoopWindow();
        RunsWindow* runs = OpenRuns();
        runs->Select({1, 2});
        QCOMPARE(runs->Overlays().size(), size_t(2));
        QVERIFY(SameSamples(runs->Overlays()[1].trace, Runs(RunWindow::CurrentLoop)[1].trace));
        runs->Select({});
        QVERIFY(runs->Overlays().empty());
        runs->Select({2});

        main->Scope->trigger();  // the scope comes to the front: its runs, none selected
        QCOMPARE(runs->Shown(), RunWindow::Scope);
        QCOMPARE(runs->windowChoice->currentText(), QString("Scope"));
        QVERIFY(runs->Overlays().empty());
        QCOMPARE(runs->table->rowCount(), 0);
        ScopeWindow()->Command1->click();  // Stop the capture Start began
        Activate(current);
        QCOMPARE(runs->Shown(), RunWindow::CurrentLoop);
        runs->Select({1});
        QCOMPARE(runs->Overlays().size(), size_t(1));
        runs->close();
        QVERIFY(runs->Overlays().empty());
    }

    // Apply Settings sends exactly what typing the run's gains and pressing Enter sends, waits
    // included, and shows them in the window's boxes.
    void applySettingsIsTypingTheGains_data() {
        QTest::addColumn<bool>("pulser");
        QTest::newRow("current loop") << false;
        QTest::newRow("position loop") << true;
    }
    void applySettingsIsTypingTheGains() {
        QFETCH(bool, pulser);
        std::vector<QLineEdit*> boxes;
        if (pulser) {
            Form3* position = PositionLoop();
            boxes = {position->Text1[0], position->Text1[1], position->Text1[2]};
            TypeAndEnter(boxes[0], "450");
            TypeAndEnter(boxes[1], "12");
            TypeAndEnter(boxes[2], "35");
            position->Command1[0]->click();  // Start
            position->Command1[0]->click();  // Stop
            TypeAndEnter(boxes[0], "800");
        } else {
            Form1* current = StepTest("450", "12");
            boxes = {current->Text1[0], current->Text1[1]};
            StepTest("800", "300");
        }
        const QStringList values = QStringList({"450", "12", "35"}).mid(0, qsizetype(boxes.size()));
        RunsWindow* runs = OpenRuns();
        QCOMPARE(runs->Shown(), pulser ? RunWindow::PositionLoop : RunWindow::CurrentLoop);
        runs->Select({1});
        QVERIFY(runs->applySettings->isEnabled());

        WireLog applied(*fixture);
        runs->applySettings->click();
        const QString appliedLog = applied.Finish();
        for (size_t i = 0; i < boxes.size(); ++i) QCOMPARE(boxes[i]->text(), values[qsizetype(i)]);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);

        WireLog typed(*fixture);
        for (size_t i = 0; i < boxes.size(); ++i) TypeAndEnter(boxes[i], values[qsizetype(i)]);
        QCOMPARE(appliedLog, typed.Finish());
        // Each gain once and nothing else: not the gear, encoder, pole pairs or limit.
        const QStringList requests = appliedLog.split('\n').filter(QRegularExpression("^> "));
        QCOMPARE(requests.size(), qsizetype(boxes.size()));
        const auto& regs = fixture->drive().State().regs;
        const int first = pulser ? Reg::PositionKp : Reg::CurrentKp;
        for (size_t i = 0; i < boxes.size(); ++i)
            QCOMPARE(int(regs[first + int(i)]), values[qsizetype(i)].toInt());
    }

    // A Ki of 0 goes back as 0, as Start writes it, though Enter would make it 1.
    void applySettingsKeepsAKiOfZero() {
        StepTest("500", "0");
        Form1* form = StepTest("800", "300");
        RunsWindow* runs = OpenRuns();
        runs->Select({1});
        const size_t before = fixture->requests().size();
        runs->applySettings->click();
        QCOMPARE(Describe(Requests(*fixture, before)),
                 Describe({Write(Reg::CurrentKp, 500), Write(Reg::CurrentKi, 0)}));
        QCOMPARE(form->Text1[1]->text(), QString("0"));
        QCOMPARE(form->GainKiInForce(), 0);
    }

    // Greyed without a port or without the run's window; a run taken on another port is written
    // only when the user says so.
    void applySettingsNeedsThePortAndAsksForAnotherPort() {
        StepTest("450", "12");
        StepTest("800", "300");
        RunsWindow* runs = OpenRuns();
        runs->Select({1});
        QVERIFY(runs->applySettings->isEnabled());
        runs->Select({1, 2});
        QVERIFY(!runs->applySettings->isEnabled());  // one run's gains at a time

        // Taken on another port: No sends nothing, Yes writes.
        std::vector<Run> moved = Runs(RunWindow::CurrentLoop);
        moved[0].trace.port = "COM7 (/dev/ttyUSB3)";
        KeptRuns(RunWindow::CurrentLoop).Replace(moved);
        NotifyRunsChanged(RunWindow::CurrentLoop);
        runs->Select({1});
        size_t before = fixture->requests().size();
        Recorder().answers.push_back(MessageAnswer::No);
        runs->applySettings->click();
        QCOMPARE(Recorder().messages.back().icon, MessageIcon::Question);
        QVERIFY2(Recorder().messages.back().text.contains("COM7 (/dev/ttyUSB3)"),
                 qPrintable(Recorder().messages.back().text));
        QCOMPARE(fixture->requests().size(), before);
        Recorder().answers.push_back(MessageAnswer::Yes);
        runs->applySettings->click();
        QCOMPARE(Describe(Requests(*fixture, before)),
                 Describe({Write(Reg::CurrentKp, 450), Write(Reg::CurrentKi, 12)}));

        // The window closed: the runs stay, Apply goes grey.
        CloseByUser(CurrentLoopWindow());
        ProcessDeferredDeletes();
        QVERIFY(!CurrentLoopWindow());
        QCOMPARE(runs->table->rowCount(), 2);
        runs->UpdateButtons();
        QVERIFY(!runs->applySettings->isEnabled());
        // The port closed: runs stay with their port, Apply stays grey with the window back.
        main->I_test->trigger();
        QTRY_VERIFY(CurrentLoopWindow() && !CurrentLoopWindow()->Busy());
        runs->UpdateButtons();
        QVERIFY(runs->applySettings->isEnabled());
        ProgramLink().MSComm1.Close();
        EnableDriveCommands(kFalse);
        QVERIFY(!runs->applySettings->isEnabled());
        QCOMPARE(KeptRuns(RunWindow::CurrentLoop).Size(), 2);
    }

    // Saved, the program state reset as in a new program run, and opened again: the same runs
    // under the same numbers, pins and settings, and new runs numbered after them.
    void saveAndOpenAgain() {
        for (const char* kp : {"300", "600", "900"}) StepTest(kp, "200");
        RunsWindow* runs = OpenRuns();
        runs->Select({2});
        runs->pinAction->trigger();
        const std::vector<Run> saved = Runs(RunWindow::CurrentLoop);
        const QString path = Path("session.json");
        AnswerFile(path);
        runs->saveRuns->click();
        QVERIFY(QFile::exists(path));
        QCOMPARE(Recorder().fileRequests.back().title, QString("Save Runs"));

        ResetKeptRuns();
        NotifyRunsChanged(RunWindow::CurrentLoop);
        QCOMPARE(runs->table->rowCount(), 0);
        runs->Show(RunWindow::Scope);  // Open goes to the window the file's runs are of
        AnswerFile(path);
        runs->openRuns->click();
        QCOMPARE(runs->Shown(), RunWindow::CurrentLoop);
        const std::vector<Run>& opened = Runs(RunWindow::CurrentLoop);
        QCOMPARE(opened.size(), saved.size());
        for (size_t i = 0; i < saved.size(); ++i) {
            QCOMPARE(opened[i].number, saved[i].number);
            QCOMPARE(opened[i].pinned, saved[i].pinned);
            QCOMPARE(SettingOf(opened[i], "Kp"), SettingOf(saved[i], "Kp"));
            QVERIFY(SameSamples(opened[i].trace, saved[i].trace));
            QCOMPARE(opened[i].Figure("settling 5 %")->value,
                     saved[i].Figure("settling 5 %")->value);
        }
        QCOMPARE(runs->RowNumbers(), std::vector<int>({1, 2, 3}));
        StepTest("1200", "200");
        QCOMPARE(Runs(RunWindow::CurrentLoop).back().number, 4);
    }

    // A damaged file or one of a newer format is refused with its reason, and the runs shown
    // stay as they were.
    void refusedFilesLoadNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"servolyn runs\", \"ver")
                                  << "Not a runs file";
        QTest::newRow("newer version")
            << QByteArray("{\"format\":\"servolyn runs\",\"version\":99,\"runs\":[]}")
            << "format version 99";
        QTest::newRow("a damaged run among good ones") << QByteArray() << "Damaged runs file";
    }
    void refusedFilesLoadNothing() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        StepTest("600", "200");
        StepTest("900", "200");
        if (text.isEmpty()) {
            // A good file with its last run's channel cut short.
            auto good = FormatRunsFile(Runs(RunWindow::CurrentLoop), "servolyn");
            text = std::get<QByteArray>(good);
            const qsizetype cut = text.lastIndexOf("\"values\":[");
            text.replace(cut, 10, "\"values\":[1,");
        }
        const QString path = Path("refused.json");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        RunsWindow* runs = OpenRuns();
        const std::vector<int> before = runs->RowNumbers();
        AnswerFile(path);
        runs->openRuns->click();
        QVERIFY(!Recorder().messages.empty());
        QCOMPARE(Recorder().messages.back().icon, MessageIcon::Error);
        QVERIFY2(Recorder().messages.back().text.contains(reason),
                 qPrintable(Recorder().messages.back().text));
        QCOMPARE(runs->RowNumbers(), before);
        QCOMPARE(KeptRuns(RunWindow::CurrentLoop).Size(), 2);
    }

    // The selected runs in one CSV: a `run` column and the settings, each run's rows under its
    // number.
    void exportsTheSelectedRuns() {
        for (const char* kp : {"300", "600", "900"}) StepTest(kp, "200");
        RunsWindow* runs = OpenRuns();
        QVERIFY(!runs->exportTrace->isEnabled());
        runs->Select({1, 3});
        const QString path = Path("runs.csv");
        AnswerFile(path);
        runs->exportTrace->click();
        const TraceCsv csv = ReadTraceCsvFile(path);
        // The step's setting is told apart from the trace's step column.
        QCOMPARE(csv.header.mid(0, 4), QStringList({"run", "Kp", "Ki", "setting_step_A"}));
        QCOMPARE(csv.rows.size(), size_t(2 * kStepSamples));
        QCOMPARE(csv.rows.front()[0], 1.0);
        QCOMPARE(csv.rows.front()[1], 300.0);
        QCOMPARE(csv.rows.back()[0], 3.0);
        QCOMPARE(csv.rows.back()[1], 900.0);
    }

    // Every control says what it is to assistive technology.
    void everyControlHasAnAccessibleName() {
        RunsWindow* runs = OpenRuns();
        for (QWidget* w : runs->findChildren<QWidget*>()) {
            if (!w->isVisible() || qobject_cast<QLabel*>(w) || !w->focusPolicy()) continue;
            if (w->parentWidget() != runs) continue;  // the table's own parts
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
        QCOMPARE(runs->applySettings->accessibleName(), QString("Apply Settings"));
        QCOMPARE(runs->windowTitle(), QString("Runs"));
    }
};

QTEST_MAIN(RunsWindowTest)
#include "runs_window_test.moc"
