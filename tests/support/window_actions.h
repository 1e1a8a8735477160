#pragma once
// Every window action that exchanges with the drive, as a user starts it: the table the golden
// logs and the fault matrix run, each action with the set-up it needs before it.
#include <functional>
#include <vector>

class MDIForm1;
class QTemporaryDir;
class QLineEdit;
struct TestDrive;

struct Scene {
    TestDrive& fixture;
    MDIForm1& window;
    QTemporaryDir& dir;
};

struct Action {
    const char* name;
    bool connect;                       // the drive connected before the action
    std::function<void(Scene&)> setup;  // the drive is still healthy here
    std::function<void(Scene&)> act;
};

const std::vector<Action>& Actions();

// Timers run on the wall clock: the actions tick them by hand, so that where a tick falls does
// not depend on how fast the machine is.
void StopWindowTimers();
// Stops whatever an action left running (a scope capture, a position loop run) and its timers.
void StopRunningWindows();
