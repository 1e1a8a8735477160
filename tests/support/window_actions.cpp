/*
 * Holds a table of named user actions on the program's windows, each split into a preparation and
 * the act itself. The preparation brings a Scene to the point just before the act, so that a
 * caller can look at the act's effects alone. Both steps work through menus, buttons and text
 * boxes, and fetch the open window again through its accessor instead of passing a pointer along.
 * Window timers are stopped after a start and their handlers called by hand, which keeps the
 * number of ticks fixed.
 */
#include "tests/support/window_actions.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "config/file_commands.h"
#include "current_loop/current_loop_window.h"
#include "error_trace/error_trace_window.h"
#include "link/connect_dialog.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "tests/support/test_support.h"

void StopWindowTimers() {
    // The search goes through all descendants of the top-level widgets, so forms inside the main
    // window are reached too. Only timers with these two object names are stopped; others, such as
    // the one behind DoWhen, keep running.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QTimer* timer : top->findChildren<QTimer*>())
            if (timer->objectName() == "Timer1" || timer->objectName() == "DataSource")
                timer->stop();
}

void StopRunningWindows() {
    // The button's caption tells whether a run is on: clicking it while it does not read "Stop"
    // could start one instead.
    if (Form5* scope = ScopeWindow(); scope && scope->Command1->text() == "Stop")
        scope->Command1->click();
    if (Form3* form = PositionLoopWindow())
        for (QPushButton* button : {form->Command1[0], form->Command1[1]})
            if (button->text() == "Stop") button->click();
    // Comes last, so that a named timer still active after the clicks is stopped as well.
    StopWindowTimers();
}

