#pragma once
#include <QSettings>

// The program's shared objects of every layer (see ARCHITECTURE.md, Shared state), each set back
// by its own reset.

// The main window's load: shared state, trace settings, position loop settings, parameter set and
// the Cursors flag, in that order.
void InitSharedState();

// All of the above and the link back to their start values (tests, the manual's pictures).
void ResetProgramState();

// The user's settings of the program (the Metrics window's sample period, the change journal's
// switch), where every part of the program keeps them.
QSettings ProgramSettings();
