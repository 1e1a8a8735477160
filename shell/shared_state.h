#pragma once
// State the main window sets when it loads and every window shares. Below the main window: the
// link, the parameter commands and the windows use it, and the main window installs what it does.
#include <QString>
#include <cstdint>
#include <functional>

// What enabling the drive commands does; the main window installs it at its start. Without one
// nothing happens.
using DriveCommandsHandler = std::function<void(int16_t enable)>;
// Where the status text goes besides being kept (see shell/status.h).
using StatusSink = std::function<void(const QString& text)>;

// What the windows share besides the link, the parameter set and the trace settings.
struct SharedState {
    // True (-1) from a tool window's load to its unload; a single flag, not a count. The file and
    // drive commands of the main window refuse to run while it is set.
    int16_t ToolWindowOpen = 0;
    // Status panel 2's text as last set, and what the main window installed to show it.
    QString statusText;
    StatusSink statusSink;
    DriveCommandsHandler driveCommandsHandler;

    // ToolWindowOpen back to false, as at program start; the installed handlers and the status
    // text stay.
    void Reset() { ToolWindowOpen = 0; }
};
// The program's one copy.
SharedState& Shared();

// Enables (-1) or disables (0) every command that needs a connected drive.
void EnableDriveCommands(int16_t enable);

void SetDriveCommandsHandler(DriveCommandsHandler handler);
