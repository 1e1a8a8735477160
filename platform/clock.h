#pragma once
// The millisecond clock and Pause. Every wait of the tool goes through Pause, which keeps the
// interface alive while it waits. Tests switch to a virtual clock that Pause advances, so that a
// dead-link retry series costs no wall time.
#include <cstdint>
#include <functional>

// Microseconds since an arbitrary start; monotonic.
int64_t NowMicroseconds();
// Milliseconds since the same start.
int64_t NowMs();

// The time of day as milliseconds since 1970 (UTC), for what a user reads (when a trace was
// taken). Under the virtual clock it moves with the virtual clock from the moment it was switched
// on, or from the time SetVirtualWallClock gave, so that a replayed session shows the same times.
int64_t WallClockMs();
void SetVirtualWallClock(int64_t msSinceEpoch);

// Returns after at least `ms` milliseconds, processing user-interface events meanwhile.
void Pause(int32_t ms);
// The same for the short steps of a wait that may end early (the fast link's). These are not
// reported to the pause observer: they are no wait a drive's timing asks for.
void PauseMicroseconds(int64_t microseconds);

// Virtual time for tests: Pause advances the clock instead of waiting; events are still processed
// once per Pause so that deferred actions run.
void UseVirtualClock(bool on);
bool VirtualClockInUse();
void AdvanceVirtualClock(int64_t microseconds);
// Tests that pin the timing of an action see the length of every Pause as it starts.
void ObservePauses(std::function<void(int32_t ms)> observer);
