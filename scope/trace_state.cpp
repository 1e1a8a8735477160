/*
 * Holds the encoder resolution and trace time shared by the program, converts drive counts with
 * them and copies a decoded block's statistics into a window. The velocity conversion without
 * units reads the shared values at the moment of the call, so a later change affects later
 * conversions only.
 */
#include "scope/trace_state.h"

SharedTraceSettings& TraceSettings() {
    static SharedTraceSettings settings;
    return settings;
}

float ToMilliamps(float counts) { return counts / 1.024f; }

float ToRevolutionsPerMinute(float counts, const TraceUnits& units) {
    const float period = units.encoderResolution * units.traceTime * 0.5f;
    // A drive that reports a resolution of 0 would otherwise make every velocity infinite.
    if (period == 0) return 0;
    // The period combines counts per revolution with milliseconds per sample, and 60000 ms make a
    // minute. With 4000 counts and trace time 10 it is 20000, so 200 counts per sample give 600
    // r/min.
    return counts * 60000.0f / period;
}

float ToRevolutionsPerMinute(float counts) {
    return ToRevolutionsPerMinute(counts, CurrentTraceUnits());
}

TraceUnits CurrentTraceUnits() {
    const SharedTraceSettings& shared = TraceSettings();
    return {shared.EncoderResolution, shared.TraceTime};
}

void StoreTraceStatistics(WindowTrace& window, const TraceStatistics& statistics) {
    // Entries the decoder left at 0 overwrite the window's earlier spans too.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            window.HalfSpan[row][column] = statistics.halfSpan[row][column];
            window.FullSpan[row][column] = statistics.fullSpan[row][column];
        }
    if (statistics.lastRange) window.LastTraceRange = *statistics.lastRange;
}

void ResetTraceState() { TraceSettings() = SharedTraceSettings{}; }
