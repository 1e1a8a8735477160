// Analysis > Tune... on the position loop window, on the simulated drive: a tune from the factory
// gains with the window's controls off and each run kept, what Apply and Keep Old Gains leave on
// the wire, the refusal while the pulser runs, and a Stop, a link failure, a close of the window
// or Exit during a tune, each ending with the pulser stopped and the starting gains back.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

#include "analysis/kept_runs.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/tune_dialog.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"

namespace {
constexpr PositionGains kFactory{300, 10, 400};
const Wire kPulserStart{6, Reg::PulserCommand, 2};
}  // namespace

class PositionTuneDialogTest : public QObject {
    Q_OBJECT

  private:
    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;

    AnalysisMenu& Menu() { return *main->analysis; }
    Form3* OpenPositionLoop() {
        main->P_test->trigger();
        return PositionLoopWindow();
    }
    TuneDialog* OpenTune(int budget) {
        Menu().mnuTune->trigger();
        TuneDialog* dialog = Menu().Tune();
        if (dialog) dialog->runBudget->setValue(budget);
        return dialog;
    }
    // The drive ends where it started: the pulser stopped, then the starting gains, last on the
    // wire.
    void VerifyStartingGainsRestored() {
        const auto& regs = fixture->drive().State().regs;
        QCOMPARE(int(regs[Reg::PositionKp]), kFactory.kp);
        QCOMPARE(int(regs[Reg::PositionKi]), kFactory.ki);
        QCOMPARE(int(regs[Reg::PositionKd]), kFactory.kd);
        QCOMPARE(int(regs[Reg::PulserCommand]), 0);
        const auto wire = Requests(*fixture);
        QCOMPARE(LastWrite(wire, Reg::PositionKp), kFactory.kp);
        QCOMPARE(LastWrite(wire, Reg::PositionKi), kFactory.ki);
        QCOMPARE(LastWrite(wire, Reg::PositionKd), kFactory.kd);
        QCOMPARE(LastWrite(wire, Reg::PulserCommand), 0);
    }
    TuneDialog* TuneFromFactoryGains(int budget) {
        OpenPositionLoop();
        TuneDialog* dialog = OpenTune(budget);
        if (!dialog || !dialog->start->isEnabled()) return nullptr;
        dialog->start->click();
        return dialog;
    }

