#pragma once
// Status panel 2 of the main window: "Communicating..." while an action talks to the drive,
// "Ready" when it ends.
#include <QString>

inline constexpr const char* kStatusCommunicating = "Communicating...";
inline constexpr const char* kStatusReady = "Ready";

void SetStatusText(const QString& text);
QString StatusText();
