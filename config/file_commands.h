#pragma once
// The main window's file and drive commands, run once no tool window is open: saving the drive's
// parameter set to a file, loading a file into the drive, storing, and resetting from the default
// file beside the program.
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/parameter_file.h"
#include "config/parameter_set.h"

class QObject;
class AtomicFile;

void SaveCommand();             // File > Save
void SaveAsCommand();           // File > Save As
void OpenCommand();             // File > Open
void DownloadToDriveCommand();  // Drive > Download to Drive
void ResetDriveCommand();       // Drive > Reset Drvie

// Behind Save and Save As: asks for a file name unless Save reuses the last one, then writes the
// drive's set to it.
void SaveParameterFile();
// Reads the set from the drive and writes it to `fileName`. The file is replaced only once all 14
// registers were read and the new contents are complete on disk; a file that cannot be written
// (no folder, no permission, a full disk) is reported and left as it was. True when written.
bool WriteParameterFile(const QString& fileName);

// Open (false): a file the user chooses, into WorkingSet, then written to the drive. Reset (true):
// the default file, into FactorySet, then written to the drive and stored. True when the file was
// read and its values sent.
bool LoadParameterFile(int16_t useDefaultFile);
// A parameter file read from disk as Open and Reset read it: an ordinary file only (a FIFO or a
// terminal is refused at once, never waited on), its first bytes parsed.
struct LoadedParameterFile {
    ParsedParameterFile parsed;  // the entries before the first fault
    bool ok = false;             // read whole, all 14 entries
    QString problem;             // when not ok: what is wrong, naming the file (and the line)
};
LoadedParameterFile ReadParameterFileFrom(const QString& fileName);

// True when `fileName` names an existing ordinary file.
bool FileExists(const QString& fileName);
// Asks whether to replace `fileName`; false only when the user answers No.
bool ConfirmReplace(const QString& fileName);

// The default parameter file beside the program, which Reset reads; once installed, the one in
// the shared data folder when none lies beside the program.
QString DefaultParameterFilePath();
// `name` in the shared data folder of an installed program (the manual, the default file).
QString InstalledDataPath(const QString& name);

// True while one of the commands above is running (it talks to the drive in many exchanges).
bool FileCommandRunning();
// Runs `action` now when no command runs, otherwise right after the running one has ended. The
// action is dropped when `context` is destroyed before then.
void WhenNoFileCommand(QObject* context, std::function<void()> action);

// No command running or waiting, and the real save file, as at program start (part of the
// parameter set's reset).
void ResetFileCommandState();

// Test seam: makes the file a save writes through, an AtomicFile on `fileName` unless a test puts
// one in its place whose writes fail as on a full disk. An empty function restores the real one.
using SaveFileMaker = std::function<std::unique_ptr<AtomicFile>(const QString& fileName)>;
void SetSaveFileMaker(SaveFileMaker maker);

// Parameter files are a few hundred bytes; reading stops here so that a wrong file chosen under
// "All Files" cannot fill the memory.
inline constexpr qint64 kMaxParameterFileBytes = 1 << 20;

inline constexpr const char* kSaveFilter = "*.tpf|*.tpf";
inline constexpr const char* kOpenFilter = "*.tpf|*.tpf|All Files (*.*)";
inline constexpr const char* kFileErrorText = "Unable to read or write file.";
inline constexpr const char* kFileErrorTitle = "File Error";
// The file error box: a file could not be read or written, or is no regular file.
void ShowFileError();
inline constexpr const char* kReplaceQuestion = " already exists. Do you want to replace it?";
inline constexpr const char* kDownloadQuestion =
    "Are you sure that you want to download the new configurations to the drive";
inline constexpr const char* kDownloadTitle = "Download to Drive";
inline constexpr const char* kResetQuestion = "Are you sure that you want to reset the drive?";
