#pragma once
// State the main window sets when it loads and every window shares. Below the main window: the
// link, the parameter commands and the windows use it, and the main window installs what it does.
#include <cstdint>
#include <functional>

// True (-1) from a tool window's load to its unload; a single flag, not a count. The file and
// drive commands of the main window refuse to run while it is set.
extern int16_t ToolWindowOpen;

// Enables (-1) or disables (0) every command that needs a connected drive.
void EnableDriveCommands(int16_t enable);

// What enabling the drive commands does; the main window installs it at its start. Without one
// nothing happens.
using DriveCommandsHandler = std::function<void(int16_t enable)>;
void SetDriveCommandsHandler(DriveCommandsHandler handler);

// ToolWindowOpen back to false, as at program start.
void ResetSharedState();
