/*
 * Keeps the one flag that says a file or drive command is running, the actions waiting for that
 * command to end, and the replaceable maker of save files. BeginFileCommand and EndFileCommand
 * bracket a command, and ending it runs what WhenNoFileCommand queued meanwhile. The rest finds
 * and reads parameter files, turning a failed read or parse into a problem text instead of a
 * dialog.
 */
#include "config/file_command_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

#include "config/file_commands.h"
#include "config/parameter_file.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

bool commandRunning = false;
SaveFileMaker saveFileMaker;

// What waits for the running command to end (an Exit, for example).
struct AfterCommand {
    // Becomes null when the object is destroyed, so an action whose context has gone is dropped,
    // not run.
    QPointer<QObject> context;
    std::function<void()> action;
};
std::vector<AfterCommand> afterCommand;
}  // namespace

void BeginFileCommand() { commandRunning = true; }

// The flag falls before the actions run, so one that calls WhenNoFileCommand again runs at once.
// The list is emptied first, so nothing can change it under the loop.
void EndFileCommand() {
    commandRunning = false;
    for (AfterCommand& next : std::exchange(afterCommand, {}))
        if (next.context) next.action();
}

std::unique_ptr<AtomicFile> MakeSaveFile(const QString& fileName) {
    return saveFileMaker ? saveFileMaker(fileName) : std::make_unique<AtomicFile>(fileName);
}

bool FileCommandRunning() { return commandRunning; }

void WhenNoFileCommand(QObject* context, std::function<void()> action) {
    if (!commandRunning) {
        action();
        return;
    }
    afterCommand.push_back({context, std::move(action)});
}

// Waiting actions are discarded here without being run.
void ResetFileCommandState() {
    commandRunning = false;
    afterCommand.clear();
    saveFileMaker = nullptr;
}

void SetSaveFileMaker(SaveFileMaker maker) { saveFileMaker = std::move(maker); }

QString InstalledDataPath(const QString& name) {
    // The shared data folder as seen from the program's folder once installed (bin/ and
    // share/servolyn/ under one prefix), so that a package may be installed anywhere.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" SERVOLYN_DATA_FROM_BIN "/" +
                           name);
}

QString DefaultParameterFilePath() {
    // Beside the program in the build folder; in the shared data folder once installed.
    const QString besideProgram = QCoreApplication::applicationDirPath() + "/Default.tpf";
    const QString installed = InstalledDataPath("Default.tpf");
    // With neither file present the path beside the program is returned, so the result may name a
    // missing file.
    if (!QFileInfo(besideProgram).isFile() && QFileInfo(installed).isFile()) return installed;
    return besideProgram;
}

LoadedParameterFile ReadParameterFileFrom(const QString& fileName) {
    LoadedParameterFile loaded;
    const std::optional<QByteArray> bytes =
        ReadRegularFile(fileName, kMaxParameterFileBytes, loaded.problem);
    if (!bytes) return loaded;
    // Entries stay in the result even when the file is incomplete: LoadParameterFile takes them
    // before it looks at ok.
    loaded.parsed = ParseParameterFile(*bytes);
    loaded.ok = loaded.parsed.complete;
    if (const auto& wrong = loaded.parsed.mismatch) {
        loaded.problem = QString("%1, line %2: index \"%3\", but this line holds register %4")
                             .arg(fileName)
                             .arg(wrong->line)
                             .arg(wrong->indexText)
                             .arg(wrong->expectedRegister);
    } else if (!loaded.ok) {
        loaded.problem = QString("%1: not a parameter file of %2 lines \"index&value\"")
                             .arg(fileName)
                             .arg(kParameterCount);
    }
    return loaded;
}

// False for a folder, so SaveParameterFile asks no replace question about one.
bool FileExists(const QString& fileName) { return QFileInfo(fileName).isFile(); }