namespace {
// Real key events are used because setText would skip the key handling and the Return that enters
// a value. Selecting everything first makes the typed text replace the old value instead of adding
// to it.
void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

QString WriteParameterFile(QTemporaryDir& dir) {
    const QString path = dir.filePath("given.tpf");
    // QFile::copy refuses to overwrite, so a copy from an earlier call has to go first.
    QFile::remove(path);
    QFile::copy(QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf"), path);
    QFile file(path);
    // The copy takes over the permissions of its source, which may be read-only; the owner's write
    // bit lets the program save over it.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return path;
}

Form1* CurrentLoop(Scene& s) {
    s.window.I_test->trigger();
    return CurrentLoopWindow();
}
Form3* PositionLoop(Scene& s) {
    s.window.P_test->trigger();
    return PositionLoopWindow();
}
Form5* Scope(Scene& s) {
    s.window.Scope->trigger();
    return ScopeWindow();
}
Form4* ErrorTracing(Scene& s) {
    s.window.ErrCheck->trigger();
    return ErrorTracingWindow();
}
void Nothing(Scene&) {}

}  // namespace

const std::vector<Action>& Actions() {
    // Built once on the first call, and the reference stays valid until the program ends.
    // "connect" alone carries false in the second field, as its act makes the connection itself.
    static const std::vector<Action> actions = {
        {"connect", false, Nothing,
         [](Scene& s) {
             s.window.mnuConnect->trigger();
             ConnectDialog()->openPort->click();
         }},
        {"current_loop_load", true, Nothing, [](Scene& s) { CurrentLoop(s); }},
        {"current_loop_enter_kp", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { Type(CurrentLoopWindow()->Text1[0], "750"); }},
        {"current_loop_enter_ki", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { Type(CurrentLoopWindow()->Text1[1], "180"); }},
        {"current_loop_start", true,
         [](Scene& s) {
             CurrentLoop(s);
             // Set without a Return, so the text is merely in the box when the act clicks the
             // button.
             CurrentLoopWindow()->Text1[2]->setText("2");
         },
         [](Scene&) { CurrentLoopWindow()->Command1->click(); }},
        {"current_loop_close", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { CloseByUser(CurrentLoopWindow()); }},
        {"position_loop_load", true, Nothing, [](Scene& s) { PositionLoop(s); }},
        {"position_loop_enter_kp", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[0], "55"); }},
        {"position_loop_enter_limit", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[7], "900"); }},
        {"position_loop_enter_resolution", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[8], "2500"); }},
        {"position_loop_option", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             Form3* form = PositionLoopWindow();
             form->Option1[0]->setChecked(true);  // "Rising"
             // setChecked does not move the focus, so the focus handler is called directly.
             form->Option1_GotFocus(0);
         }},
        {"position_loop_start_parameter", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             PositionLoopWindow()->Command1[1]->click();
             // Stopped before control returns to the event loop, so no timer tick adds requests to
             // those of the click.
             StopWindowTimers();
         }},
        {"position_loop_start_pulser", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             PositionLoopWindow()->Command1[0]->click();
             StopWindowTimers();
         }},
        {"position_loop_capture_tick", true,
         [](Scene& s) {
             Form3* form = PositionLoop(s);
             form->Text1[13]->setText("3");  // Repeat Times: the run goes on after Start
             form->Command1[1]->click();
             // The timers are halted before the clock jumps, which leaves the capture to the
             // direct call in the act.
             StopWindowTimers();
             AdvanceVirtualClock(20'000'000);  // a tick captures once two cycles have passed
         },
         [](Scene&) { PositionLoopWindow()->DataSource_Timer(); }},
        {"position_loop_stop", true,
         [](Scene& s) {
             Form3* form = PositionLoop(s);
             // With several repeats the run is still going when the act comes, so the second click
             // on the same button stops it.
             form->Text1[13]->setText("3");
             form->Command1[1]->click();
             StopWindowTimers();
         },
         [](Scene&) { PositionLoopWindow()->Command1[1]->click(); }},
        {"scope_load", true, Nothing, [](Scene& s) { Scope(s); }},
        {"scope_start", true, [](Scene& s) { Scope(s); },
         [](Scene&) {
             ScopeWindow()->Command1->click();
             StopWindowTimers();
         }},
        {"scope_capture", true,
         [](Scene& s) {
             Scope(s)->Command1->click();
             StopWindowTimers();
         },
         [](Scene&) { ScopeWindow()->Timer1Tick(); }},
        {"scope_stop", true,
         [](Scene& s) {
             Form5* scope = Scope(s);
             scope->Command1->click();
             StopWindowTimers();
             // One capture tick is run by hand first, so the stop meets a scope that has already
             // been through a tick.
             scope->Timer1Tick();
         },
         [](Scene&) {
             ScopeWindow()->Command1->click();
             // With its timer stopped the window gets no tick of its own after the click, so the
             // one that follows a stop is supplied here.
             ScopeWindow()->Timer1Tick();
         }},
        {"error_tracing_load", true, Nothing, [](Scene& s) { ErrorTracing(s); }},
        {"error_tracing_blink", true,
         [](Scene& s) {
             // Set before the window opens, so that nothing it reads from the drive is older than
             // the error.
             s.fixture.drive().State().errors.Set(0, 0x0001);  // record 0 holds an error
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Timer1_Timer(); }},
        {"error_tracing_clear_current", true,
         [](Scene& s) {
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Command1[0]->click(); }},
        {"error_tracing_clear_history", true,
         [](Scene& s) {
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Command1[1]->click(); }},
        {"file_save", true, Nothing,
         [](Scene& s) {
             // The answer has to be queued before the menu is triggered, since the file dialog
             // takes it while the trigger is still running.
             Recorder().fileAnswers.push_back(s.dir.filePath("saved.tpf"));
             s.window.mnuSave->trigger();
         }},
        {"file_save_as", true, Nothing,
         [](Scene& s) {
             Recorder().fileAnswers.push_back(s.dir.filePath("saved_as.tpf"));
             s.window.mnuSaveAs->trigger();
         }},
        {"file_open", true, Nothing,
         [](Scene& s) {
             // The file is written afresh for each run, so changes made to an earlier copy do not
             // reach this one.
             Recorder().fileAnswers.push_back(WriteParameterFile(s.dir));
             s.window.nmuFileOpen->trigger();
         }},
        {"file_download", true, Nothing, [](Scene& s) { s.window.mnuDownloadToDrive->trigger(); }},
        {"file_reset", true,
         [](Scene&) {
             // Removed first because the copy would fail on an existing file and leave the old
             // values for the reset to load.
             QFile::remove(DefaultParameterFilePath());
             QFile::copy(QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf"),
                         DefaultParameterFilePath());
         },
         [](Scene& s) { s.window.mnuReset->trigger(); }},
    };
    return actions;
}
