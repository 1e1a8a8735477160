#pragma once
// The internal pulser's settings: the entries the position loop window shows (they persist
// across openings of that window until the program ends) and the values last sent to the drive.

extern float PulserEntryVelocity;
extern float PulserEntryAcceleration;
extern float PulserEntryDistance;
extern float PulserEntryInterval;
extern float PulserEntryRepeat;

extern float PulserVelocity;
extern float PulserAcceleration;
extern float PulserDistance;
extern float PulserRepeat;
extern float PulserInterval;

void ResetPulserEntries();
