// Analysis > Tune... on the simulated drive: when the command is offered, a tune from the factory
// gains, what Apply and Keep Old Gains leave on the wire, and a Stop or a close of the current
// loop window during a tune, each ending with the starting gains and step test mode ended.
#include "shell/tune_dialog.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

#include "current_loop/current_loop_window.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"

namespace {
constexpr int kFactoryKp = 600, kFactoryKi = 200;
const Wire kStepStart{6, Reg::CurrentStepTest, 1};

}  // namespace

class TuneDialogTest : public QObject {
    Q_OBJECT

  private:
    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;

    AnalysisMenu& Menu() { return *main->analysis; }
    Form1* OpenCurrentLoop() {
        main->I_test->trigger();
        Form1* form = CurrentLoopWindow();
        form->Text1[2]->setText("2");
        return form;
    }
    void Activate(QWidget* form) {
        main->ClientArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    }
    TuneDialog* OpenTune() {
        Menu().mnuTune->trigger();
        return Menu().Tune();
    }
    // The drive ends where it started: the starting gains, last on the wire, and out of step test
    // mode.
    void VerifyStartingGainsRestored() {
        const auto& regs = fixture->drive().State().regs;
        QCOMPARE(int(regs[Reg::CurrentKp]), kFactoryKp);
        QCOMPARE(int(regs[Reg::CurrentKi]), kFactoryKi);
        QCOMPARE(int(regs[Reg::CurrentStepTest]), 0);
        const auto wire = Requests(*fixture);
        QCOMPARE(LastWrite(wire, Reg::CurrentKp), kFactoryKp);
        QCOMPARE(LastWrite(wire, Reg::CurrentKi), kFactoryKi);
        QCOMPARE(LastWrite(wire, Reg::CurrentStepTest), 0);
    }
    // A whole tune from the factory gains at 2 A.
    TuneDialog* TuneFromFactoryGains() {
        Form1* form = OpenCurrentLoop();
        TuneDialog* dialog = OpenTune();
        if (!dialog || !dialog->start->isEnabled()) return nullptr;
        dialog->start->click();
        return form ? dialog : nullptr;
    }

  private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { session.Begin(); }
    void cleanup() { session.End(); }

    // Offered on the current loop and the position loop windows, each for its own loop, and on
    // no other window.
    void offeredOnlyForTheLoopWindows() {
        QAction* tune = Menu().mnuTune;
        QCOMPARE(tune->text(), QString("Tune..."));
        QVERIFY(!tune->isEnabled());  // no window
        Form1* current = OpenCurrentLoop();
        QVERIFY(tune->isEnabled());
        main->Scope->trigger();
        QVERIFY(ScopeWindow());
        QVERIFY(!tune->isEnabled());  // the scope window is active
        tune->trigger();
        QVERIFY(!Menu().Tune());
        main->P_test->trigger();
        QVERIFY(PositionLoopWindow());
        QVERIFY(tune->isEnabled());  // the position loop window is active
        tune->trigger();
        QVERIFY(Menu().Tune());
        QCOMPARE(int(Menu().Tune()->Loop()), int(TuneLoop::Position));
        QCOMPARE(Menu().Tune()->windowTitle(), QString("Tune Position Loop"));
        Activate(current);
        QVERIFY(tune->isEnabled());
        tune->trigger();
        QCOMPARE(int(Menu().Tune()->Loop()), int(TuneLoop::Current));
        QCOMPARE(Menu().Tune()->windowTitle(), QString("Tune Current Loop"));
        // The port closed: nothing to tune on.
        ProgramLink().MSComm1.Close();
        EnableDriveCommands(kFalse);
        QVERIFY(!tune->isEnabled());
    }

    // Both arm the trace from one exchange to the next and leave the link free between them.
    void refusedWhileAnotherWindowArmsTraces_data() {
        QTest::addColumn<bool>("pulser");
        QTest::newRow("scope capturing") << false;
        QTest::newRow("pulser running") << true;
    }
    void refusedWhileAnotherWindowArmsTraces() {
        QFETCH(bool, pulser);
        Form1* current = OpenCurrentLoop();
        if (pulser) {
            main->P_test->trigger();
            QVERIFY(PositionLoopWindow());
            PositionLoopWindow()->Command1[0]->click();  // Start
            QVERIFY(PositionLoopWindow()->DataSource->isActive());
        } else {
            main->Scope->trigger();
            QVERIFY(ScopeWindow());
            ScopeWindow()->Command1->click();  // Start
            QVERIFY(ScopeWindow()->Timer1->isActive());
        }
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        Activate(current);
        TuneDialog* dialog = OpenTune();
        QVERIFY(dialog);
        QVERIFY(dialog->message->text().startsWith("Refused"));
        const size_t before = fixture->requests().size();
        dialog->start->click();
        QVERIFY(!dialog->Running());
        QVERIFY(!dialog->Proposal());
        // Nothing of a tune reached the drive.
        const auto wire = Requests(*fixture, before);
        QCOMPARE(Count(wire, kStepStart), 0);
        QCOMPARE(LastWrite(wire, Reg::CurrentKp), -1);
        QVERIFY(current->Command1->isEnabled());
        if (pulser) PositionLoopWindow()->Command1[0]->click();  // Stop
    }

