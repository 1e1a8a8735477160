#pragma once
// The position loop's parameter boxes: which register each one writes, and the limits its Enter
// key clamps to. The rows are in the order the window reads and the test run writes them.
#include <array>
#include <cstdint>

struct ParameterRow {
    int box;       // Text1 index
    uint16_t reg;  // drive register
    const char* label;
    float upper;    // a value this high or higher becomes `upper`
    float lowerAt;  // a value this low or lower becomes `lower`
    float lower;
    float* stored;  // the value in the position loop's or the trace settings
};

const std::array<ParameterRow, 8>& ParameterRows();
// The row of a parameter box, or nullptr for a box that is not a parameter box.
const ParameterRow* ParameterRowOfBox(int box);

// The upper clamp first, then the lower one; values in between, fractions included, pass as they
// are (the register receives them rounded).
float ClampParameter(const ParameterRow& row, float value);
