#pragma once
// The position loop's parameters as the tuning window last read or wrote them. They live as long
// as the program runs; the window reads them all from the drive whenever it opens.

extern float PositionKp;           // register 6
extern float PositionKi;           // register 7
extern float PositionKd;           // register 8
extern float MotorPolePairs;       // register 34
extern float CamNumerator;         // register 14
extern float CamDenominator;       // register 15
extern float FollowingErrorLimit;  // register 18
extern float SignalSettings;       // register 255, bit field

void ResetPositionParameters();