  private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        session.Begin();
        ResetKeptRuns();
    }
    void cleanup() { session.End(); }

    // Opened on the current loop window first, then on the position loop window: the dialog
    // keeps no room for the current loop's plot and rows it no longer shows, and takes it back.
    void sizedForItsLoop() {
        main->I_test->trigger();
        Menu().mnuTune->trigger();
        TuneDialog* dialog = Menu().Tune();
        QVERIFY(dialog);
        QCOMPARE(int(dialog->Loop()), int(TuneLoop::Current));
        const int currentHeight = dialog->height();
        Form3* form = OpenPositionLoop();
        QVERIFY(form);
        Menu().mnuTune->trigger();
        QCOMPARE(int(dialog->Loop()), int(TuneLoop::Position));
        QCOMPARE(dialog->height(), dialog->sizeHint().height());
        QVERIFY2(dialog->height() < currentHeight - 100,
                 qPrintable(QString("%1 after %2").arg(dialog->height()).arg(currentHeight)));
        CloseByUser(form);
        ProcessDeferredDeletes();
        Menu().mnuTune->trigger();
        QCOMPARE(int(dialog->Loop()), int(TuneLoop::Current));
        QCOMPARE(dialog->height(), currentHeight);
    }

    void tunesFromTheFactoryGains() {
        Form3* form = OpenPositionLoop();
        QVERIFY(form);
        TuneDialog* dialog = OpenTune(6);
        QVERIFY(dialog);
        QCOMPARE(int(dialog->Loop()), int(TuneLoop::Position));
        // Every control is named for assistive technology.
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (w->isVisibleTo(dialog) && w->focusPolicy() != Qt::NoFocus &&
                !qobject_cast<QLabel*>(w) && w->parentWidget() == dialog)
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        // The budget and the trace time before the first run.
        QVERIFY2(dialog->budget->text().startsWith("6 pulser runs at most (about "),
                 qPrintable(dialog->budget->text()));
        QVERIFY(dialog->budget->text().contains("trace time 900 ms"));
        QVERIFY(!dialog->apply->isEnabled() && !dialog->keepOld->isEnabled());

        bool controlsOff = false, stopOn = false;
        DoWhen([&] { return Count(*fixture, kPulserStart) == 1; },
               [&] {
                   controlsOff = !form->Command1[0]->isEnabled() && !form->Text1[0]->isEnabled() &&
                                 !form->Text1[9]->isEnabled() && !form->Combo1->isEnabled();
                   stopOn = dialog->stop->isEnabled() && !dialog->start->isEnabled();
               });
        fixture->ClearLog();
        dialog->start->click();
        QVERIFY(controlsOff && stopOn);

        QVERIFY(dialog->PositionProposal());
        const PositionTuneResult& r = *dialog->PositionProposal();
        QCOMPARE(int(r.outcome), int(PositionTuneOutcome::Tuned));
        QVERIFY(r.runsUsed <= 6);
        QCOMPARE(Count(*fixture, kPulserStart), r.runsUsed);
        QCOMPARE(dialog->steps->count(), r.runsUsed);
        QVERIFY(dialog->steps->item(0)->text().contains("Kp 300, Ki 10, Kd 400"));
        QVERIFY(r.best.rmsError < r.baseline.rmsError);
        // Every run is kept among the window's runs, with its gains; the last is the window's
        // trace.
        QCOMPARE(int(KeptRuns(RunWindow::PositionLoop).Size()), r.runsUsed);
        QVERIFY(!ShownCaptureKeepable(RunWindow::PositionLoop));  // nothing more to keep
        QVERIFY(form->LastTrace());
        QCOMPARE(form->LastTrace()->settings.front().name, QString("Kp"));
        QCOMPARE(form->LastTrace()->settings.front().value,
                 QString::number(r.runs.back().gains.kp));
        // The gains and their following error side by side.
        QCOMPARE(dialog->positionComparison->item(0, 0)->text(), QString("300"));
        QCOMPARE(dialog->positionComparison->item(0, 1)->text(), QString::number(r.newGains.kp));
        QCOMPARE(dialog->positionComparison->item(2, 1)->text(), QString::number(r.newGains.kd));
        QVERIFY(dialog->apply->isEnabled() && dialog->keepOld->isEnabled());
        // Until Apply, the drive holds the starting gains; the window is usable again.
        VerifyStartingGainsRestored();
        QVERIFY(form->Command1[0]->isEnabled() && form->Text1[0]->isEnabled());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(fixture->messages().empty());
    }

    // Apply: the gains into the boxes and to the drive as typing each and Enter sends them; Keep
    // Old Gains sends nothing.
    void applyOrKeepOld_data() {
        QTest::addColumn<bool>("apply");
        QTest::newRow("Apply") << true;
        QTest::newRow("Keep Old Gains") << false;
    }
    void applyOrKeepOld() {
        QFETCH(bool, apply);
        TuneDialog* dialog = TuneFromFactoryGains(4);
        QVERIFY(dialog && dialog->PositionProposal());
        const PositionGains g = dialog->PositionProposal()->newGains;
        QVERIFY(!(g == kFactory));
        Form3* form = PositionLoopWindow();
        const size_t before = fixture->requests().size();
        (apply ? dialog->apply : dialog->keepOld)->click();
        QVERIFY(!dialog->apply->isEnabled() && !dialog->keepOld->isEnabled());
        if (!apply) {
            QCOMPARE(fixture->requests().size(), before);
            VerifyStartingGainsRestored();
            QCOMPARE(form->Text1[0]->text(), QString("300"));
            return;
        }
        const auto applied = Requests(*fixture, before);
        QCOMPARE(Describe(applied), Describe({{6, Reg::PositionKp, g.kp},
                                              {6, Reg::PositionKi, g.ki},
                                              {6, Reg::PositionKd, g.kd}}));
        // The same gains typed into the boxes, each with Enter.
        fixture->ClearLog();
        const int values[] = {g.kp, g.ki, g.kd};
        for (int i = 0; i < 3; ++i) {
            form->Text1[size_t(i)]->setText(QString::number(values[i]));
            QTest::keyClick(form->Text1[size_t(i)], Qt::Key_Return);
        }
        QCOMPARE(Describe(Requests(*fixture)), Describe(applied));
    }

    // While the window's own pulser runs, the tune is refused and nothing of it is sent.
    void refusedWhileThePulserRuns() {
        Form3* form = OpenPositionLoop();
        form->Command1[0]->click();  // Start
        QVERIFY(form->DataSource->isActive());
        TuneDialog* dialog = OpenTune(5);
        QVERIFY(dialog);
        QVERIFY(dialog->message->text().startsWith("Refused"));
        const size_t before = fixture->requests().size();
        const int starts = Count(*fixture, kPulserStart);
        dialog->start->click();
        QVERIFY(!dialog->Running());
        QVERIFY(!dialog->PositionProposal());
        QCOMPARE(Count(*fixture, kPulserStart), starts);
        QCOMPARE(LastWrite(Requests(*fixture, before), Reg::PositionKp), -1);
        form->Command1[0]->click();  // Stop
    }

    // Stopped by the user, by a link that fails for a while, or by a close of the window, once
    // the third run has started: no further run, the pulser stopped and the starting gains back
    // after the last run; the close waits for that, then goes ahead.
    void stoppedDuringTheThirdRun_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "stop";
        QTest::newRow("link failure") << "link";
        QTest::newRow("close of the window") << "close";
    }
    void stoppedDuringTheThirdRun() {
        QFETCH(QString, how);
        Form3* form = OpenPositionLoop();
        TuneDialog* dialog = OpenTune(30);
        QVERIFY(dialog);
        bool stillOpen = false;
        DoWhen([&] { return Count(*fixture, kPulserStart) == 3; },
               [&] {
                   if (how == "close") {
                       CloseByUser(form);
                       stillOpen = PositionLoopWindow() && PositionLoopWindow()->isVisible();
                   } else if (how == "link") {
                       fixture->QueueNoReplies(kWindowAttempts);
                   } else {
                       dialog->stop->click();
                   }
               });
        dialog->start->click();
        QVERIFY(!dialog->Running());
        QCOMPARE(Count(*fixture, kPulserStart), 3);
        QVERIFY(!dialog->PositionProposal());
        QVERIFY(!dialog->apply->isEnabled());
        VerifyStartingGainsRestored();
        // The restore comes after the last run on the wire.
        const auto wire = Requests(*fixture);
        const auto lastStart = std::find(wire.rbegin(), wire.rend(), kPulserStart);
        const auto lastKp = std::find_if(wire.rbegin(), wire.rend(), [](const Wire& w) {
            return w.function == 6 && w.reg == Reg::PositionKp;
        });
        QVERIFY(lastKp < lastStart);
        if (how == "link") {
            QCOMPARE(int(fixture->messages().size()), 1);
            QCOMPARE(fixture->messages().front().text, QString(kCommunicationErrorText));
        } else {
            QVERIFY(fixture->messages().empty());
        }
        if (how == "close") {
            QVERIFY(stillOpen);
            ProcessDeferredDeletes();
            QVERIFY(!PositionLoopWindow());
            QVERIFY(!dialog->start->isEnabled());
        } else {
            QVERIFY(form->Command1[0]->isEnabled());
            QVERIFY(dialog->start->isEnabled());
        }
    }

    // File > Exit during the third run: the tune stops, the pulser is stopped and the starting
    // gains go back, and only then do the window and the program close.
    void exitDuringATune() {
        OpenPositionLoop();
        TuneDialog* dialog = OpenTune(30);
        QVERIFY(dialog);
        bool openWhenAsked = false;
        DoWhen([&] { return Count(*fixture, kPulserStart) == 3; },
               [&] {
                   main->exit->trigger();
                   openWhenAsked = main->isVisible() && ProgramLink().MSComm1.PortOpen();
               });
        dialog->start->click();
        QVERIFY(openWhenAsked);
        QCOMPARE(Count(*fixture, kPulserStart), 3);
        for (int i = 0; i < 5 && main->isVisible(); ++i) QTest::qWait(50);
        QVERIFY(!main->isVisible());
        QVERIFY(!ProgramLink().MSComm1.PortOpen());
        VerifyStartingGainsRestored();
    }
};

QTEST_MAIN(PositionTuneDialogTest)
#include "position_tune_dialog_test.moc"
