/*
 * Keeps the current source name in one static; nested WriteSource objects must end in reverse
 * order to restore it correctly.
 */
#include "link/write_source.h"

#include <utility>

namespace {
QString& Current() {
    static QString current;
    return current;
}
}  // namespace

WriteSource::WriteSource(QString name) : previous_(std::exchange(Current(), std::move(name))) {}

WriteSource::~WriteSource() { Current() = std::move(previous_); }

const QString& CurrentWriteSource() { return Current(); }
