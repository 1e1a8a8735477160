#pragma once
// The position loop's settings: its parameters as the tuning window last read or wrote them, and
// the internal pulser's entries and the values last sent. They live as long as the program runs;
// the window reads the parameters from the drive whenever it opens, and the entries persist
// across its openings.

struct PositionLoopSettings {
    float PositionKp = 0;           // register 6
    float PositionKi = 0;           // register 7
    float PositionKd = 0;           // register 8
    float MotorPolePairs = 0;       // register 34
    float CamNumerator = 0;         // register 14
    float CamDenominator = 0;       // register 15
    float FollowingErrorLimit = 0;  // register 18
    float SignalSettings = 0;       // register 255, bit field

    // The pulser entries the window shows.
    float PulserEntryVelocity = 1000;     // r/min
    float PulserEntryAcceleration = 100;  // revolutions per second squared
    float PulserEntryDistance = 40000;    // pulses
    float PulserEntryInterval = 50;       // ms
    float PulserEntryRepeat = 1;

    // As last written by a test run (0 until then), in the drive's units: 0.01 count per tick,
    // 0.01 count per tick per tick, the distance's two 16-bit halves, ticks, repetitions.
    float PulserVelocity = 0;
    float PulserAcceleration = 0;
    float PulserDistanceHigh = 0;
    float PulserDistanceLow = 0;
    float PulserInterval = 0;
    float PulserRepeat = 0;

    // Start values of the entries, the values last sent and the parameter copies.
    void Reset() { *this = PositionLoopSettings{}; }
};
// The program's one copy; its addresses stay valid while the program runs.
PositionLoopSettings& PositionSettings();
