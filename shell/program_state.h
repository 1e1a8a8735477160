#pragma once
// Every program-wide variable of every layer, set to its start value.

// The main window's load: shared state, trace model, pulser entries and parameter set, in that
// order.
void InitSharedState();

// Puts every program-wide variable back to its start value: shared state, link state, trace
// model, pulser entries, parameter set (tests).
void ResetProgramState();
