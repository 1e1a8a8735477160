// What arrives while a message box is open, as in use: the box runs its own event loop, so a
// timer tick, a queued action or the user's close reach the window that shows it.
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "error_trace/error_trace_window.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "tests/support/test_support.h"

class ModalBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        window.reset(ConnectedMainWindow(*fixture));
        Recorder().modal = true;
    }
    void cleanup() {
        window.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }

    // The scope gives up on a dead link: while its message is open, a tick of its timer and the
    // user's close arrive. The tick starts nothing, the close waits, and the window goes after
    // the box.
    void scopeFailureWithTickAndCloseWhileTheBoxIsOpen() {
        window->Scope->trigger();
        Form5* form = ScopeWindow();
        QPointer<Form5> guard(form);
        form->Command1->click();  // Start
        fixture->ClearLog();
        fixture->QueueNoReplies(12);
        bool aliveWhileOpen = false;
        size_t requestsWhileOpen = 0;
        Recorder().whileOpen.push_back([&] {
            const size_t before = fixture->requests().size();
            form->Timer1Tick();
            CloseByUser(form);
            ProcessDeferredDeletes();
            aliveWhileOpen = !guard.isNull();
            requestsWhileOpen = fixture->requests().size() - before;
        });
        form->Timer1Tick();
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QVERIFY(aliveWhileOpen);
        QCOMPARE(requestsWhileOpen, size_t(0));
        QCOMPARE(Requests(*fixture), std::vector<Wire>(12, Wire{6, Reg::TraceBlock, 200}));
        ProcessDeferredDeletes();
        QVERIFY(!guard);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
    }

    // The error tracing window's read fails: a blink tick that arrives while the message is open
    // exchanges nothing, and the window closes after the box as its failure path says.
    void errorTracingFailureWithTickWhileTheBoxIsOpen() {
        window->ErrCheck->trigger();
        Form4* form = ErrorTracingWindow();
        QPointer<Form4> guard(form);
        fixture->ClearLog();
        fixture->QueueNoReplies(5);
        size_t requestsWhileOpen = 1;
        Recorder().whileOpen.push_back([&] {
            const size_t before = fixture->requests().size();
            form->Timer1_Timer();
            requestsWhileOpen = fixture->requests().size() - before;
        });
        form->Command1[0]->click();  // clear the current error
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QCOMPARE(requestsWhileOpen, size_t(0));
        QCOMPARE(fixture->requests().size(), size_t(5));
        ProcessDeferredDeletes();
        QVERIFY(!guard);
    }

  private:
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> window;
};

QTEST_MAIN(ModalBoxTest)
#include "modal_box_test.moc"
