#pragma once
// Numbers as the windows show and take them.
#include <QString>

// The decimal number at the start of a box's text; 0 where there is none ("12abc" -> 12).
double LeadingNumber(const QString& text);

// The text a value written back into a box gets: its shortest decimal form with at most seven
// significant digits ("2.5", "70000", "0.1234568").
QString ShortestText(double value);

// Display formats such as "#0" and "#0.000": fixed decimals, halves rounded away from zero.
QString FormatFixed(double value, int decimals);
