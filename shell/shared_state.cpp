#include "shell/shared_state.h"

namespace {
DriveCommandsHandler driveCommandsHandler;
}  // namespace

int16_t ToolWindowOpen = 0;  // false

void EnableDriveCommands(int16_t enable) {
    if (driveCommandsHandler) driveCommandsHandler(enable);
}

void SetDriveCommandsHandler(DriveCommandsHandler handler) {
    driveCommandsHandler = std::move(handler);
}

void ResetSharedState() { ToolWindowOpen = 0; }
