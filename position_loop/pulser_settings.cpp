#include "position_loop/pulser_settings.h"

#include <cmath>

#include "link/protocol.h"
#include "position_loop/pulser_entries.h"

float ToPulserVelocity(float rpm, float encoderResolution) {
    return rpm * encoderResolution / 1200.0f;
}

bool PulserVelocityAccepted(float velocity) { return velocity > 0 && velocity <= 65535; }

float ToPulserAcceleration(float acceleration, float encoderResolution) {
    return acceleration * encoderResolution / 2000.0f / 20.0f;
}

bool PulserAccelerationAccepted(float acceleration) {
    return acceleration > 1 && acceleration <= 65535;
}

bool PulserDistanceAccepted(double distance) { return distance > 0 && distance < 2147483647.0; }

PulserDistanceWords SplitPulserDistance(double distance) {
    const double high = std::trunc(double(RoundHalfEven(distance)) / 65536.0);
    // The low half from the distance itself, in double precision: a single-precision distance
    // near a multiple of 65536 would round onto the next one and give a low half of 65536.
    return {float(high), float(distance - high * 65536.0)};
}

float ToPulserInterval(float ms) { return ms * 2.0f; }

bool PulserIntervalAccepted(float interval) { return interval > 0 && interval <= 32767; }

bool PulserRepeatAccepted(float repeat) { return repeat > 0 && repeat <= 32767; }

int32_t EstimateCycleTime(float acceleration, float velocity, float distanceHigh, float distanceLow,
                          float interval) {
    const float a = acceleration / 100.0f;
    if (!(a > 0) || !(velocity > 0)) return 0;
    const float b = velocity / a;  // time to reach the velocity
    const float c = b * b * a;     // distance of the acceleration and the deceleration together
    const float d = distanceHigh * 65536.0f + distanceLow;
    float estimate;
    if (d > c) {
        estimate = (2.0f * (d - c) / velocity + 4.0f * b + interval) / 2.0f;
    } else {
        const float s = std::sqrt(d / a);
        estimate = (4.0f * s + interval) / 2.0f;
    }
    return RoundHalfEven(estimate);
}

int32_t EstimateCycleTime() {
    return EstimateCycleTime(
        PositionSettings().PulserAcceleration, PositionSettings().PulserVelocity,
        PositionSettings().PulserDistanceHigh, PositionSettings().PulserDistanceLow,
        PositionSettings().PulserInterval);
}
