#pragma once
// Status panel 2 of the main window: "Communicating..." while an action talks to the drive,
// "Ready" when it ends. Below the main window: any layer may set the text, and the main window
// shows it through the sink it installs.
#include <QString>
#include <functional>

#include "shell/shared_state.h"

inline constexpr const char* kStatusCommunicating = "Communicating...";
inline constexpr const char* kStatusReady = "Ready";

void SetStatusText(const QString& text);
QString StatusText();

// Where the text goes besides being kept (StatusSink, in the shared state); the main window
// installs it at its start. Without one the text is only kept.
void SetStatusSink(StatusSink sink);
