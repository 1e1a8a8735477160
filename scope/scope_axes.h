#pragma once
// The texts of the scope's four axes: current (A) on the left, time (ms) below, velocity (r/min)
// and following error (pulses) on the right. Index 0 is the bottom or left label, 10 the top or
// right one.
#include <QString>
#include <array>

struct ScopeView;

struct ScopeAxisTexts {
    std::array<QString, 11> current;   // Label3
    std::array<QString, 11> time;      // Label4
    std::array<QString, 11> velocity;  // Label6
    std::array<QString, 11> position;  // Label5
};

// Before the first trace: -2 .. 2 A, 0 .. 2000 ms, -400 .. 400 r/min, -200 .. 200 pulses.
ScopeAxisTexts InitialScopeAxisTexts();

// The full view for the given half spans (mA, r/min, pulses) and trace time (units of 100 ms):
// each axis from -span to +span in ten steps, its near-zero label written "0".
ScopeAxisTexts LevelZeroAxisTexts(float currentSpan, float velocitySpan, float errorSpan,
                                  float traceTime);

// The view of zoom level `level`: every axis counts down from its value at the top edge in the
// level's steps; the position and velocity labels gain a decimal per level, between asterisks.
ScopeAxisTexts ZoomedAxisTexts(const ScopeView& z, int level, float traceTime);

// The format text "#0" followed by k - 1 decimals: 1 -> "#0", 3 -> "#0.00"; empty outside 1..15.
QString DecimalFormat(int k);

// A number in a display format such as "#0", "#0.000" or "*#0.0*" (halves away from zero; any
// text around the digits is kept).
QString FormatNumber(double value, const QString& format);

// The numeric value of a label's text, asterisks and all.
double LabelValue(const QString& text);
