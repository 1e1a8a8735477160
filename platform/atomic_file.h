#pragma once
// Files the tool writes whole: a temporary file beside the old one replaces it only when complete.
#include <QByteArray>
#include <QString>

// False when the file could not be written completely; the old file is then left as it was.
bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes);
