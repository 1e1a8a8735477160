#pragma once
// The main window's file and drive commands, run once no tool window is open.
void SaveCommand();             // File > Save
void SaveAsCommand();           // File > Save As
void OpenCommand();             // File > Open
void DownloadToDriveCommand();  // Drive > Download to Drive
void ResetDriveCommand();       // Drive > Reset Drvie
