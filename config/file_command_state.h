#pragma once
// What the file commands (file_commands.cpp) keep between runs, kept apart from their dialogs so
// that the command line, which reads parameter files and resets the parameter set's state too,
// needs no widget code.
#include <QString>
#include <memory>

class AtomicFile;

// Marks a file or drive command as running, and as ended (which runs what waited for it).
void BeginFileCommand();
void EndFileCommand();
// The file a save writes through: the test seam's when one is set, else an AtomicFile.
std::unique_ptr<AtomicFile> MakeSaveFile(const QString& fileName);
