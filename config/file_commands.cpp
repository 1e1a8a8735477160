#include "config/file_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <functional>

#include "config/drive_transfer.h"
#include "config/file_command_state.h"
#include "config/parameter_file.h"
#include "config/parameter_set.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/write_source.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "shell/shared_state.h"

namespace {

// One file or drive command at a time, and only on a free link: the transfers pause with the
// interface alive, so a second command could otherwise start inside the first one's exchanges.
void RunCommand(std::function<void()> body) {
    QObject* context = DialogParent();
    if (!context) context = QCoreApplication::instance();
    WhenLinkFree(ProgramLink(), context, [body = std::move(body)] {
        if (FileCommandRunning()) return;
        BeginFileCommand();
        body();
        EndFileCommand();
    });
}

// The drive commands stay disabled while values go to or come from the drive. Afterwards they
// come back only if the port is still open: the connect dialog stays usable meanwhile and may
// have closed it.
void DisableDriveCommands() { EnableDriveCommands(kFalse); }
void RestoreDriveCommands() {
    EnableDriveCommands(ProgramLink().MSComm1.PortOpen() ? kTrue : kFalse);
}

void GiveBackSaveCount() {
    ParameterSet& set = Parameters();
    if (set.SaveMode == 0 && set.SaveCounter < 3) --set.SaveCounter;
}
}  // namespace

void ShowFileError() { ShowMessage(kFileErrorText, kFileErrorTitle, MessageIcon::Error); }

bool ConfirmReplace(const QString& fileName) {
    return ShowMessage(QDir::toNativeSeparators(fileName) + kReplaceQuestion, "Save As",
                       MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::No;
}

bool WriteParameterFile(const QString& fileName) {
    // The new contents go to a temporary file beside the old one, which is replaced only when
    // they are complete: a dead link or a full disk leaves the old file as it was.
    // Only an ordinary file is replaced, and that is known before the drive is read: a device
    // or a FIFO at the name is refused as a file that cannot be created is.
    const std::unique_ptr<AtomicFile> file = MakeSaveFile(fileName);
    if (!file->open()) {
        ShowFileError();
        return false;
    }
    DisableDriveCommands();
    const bool complete = ReadParameterSet(ProgramLink(), DialogParent());
    RestoreDriveCommands();
    if (!complete) {
        file->cancelWriting();
        return false;
    }
    // A write to a full disk often fails only when the buffer is flushed, and commit() does not
    // notice a failed flush: it would put the short file in place of the old one. So the bytes
    // must be on disk before the commit, or the save is abandoned.
    const QByteArray bytes = FormatParameterFile(Parameters().IndexList, Parameters().WorkingSet);
    if (file->write(bytes) != bytes.size() || !file->flush()) {
        file->cancelWriting();
        ShowFileError();
        return false;
    }
    if (!file->commit()) {
        ShowFileError();
        return false;
    }
    return true;
}

void SaveParameterFile() {
    ParameterSet& set = Parameters();
    set.CommonDialog1.Filter = kSaveFilter;
    QString fileName;
    if (set.SaveMode == 0 && set.SaveCounter >= 3 && !set.CommonDialog1.FileName.isEmpty()) {
        fileName = set.CommonDialog1.FileName;
    } else {
        const auto chosen =
            AskSaveFileName({"Save As", set.CommonDialog1.Filter, set.CommonDialog1.FileName, {}});
        if (!chosen || chosen->isEmpty()) {
            GiveBackSaveCount();
            return;
        }
        // A file the user declined to replace never becomes the name Save reuses.
        if (FileExists(*chosen) && !ConfirmReplace(*chosen)) {
            GiveBackSaveCount();
            return;
        }
        fileName = *chosen;
        set.CommonDialog1.FileName = fileName;
    }
    if (!WriteParameterFile(fileName)) GiveBackSaveCount();
}

bool LoadParameterFile(int16_t useDefaultFile) {
    ParameterSet& set = Parameters();
    const bool reset = useDefaultFile != kFalse;
    QString fileName;
    if (reset) {
        // Reset reads the default file without making it the name a later Save reuses.
        fileName = DefaultParameterFilePath();
    } else {
        set.CommonDialog1.Filter = kOpenFilter;
        const auto chosen =
            AskOpenFileName({"Open", set.CommonDialog1.Filter, set.CommonDialog1.FileName, {}});
        if (!chosen || chosen->isEmpty()) return false;
        fileName = *chosen;
    }

    const LoadedParameterFile loaded = ReadParameterFileFrom(fileName);
    auto& values = reset ? set.FactorySet : set.WorkingSet;
    TakeEntries(loaded.parsed, set, values);
    if (!loaded.ok) {
        ShowFileError();
        return false;
    }
    // Only a file that was read whole becomes the name Save reuses: a wrong file picked under
    // "All Files" must not be overwritten by the next Save.
    if (!reset) set.CommonDialog1.FileName = fileName;

    // The journal names the menu item and the file the values came from.
    const WriteSource source(reset ? QStringLiteral("Drive > Reset Drvie")
                                   : "File > Open " + QDir::toNativeSeparators(fileName));
    DisableDriveCommands();
    if (reset)
        WriteFactorySet(ProgramLink());
    else
        WriteParameterSet(ProgramLink());
    RestoreDriveCommands();
    return true;
}

void SaveCommand() {
    RunCommand([] {
        ++Parameters().SaveCounter;
        Parameters().SaveMode = 0;
        SaveParameterFile();
    });
}

void SaveAsCommand() {
    RunCommand([] {
        Parameters().SaveMode = 1;
        SaveParameterFile();
    });
}

void OpenCommand() {
    RunCommand([] { LoadParameterFile(kFalse); });
}

void DownloadToDriveCommand() {
    RunCommand([] {
        if (ShowMessage(kDownloadQuestion, kDownloadTitle, MessageIcon::Warning,
                        MessageButtons::YesNo) != MessageAnswer::Yes)
            return;
        const WriteSource source("Drive > Download to Drive");
        DisableDriveCommands();
        StoreToDrive(ProgramLink(), DialogParent());
        RestoreDriveCommands();
    });
}

void ResetDriveCommand() {
    RunCommand([] {
        if (ShowMessage(kResetQuestion, kProductTitle, MessageIcon::Warning,
                        MessageButtons::YesNo) != MessageAnswer::Yes)
            return;
        LoadParameterFile(kTrue);
    });
}