    void tunesFromTheFactoryGains() {
        Form1* form = OpenCurrentLoop();
        TuneDialog* dialog = OpenTune();
        QVERIFY(dialog);
        // Every control is named for assistive technology.
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus && !qobject_cast<QLabel*>(w) &&
                w->parentWidget() == dialog)
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(dialog->overshoot->value(), 2.0);
        QCOMPARE(dialog->amplitude->value(), 2.0);                   // the window's box
        QVERIFY(dialog->budget->text().startsWith("4 step tests"));  // before the first step
        QVERIFY(!dialog->apply->isEnabled() && !dialog->keepOld->isEnabled());

        bool controlsOff = false, stopOn = false;
        QString budgetAtFirstStep;
        DoWhen([&] { return Count(*fixture, kStepStart) == 1; },
               [&] {
                   controlsOff = !form->Command1->isEnabled() && !form->Text1[0]->isEnabled() &&
                                 !form->Text1[1]->isEnabled() && !form->Text1[2]->isEnabled();
                   stopOn = dialog->stop->isEnabled() && !dialog->start->isEnabled();
                   budgetAtFirstStep = dialog->budget->text();
               });
        fixture->ClearLog();
        dialog->start->click();
        QVERIFY(controlsOff && stopOn);
        QVERIFY(budgetAtFirstStep.contains("step tests"));

