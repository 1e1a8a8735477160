/*
 * Keeps one table that ties each parameter box to its register, limits and stored setting, with
 * the lookup and the clamp that work from it.
 */
#include "position_loop/parameter_clamps.h"

#include "link/registers.h"
#include "position_loop/position_parameters.h"
#include "scope/trace_state.h"

const std::array<ParameterRow, 8>& ParameterRows() {
    // Built on the first call and kept; the rows hold addresses inside the settings, so a store
    // through a row changes the settings themselves.
    static const std::array<ParameterRow, 8> rows = {{
        {0, Reg::PositionKp, "Kp:", 65535, 0, 1, &PositionSettings().PositionKp},
        {1, Reg::PositionKi, "Ki:", 65535, 0, 0, &PositionSettings().PositionKi},
        {2, Reg::PositionKd, "Kd:", 65535, 0, 0, &PositionSettings().PositionKd},
        {4, Reg::MotorPolePairs, "Motor Pole Pairs:", 65535, 0, 0,
         &PositionSettings().MotorPolePairs},
        {5, Reg::GearNumerator, "CAM Numerator:", 255, 0, 1, &PositionSettings().CamNumerator},
        {6, Reg::GearDenominator, "CAM Denominator:", 255, 0, 1,
         &PositionSettings().CamDenominator},
        {7, Reg::FollowingErrorLimit, "Following Error Limit:", 65535, 0, 0,
         &PositionSettings().FollowingErrorLimit},
        {8, Reg::EncoderResolution, "Encoder Resolution (CPR):", 65535, 4, 4,
         &TraceSettings().EncoderResolution},
    }};
    return rows;
}

const ParameterRow* ParameterRowOfBox(int box) {
    // Box numbers are not row positions (box 4 is row 3, and 3 has no row), hence the search.
    for (const ParameterRow& row : ParameterRows())
        if (row.box == box) return &row;
    return nullptr;
}

float ClampParameter(const ParameterRow& row, float value) {
    // For the CAM numerator 300 becomes 255, -2 becomes 1 and 12.5 stays.
    if (value >= row.upper) return row.upper;
    if (value <= row.lowerAt) return row.lower;
    return value;
}
