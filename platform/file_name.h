#pragma once
// File names as the system gives them: bytes. A name from the command line that is not UTF-8
// keeps each byte that does not decode as a lone surrogate (U+DC80..U+DCFF), which no decoded
// text can hold, so that the name opened is the name given, byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>

// `bytes` as text: UTF-8 where it is, each other byte kept as U+DC00 + the byte.
QString FileNameFromBytes(const QByteArray& bytes);
// The bytes `name` stands for: the inverse of FileNameFromBytes, UTF-8 for everything else.
QByteArray FileNameBytes(const QString& name);
// The program's arguments after argv[0], each decoded as FileNameFromBytes does.
QStringList ArgumentsFromBytes(int argc, const char* const* argv);
