#pragma once
// The drive's error history read as its ten record words, newest first, with the error tracing
// window's exchange (five attempts, the long wait before the reply and none after): what a tune
// compares before and after a test to tell a new record.
#include <optional>
#include <vector>

class DriveLink;

// Nothing when the attempts ran out or the reply is short.
std::optional<std::vector<int>> ReadErrorHistoryWords(DriveLink& link);
