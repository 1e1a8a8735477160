#pragma once
// A main window connected to a fresh simulated drive, made for each test function and ended
// after it with nothing left running (a scope still capturing is stopped first).
#include <QSettings>
#include <memory>

#include "link/drive_link.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "tests/support/test_support.h"

struct ConnectedSession {
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> main;

    void Begin() {
        QSettings(QSettings::UserScope, "Vantorix", "Servolyn").clear();
        fixture = std::make_unique<TestDrive>();
        main.reset(ConnectedMainWindow(*fixture));
    }
    void End() {
        if (Form5* form = ScopeWindow()) {
            if (form->Command1->text() == "Stop") form->Command1->click();
            ProgramLink().LinkIdle = kTrue;
        }
        main.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }
};
