#pragma once
// Redrawing the scope: the grid, then the traces the channel flags name, in the view of a level.
#include <vector>

class ScopePlot;
struct ScopeTraceState;

// Trace colours: following error, measured velocity, measured current.
inline constexpr unsigned kFollowingErrorColor = 0xFF24FF;
inline constexpr unsigned kVelocityColor = 0x80FF80;
inline constexpr unsigned kCurrentColor = 0xFF0000;

// A trace kept for comparison, in physical units as the scope's buffers hold them.
struct ScopeReference {
    std::vector<float> followingError;  // pulses
    std::vector<float> velocity;        // r/min
    std::vector<float> current;         // mA
};

// Clears the surface and parks the zoom rectangle; with a trace, sets the surface's scale to the
// view of the scope's level and draws its ChannelTraces 0, 4 and 7 that its flags show, up to
// the last sample, with the reference, when there is one, dimmed behind them on the level's
// scales, and behind that the overlaid runs, each in its colour of the overlay palette. Kept runs
// take the live trace's scales and are cut at the surface's edges.
void RedrawScope(ScopePlot& plot, const ScopeTraceState& scope, bool hasTrace, int level,
                 const ScopeReference* reference = nullptr,
                 const std::vector<ScopeReference>& overlays = {});
