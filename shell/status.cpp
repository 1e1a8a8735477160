/*
 * Keeps the status text before handing it to the sink, so StatusText answers without one.
 */
#include "shell/status.h"

void SetStatusText(const QString& text) {
    SharedState& shared = Shared();
    shared.statusText = text;
    if (shared.statusSink) shared.statusSink(text);
}

QString StatusText() { return Shared().statusText; }

void SetStatusSink(StatusSink sink) { Shared().statusSink = std::move(sink); }
