#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {
bool virtualClock = false;
int64_t virtualNow = 0;
// The time of day the virtual clock's `virtualWallAt` stands for.
int64_t virtualWallMs = 0;
int64_t virtualWallAt = 0;
std::function<void(int32_t)> pauseObserver;

// The last part of a real wait, slept precisely rather than left to a timer.
constexpr int64_t kPreciseTailUs = 1500;

int64_t SteadyMicroseconds() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration_cast<microseconds>(steady_clock::now() - start).count();
}

int64_t RealWallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t NowMicroseconds() { return virtualClock ? virtualNow : SteadyMicroseconds(); }

int64_t NowMs() { return NowMicroseconds() / 1000; }

void UseVirtualClock(bool on) {
    if (on && !virtualClock) {
        virtualNow = SteadyMicroseconds();
        virtualWallMs = RealWallClockMs();
        virtualWallAt = virtualNow;
    }
    virtualClock = on;
}

int64_t WallClockMs() {
    return virtualClock ? virtualWallMs + (virtualNow - virtualWallAt) / 1000 : RealWallClockMs();
}

void SetVirtualWallClock(int64_t msSinceEpoch) {
    virtualWallMs = msSinceEpoch;
    virtualWallAt = virtualNow;
}

bool VirtualClockInUse() { return virtualClock; }

void AdvanceVirtualClock(int64_t microseconds) { virtualNow += microseconds; }

void ObservePauses(std::function<void(int32_t ms)> observer) {
    pauseObserver = std::move(observer);
}

void Pause(int32_t ms) {
    if (pauseObserver) pauseObserver(ms);
    if (ms < 0) ms = 0;
    if (virtualClock) {
        virtualNow += int64_t(ms) * 1000 + 1;
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        return;
    }
    PauseMicroseconds(int64_t(ms) * 1000);
}

void PauseMicroseconds(int64_t microseconds) {
    if (microseconds < 0) microseconds = 0;
    if (virtualClock) {
        virtualNow += microseconds;
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        return;
    }
    const int64_t end = SteadyMicroseconds() + microseconds;
    // A nested event loop with a timer for all but the last millisecond, so that nothing busy-
    // loops; the timer's wake-up is only good to about a millisecond, so the rest is slept
    // precisely once the events that came meanwhile have run. Each request byte's pause is
    // then one millisecond, not one and a half.
    for (;;) {
        const int64_t left = end - SteadyMicroseconds();
        if (left <= 0) break;
        if (!QCoreApplication::instance()) break;
        if (left <= kPreciseTailUs) {
            QCoreApplication::processEvents();
            const int64_t rest = end - SteadyMicroseconds();
            if (rest > 0) std::this_thread::sleep_for(std::chrono::microseconds(rest));
            break;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int((left - kPreciseTailUs) / 1000) + 1);
        loop.exec();
    }
}
