#include "position_loop/pulser_entries.h"

#include "position_loop/position_parameters.h"

float PulserEntryVelocity = 1000;
float PulserEntryAcceleration = 100;
float PulserEntryDistance = 40000;
float PulserEntryInterval = 50;
float PulserEntryRepeat = 1;

float PulserVelocity = 0;
float PulserAcceleration = 0;
float PulserDistanceHigh = 0;
float PulserDistanceLow = 0;
float PulserInterval = 0;
float PulserRepeat = 0;

void ResetPulserEntries() {
    PulserEntryVelocity = 1000;
    PulserEntryAcceleration = 100;
    PulserEntryDistance = 40000;
    PulserEntryInterval = 50;
    PulserEntryRepeat = 1;
    PulserVelocity = PulserAcceleration = 0;
    PulserDistanceHigh = PulserDistanceLow = 0;
    PulserInterval = PulserRepeat = 0;
    ResetPositionParameters();
}
