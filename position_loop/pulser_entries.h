#pragma once
// The internal pulser's settings: the entries the position loop window shows (they persist
// across openings of that window until the program ends) and the values last sent to the drive.

extern float PulserEntryVelocity;      // r/min
extern float PulserEntryAcceleration;  // revolutions per second squared
extern float PulserEntryDistance;      // pulses
extern float PulserEntryInterval;      // ms
extern float PulserEntryRepeat;

// As last written by a test run (0 until then), in the drive's units: 0.01 count per tick,
// 0.01 count per tick per tick, the distance's two 16-bit halves, ticks, repetitions.
extern float PulserVelocity;
extern float PulserAcceleration;
extern float PulserDistanceHigh;
extern float PulserDistanceLow;
extern float PulserInterval;
extern float PulserRepeat;

// Start values of the entries, the values last sent and the position loop's parameter copies.
void ResetPulserEntries();
