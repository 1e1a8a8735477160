#include "position_loop/pulser_entries.h"

float PulserEntryVelocity = 1000;
float PulserEntryAcceleration = 100;
float PulserEntryDistance = 40000;
float PulserEntryInterval = 50;
float PulserEntryRepeat = 1;

float PulserVelocity = 0;
float PulserAcceleration = 0;
float PulserDistance = 0;
float PulserRepeat = 0;
float PulserInterval = 0;

void ResetPulserEntries() {
    PulserEntryVelocity = 1000;
    PulserEntryAcceleration = 100;
    PulserEntryDistance = 40000;
    PulserEntryInterval = 50;
    PulserEntryRepeat = 1;
    PulserVelocity = PulserAcceleration = PulserDistance = PulserRepeat = PulserInterval = 0;
}
