#include "config/file_commands.h"

// The parameter transfers come with their own work; until then the commands do nothing.
void SaveCommand() {}
void SaveAsCommand() {}
void OpenCommand() {}
void DownloadToDriveCommand() {}
void ResetDriveCommand() {}
