#include "shell/status.h"

namespace {
QString statusText;
StatusSink statusSink;
}  // namespace

void SetStatusText(const QString& text) {
    statusText = text;
    if (statusSink) statusSink(text);
}

QString StatusText() { return statusText; }

void SetStatusSink(StatusSink sink) { statusSink = std::move(sink); }
