/*
 * Holds the program's one shared state, built at its first use, and forwards drive-command
 * switches to the installed handler.
 */
#include "shell/shared_state.h"

SharedState& Shared() {
    static SharedState state;
    return state;
}

void EnableDriveCommands(int16_t enable) {
    if (Shared().driveCommandsHandler) Shared().driveCommandsHandler(enable);
}

void SetDriveCommandsHandler(DriveCommandsHandler handler) {
    Shared().driveCommandsHandler = std::move(handler);
}