        QVERIFY(dialog->Proposal());
        const TuneResult& r = *dialog->Proposal();
        QCOMPARE(int(r.outcome), int(TuneOutcome::Tuned));
        QVERIFY2(r.measured.overshootPercent <= 5,
                 qPrintable(QString::number(r.measured.overshootPercent)));
        QVERIFY(r.stepsUsed <= 3);
        QCOMPARE(Count(*fixture, kStepStart), r.stepsUsed);
        QCOMPARE(dialog->steps->count(), r.stepsUsed);
        QVERIFY(dialog->steps->item(0)->text().contains("Kp 600, Ki 200"));
        // The last step is the window's trace, at the new gains.
        QVERIFY(form->LastTrace());
        QCOMPARE(form->LastTrace()->settings.front().name, QString("Kp"));
        QCOMPARE(form->LastTrace()->settings.front().value, QString::number(r.newKp));
        QCOMPARE(form->StepResponse[150], float(r.runs.back().outcome.amps[150]));
        // The model's response over the measured one, the fit and the gains side by side.
        QCOMPARE(dialog->plot->Measured().size(), size_t(200));
        QCOMPARE(dialog->plot->Predicted().size(), size_t(200));
        QVERIFY(dialog->fit->text().contains("RMS residual"));
        QCOMPARE(dialog->comparison->item(0, 0)->text(), QString("600"));
        QCOMPARE(dialog->comparison->item(0, 1)->text(), QString::number(r.newKp));
        QCOMPARE(dialog->comparison->item(1, 1)->text(), QString::number(r.newKi));
        QVERIFY(dialog->apply->isEnabled() && dialog->keepOld->isEnabled());
        // Until Apply, the drive holds the starting gains; the window is usable again.
        VerifyStartingGainsRestored();
        QVERIFY(form->Command1->isEnabled() && form->Text1[0]->isEnabled());
        QCOMPARE(form->Text1[0]->text(), QString("600"));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(fixture->messages().empty());
    }

    void applySendsWhatTypingAndEnterSend() {
        TuneDialog* dialog = TuneFromFactoryGains();
        QVERIFY(dialog && dialog->Proposal());
        const int kp = dialog->Proposal()->newKp, ki = dialog->Proposal()->newKi;
        QVERIFY(kp != kFactoryKp || ki != kFactoryKi);
        Form1* form = CurrentLoopWindow();
        fixture->ClearLog();
        dialog->apply->click();
        const auto applied = Requests(*fixture);
        QCOMPARE(form->Text1[0]->text(), QString::number(kp));
        QCOMPARE(form->Text1[1]->text(), QString::number(ki));
        QCOMPARE(int(fixture->drive().State().regs[Reg::CurrentKp]), kp);
        QCOMPARE(int(fixture->drive().State().regs[Reg::CurrentKi]), ki);
        QVERIFY(!dialog->apply->isEnabled() && !dialog->keepOld->isEnabled());

        // The same gains typed into the boxes, each with Enter.
        fixture->ClearLog();
        for (int i : {0, 1}) {
            form->Text1[i]->setText(QString::number(i == 0 ? kp : ki));
            QTest::keyClick(form->Text1[i], Qt::Key_Return);
        }
        QCOMPARE(Describe(applied), Describe(Requests(*fixture)));
        QCOMPARE(Describe(applied), Describe({{6, Reg::CurrentKp, kp}, {6, Reg::CurrentKi, ki}}));
    }

    void keepOldGainsSendsNothingMore() {
        TuneDialog* dialog = TuneFromFactoryGains();
        QVERIFY(dialog && dialog->Proposal());
        const size_t before = fixture->requests().size();
        dialog->keepOld->click();
        QCOMPARE(fixture->requests().size(), before);
        VerifyStartingGainsRestored();
        QCOMPARE(CurrentLoopWindow()->Text1[0]->text(), QString("600"));
        QCOMPARE(CurrentLoopWindow()->Text1[1]->text(), QString("200"));
        QVERIFY(!dialog->apply->isEnabled() && !dialog->keepOld->isEnabled());
    }

    // The drive stops answering during step 2: the link's own box says so, the starting gains go
    // back once it answers again, and the window is usable.
    void linkFailureDuringStepTwo() {
        Form1* form = OpenCurrentLoop();
        TuneDialog* dialog = OpenTune();
        QVERIFY(dialog);
        DoWhen([&] { return Count(*fixture, kStepStart) == 2; },
               [&] { fixture->QueueNoReplies(12); });
        dialog->start->click();
        QVERIFY(!dialog->Running());
        QCOMPARE(Count(*fixture, kStepStart), 2);
        QVERIFY(!dialog->Proposal());
        QCOMPARE(int(fixture->messages().size()), 1);
        QCOMPARE(fixture->messages().front().text, QString(kCommunicationErrorText));
        QVERIFY(!fixture->messages().front().details.isEmpty());
        QVERIFY(dialog->message->text().contains(fixture->messages().front().details));
        VerifyStartingGainsRestored();
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(form->Command1->isEnabled() && dialog->start->isEnabled());
    }

    // Stopped by the user, by a close of the current loop window, or by the program's Exit, once
    // step 2 has started.
    void stoppedDuringStepTwo_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "stop";
        QTest::newRow("close of the window") << "close";
        QTest::newRow("Exit") << "exit";
    }
    void stoppedDuringStepTwo() {
        QFETCH(QString, how);
        Form1* form = OpenCurrentLoop();
        TuneDialog* dialog = OpenTune();
        QVERIFY(dialog);
        bool stillOpen = false;
        DoWhen([&] { return Count(*fixture, kStepStart) == 2; },
               [&] {
                   if (how == "close") {
                       CloseByUser(form);
                   } else if (how == "exit") {
                       main->exit->trigger();
                   } else {
                       dialog->stop->click();
                   }
                   stillOpen = CurrentLoopWindow() && CurrentLoopWindow()->isVisible();
               });
        dialog->start->click();
        QVERIFY(!dialog->Running());
        QCOMPARE(Count(*fixture, kStepStart), 2);  // no third step
        QVERIFY(!dialog->Proposal());
        QVERIFY(!dialog->apply->isEnabled());
        VerifyStartingGainsRestored();
        // The restore comes after the last step on the wire.
        const auto wire = Requests(*fixture);
        const auto lastStep = std::find(wire.rbegin(), wire.rend(), kStepStart);
        const auto lastKp =
            std::find_if(wire.rbegin(), wire.rend(), [](const Wire& w) { return w.reg == 0; });
        QVERIFY(lastKp < lastStep);
        QVERIFY(fixture->messages().empty());
        if (how == "stop") {
            QVERIFY(form->Command1->isEnabled());
            QVERIFY(dialog->start->isEnabled());
            return;
        }
        // The close waited for the tune to stop and restore, then went ahead; an Exit then ends
        // the program as asked, without a second request.
        QVERIFY(stillOpen);
        ProcessDeferredDeletes();
        QTRY_VERIFY(!CurrentLoopWindow());
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        if (how == "exit") {
            QVERIFY(ProgramLink().MSComm1.PortOpen());  // the restore went out on it
            QTRY_VERIFY(!main->isVisible());
            QVERIFY(!ProgramLink().MSComm1.PortOpen());
        } else {
            QVERIFY(!dialog->start->isEnabled());
        }
    }
};

QTEST_MAIN(TuneDialogTest)
#include "tune_dialog_test.moc"
