#pragma once
// The scope's part of the trace model: its decoded buffers, the view table of its zoom levels,
// the decoder of a trace block and the statistics that choose round axis steps. Plain data and
// functions, so that the window only shows what they compute.
#include <array>
#include <vector>

// One zoom level of the scope's view. Spans are the values at the view's top edge; factors turn
// a physical value into plot units (the full view is +400 at the top, -400 at the bottom).
struct ScopeView {
    float Left = 0;                                                // first sample of the view
    float Width = 0;                                               // width in samples
    float Top = 0;                                                 // plot units at the top edge
    float Height = 0;                                              // negative: values grow upwards
    float TimeTick = 0;                                            // ms per time division
    float CurrentStep = 0, CurrentSpan = 0, CurrentFactor = 0;     // mA, mA, plot units per mA
    float VelocityStep = 0, VelocitySpan = 0, VelocityFactor = 0;  // r/min
    float ErrorStep = 0, ErrorSpan = 0, ErrorFactor = 0;           // pulses
    float CurrentRatio = 0;  // previous level's CurrentSpan / this level's
};

inline constexpr int kScopeLevelCount = 15;  // levels 0..14; 0 is the full view
extern std::array<ScopeView, kScopeLevelCount> ScopeLevels;

// The scope's last trace in physical units.
extern std::vector<float> FollowingErrorRaw;  // pulses
extern std::vector<float> VelocityRaw;        // r/min
extern std::vector<float> CurrentRaw;         // mA

// The scope window's load: 201 entries, all 0.
void SizeScopeBuffers();
// Empty buffers and a zeroed view table (program start, tests).
void ResetScopeTraceData();

// Splits a trace block into the channels the flags name (ascending bit order, `samples` each),
// converts them, chooses the full view's steps, spans and factors, and fills ChannelTraces.
void DecodeScopeTrace(const std::vector<float>& values, int channels, int samples);

// The range an axis must cover for `buffer`: its larger magnitude with 10 % headroom, raised to
// the next multiple of 5 (one digit) or 50. Sets LastTraceRange and returns it.
float TraceRange(const std::vector<float>& buffer);

// A round step of which ten cover `range`.
float NiceStep(float range);

// p / q to seven decimals; a zero operand becomes 1, in the caller's variable too.
float PlotFactor(float& p, float& q);

// ChannelTraces 0, 4 and 7 (201 entries, the last one 0) from the scope's buffers.
void ScaleScopeTraces(float currentFactor, float velocityFactor, float errorFactor);

// Rounding of the trace model: to `decimals`, halves to even.
float RoundToEven(float value, int decimals);

// The full view of level 0: samples 0 .. TraceSamples - 1 across, +400 .. -400 plot units.
void ResetScopeView();
