#pragma once
// A window's last trace as plain data: every channel it captured, in the units its own plot and
// labels use, and what is needed to put a time on each sample.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "platform/clock.h"

// What a channel holds, so that metrics find their channels whatever the window calls them.
enum class ChannelRole { Current, StepCommand, Velocity, FollowingError };

// How the window itself labels a channel's values, which the cursor readout follows: "I", "A"
// and 3 decimals read "I: 0.900 A".
struct ChannelLabel {
    QString name;  // empty: the readout names the channel by its column
    QString unit;
    int decimals = 0;
};

struct RecordedChannel {
    ChannelRole role;
    QString column;             // the CSV header: name and unit, e.g. "current_A"
    QString unit;               // as a reader sees it: "A", "mA", "r/min", "pulses"
    std::vector<float> values;  // as the window holds them
    ChannelLabel label = {};
};

// A value in force while the trace was taken, as the window labels it: "Kp" and "600".
struct TraceSetting {
    QString name;
    QString value;
};

struct TraceRecord {
    enum class Kind { StepTest, Run };
    Kind kind = Kind::Run;
    // Runs: milliseconds between samples. The step test's sample period is the drive's current
    // loop period, which only the user can tell (the Metrics window's setting).
    double sampleMs = 0;
    double stepAmps = 0;  // step test: the commanded step
    std::vector<RecordedChannel> channels;
    // What a reader needs to take the trace again: where and when it was taken, and the gains,
    // amplitude or pulser settings it was taken with (empty or invalid: not known).
    QString port;
    QDateTime taken;
    std::vector<TraceSetting> settings;

    int Samples() const { return channels.empty() ? 0 : int(channels.front().values.size()); }
    // The channel of `role`, or null.
    const RecordedChannel* Find(ChannelRole role) const {
        for (const RecordedChannel& channel : channels)
            if (channel.role == role) return &channel;
        return nullptr;
    }
};

// When `trace` was taken, or now by the program's clock for a plot without one: the date a
// picture's caption gives.
inline QDateTime TakenOrNow(const std::optional<TraceRecord>& trace) {
    return trace && trace->taken.isValid() ? trace->taken
                                           : QDateTime::fromMSecsSinceEpoch(WallClockMs());
}
