#pragma once
// The scope's part of the trace model: its decoded buffers, the view table of its zoom levels,
// the decoder of a trace block and the statistics that choose round axis steps. Plain data and
// functions on the scope window's own trace, so that the window only shows what they compute.
#include <array>
#include <optional>
#include <vector>

#include "analysis/trace_record.h"
#include "scope/trace_state.h"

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
using ScopeLevelTable = std::array<ScopeView, kScopeLevelCount>;

// The scope window's trace: what every window keeps, its zoom levels, and its last trace in
// physical units.
struct ScopeTraceState : WindowTrace {
    ScopeLevelTable ScopeLevels{};
    std::vector<float> FollowingErrorRaw;  // pulses
    std::vector<float> VelocityRaw;        // r/min
    std::vector<float> CurrentRaw;         // mA
};

// The scope window's load: 201 entries, all 0.
void SizeScopeBuffers(ScopeTraceState& scope);

// The full view's axis of one channel.
struct ScopeAxis {
    float step = 0;    // between neighbouring labels
    float span = 0;    // the value at the top edge
    float factor = 0;  // plot units per physical unit
};

// A decoded scope block: the buffers in physical units and the full view's axes of the channels
// it analysed (a channel it does not hold keeps its buffer and axis).
struct ScopeTrace : TraceStatistics {
    std::optional<std::vector<float>> followingError;  // pulses
    std::optional<std::vector<float>> velocity;        // r/min
    std::optional<std::vector<float>> current;         // mA
    std::optional<ScopeAxis> errorAxis;
    std::optional<ScopeAxis> velocityAxis;
    std::optional<ScopeAxis> currentAxis;
    // The decoding ran to its end, so ChannelTraces are refilled in plot units from the buffers
    // (a channel count that runs out early leaves them).
    bool rescale = false;
};

// Splits a trace block into the channels the layout holds (ascending bit order, `samples` each),
// converts them and chooses the full view's steps, spans and factors.
ScopeTrace DecodeScopeTrace(const std::vector<float>& values, const TraceChannels& layout,
                            int channels, int samples, const TraceUnits& units);

// The one place a decoded block becomes the scope's buffers, the full view's axes (its error
// span is 0 when no error axis was chosen), its spans and, when the block asks for it,
// ChannelTraces in the full view's plot units.
void StoreScopeTrace(ScopeTraceState& scope, const ScopeTrace& trace);

// The range an axis must cover for `buffer`: its larger magnitude with 10 % headroom, raised to
// the next multiple of 5 (one digit) or 50.
float AxisRangeOf(const std::vector<float>& buffer);
// AxisRangeOf into the window's LastTraceRange, and returned.
float TraceRange(WindowTrace& window, const std::vector<float>& buffer);

// A round step of which ten cover `range`.
float NiceStep(float range);

// p / q to seven decimals; a zero operand becomes 1, in the caller's variable too.
float PlotFactor(float& p, float& q);

// ChannelTraces 0, 4 and 7 (201 entries, the last one 0) from the scope's buffers.
void ScaleScopeTraces(ScopeTraceState& scope, float currentFactor, float velocityFactor,
                      float errorFactor);

// Rounding of the trace model: to `decimals`, halves to even.
float RoundToEven(float value, int decimals);

// The full view of level 0: samples 0 .. kTraceSamples - 1 across, +400 .. -400 plot units.
void ResetScopeView(ScopeLevelTable& levels);

// A scope capture as both programs keep it: the first `samples` of each buffer (0 past a
// buffer's end), the current in amperes as the scope's axis is labelled, with the trace time and
// the encoder resolution it was taken with, the open port and the time now.
TraceRecord ScopeTraceRecord(const std::vector<float>& followingError,
                             const std::vector<float>& velocity,
                             const std::vector<float>& currentMa, size_t samples, float traceTime,
                             float encoderResolution);
