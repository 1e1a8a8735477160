#pragma once
// Redrawing the scope: the grid, then the traces the channel flags name, in the view of a level.
class ScopePlot;

// Trace colours: following error, measured velocity, measured current.
inline constexpr unsigned kFollowingErrorColor = 0xFF24FF;
inline constexpr unsigned kVelocityColor = 0x80FF80;
inline constexpr unsigned kCurrentColor = 0xFF0000;

// Clears the surface and parks the zoom rectangle; with a trace, sets the surface's scale to the
// view of ScopeLevels(level) and draws ChannelTraces 0, 4 and 7 up to the last sample.
void RedrawScope(ScopePlot& plot, bool hasTrace, int level);
