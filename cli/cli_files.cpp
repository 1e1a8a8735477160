/*
 * Reports a command's file problems in one manner: the reason goes to the seams first,
 * kFileErrorText after it, and the caller gets false. CsvFileArguments only collects names and
 * says nothing.
 */
#include "cli/cli_files.h"

#include "config/file_commands.h"
#include "platform/atomic_file.h"

bool ReadSetFile(const QString& fileName, ParsedParameterFile& parsed, CliSeams& seams) {
    const LoadedParameterFile loaded = ReadParameterFileFrom(fileName);
    // The caller's set is overwritten even when the read failed, so only the returned value tells
    // whether it may be used.
    parsed = loaded.parsed;
    if (!loaded.ok) {
        seams.Say(loaded.problem);
        seams.Say(kFileErrorText);
    }
    return loaded.ok;
}

bool CheckOutputFile(const QString& fileName, CliSeams& seams) {
    QString reason;
    if (CheckWritableTarget(fileName, &reason)) return true;
    seams.Say(reason);
    seams.Say(kFileErrorText);
    return false;
}

QStringList CsvFileArguments(const QStringList& args) {
    QStringList names;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--csv" && i + 1 < args.size() && args[i + 1] != "-") names << args[i + 1];
        // mid(6) drops the six characters of "--csv=": "--csv=a.csv" gives "a.csv".
        if (args[i].startsWith("--csv=") && args[i] != "--csv=-") names << args[i].mid(6);
    }
    return names;
}

bool SaveAtomically(const QString& fileName, const QByteArray& bytes, CliSeams& seams) {
    QString reason;
    if (!WriteFileAtomically(fileName, bytes, &reason)) {
        seams.Say(reason);
        seams.Say(kFileErrorText);
        return false;
    }
    return true;
}
