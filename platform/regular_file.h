#pragma once
// Reading a file the user named, which must be an ordinary file: a FIFO, a terminal or a device
// would block the read for ever or feed it endless bytes, so they are refused before any read.
#include <QByteArray>
#include <QString>
#include <optional>

// What kind of thing `mode` (of stat) is, for a message: "a FIFO", "a character device", ...
QString FileKindText(unsigned mode);

// The first `maxBytes` bytes of the regular file `fileName` (a name as FileNameBytes takes it;
// symbolic links are followed). The file is opened without blocking, so that a FIFO or a
// terminal put in its place is refused at once. Nothing, with `error` set to a sentence naming
// the file, when it cannot be opened or read or is not a regular file.
std::optional<QByteArray> ReadRegularFile(const QString& fileName, qint64 maxBytes, QString& error);
