#include "position_loop/position_parameters.h"

float PositionKp = 0;
float PositionKi = 0;
float PositionKd = 0;
float MotorPolePairs = 0;
float CamNumerator = 0;
float CamDenominator = 0;
float FollowingErrorLimit = 0;
float SignalSettings = 0;

void ResetPositionParameters() {
    PositionKp = PositionKi = PositionKd = 0;
    MotorPolePairs = CamNumerator = CamDenominator = FollowingErrorLimit = SignalSettings = 0;
}
