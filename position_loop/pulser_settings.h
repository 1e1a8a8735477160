#pragma once
// The internal pulser's settings as the test run sends them: conversions from the entered values
// to the drive's units, the ranges the drive accepts, and the estimate of one motion cycle.
#include <cstdint>

// What a rejected entry gets: the text its box is reset to and the message the user sees.
struct PulserRejection {
    const char* resetText;
    const char* message;
};
inline constexpr PulserRejection kBadVelocity = {"1",
                                                 "Please enter a valid value for maximum speed"};
inline constexpr PulserRejection kBadAcceleration = {"10",
                                                     "Please enter a valid acceleration value"};
inline constexpr PulserRejection kBadDistance = {"40000", "Please enter a valid distance value"};
inline constexpr PulserRejection kBadInterval = {"50", "Please enter a valid interval value value"};
inline constexpr PulserRejection kBadRepeat = {"5", "WRONG_REPEAT_TIME_VALUE_MESSAGE"};

// r/min to 0.01 count per tick.
float ToPulserVelocity(float rpm, float encoderResolution);
bool PulserVelocityAccepted(float velocity);
// Revolutions per second squared to 0.01 count per tick per tick.
float ToPulserAcceleration(float acceleration, float encoderResolution);
bool PulserAccelerationAccepted(float acceleration);
// The distance in pulses, checked before either half is sent.
bool PulserDistanceAccepted(double distance);
struct PulserDistanceWords {
    float high;  // register 23
    float low;   // register 24
};
PulserDistanceWords SplitPulserDistance(double distance);
// Milliseconds to ticks.
float ToPulserInterval(float ms);
bool PulserIntervalAccepted(float interval);
bool PulserRepeatAccepted(float repeat);

// The time one test move and its dwell take, from the values sent to the drive (acceleration,
// velocity, distance high and low, interval); twice the result is taken as milliseconds.
// 0 when the acceleration or the velocity is not positive.
int32_t EstimateCycleTime(float acceleration, float velocity, float distanceHigh, float distanceLow,
                          float interval);
// The same from the values the last test run sent.
int32_t EstimateCycleTime();
