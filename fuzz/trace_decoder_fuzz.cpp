// The trace decoders of the scope and of the position loop's test run fed any block the drive
// could send (signed 16-bit values, of any length), with any channel layout, channel and sample
// count and any units the drive's registers can give. They must read nothing past the block and
// return only finite values, down to the plot units the plots draw.
#include <cmath>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "position_loop/pulser_trace.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"

namespace {
void CheckFinite(const std::vector<float>& values) {
    for (float v : values) FUZZ_CHECK(std::isfinite(v));
}

void CheckStatistics(const TraceStatistics& trace) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            FUZZ_CHECK(std::isfinite(trace.halfSpan[row][column]));
            FUZZ_CHECK(std::isfinite(trace.fullSpan[row][column]));
        }
    if (trace.lastRange) FUZZ_CHECK(std::isfinite(*trace.lastRange));
}

void CheckAxis(const std::optional<ScopeAxis>& axis) {
    if (!axis) return;
    FUZZ_CHECK(std::isfinite(axis->step) && std::isfinite(axis->span) &&
               std::isfinite(axis->factor));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const unsigned flags = in.Byte();
    const TraceChannels layout{bool(flags & 1), bool(flags & 2), bool(flags & 4)};
    const int channels = int(in.Byte() % 6) - 1;   // -1..4
    const int samples = int(in.Word() % 700) - 1;  // -1..698
    // Register values as the drive reports them: the resolution read as a signed or an unsigned
    // 16-bit number, the trace time as entered (1..30) or anything the drive holds.
    TraceUnits units;
    units.encoderResolution = float((flags & 8) ? int16_t(in.Word()) : int(in.Word()));
    units.traceTime = float((flags & 16) ? int(in.Byte() % 30 + 1) : int16_t(in.Word()));

    // The block, exactly as long as the input makes it, so that a read past it is caught.
    std::vector<float> block;
    block.reserve(in.Left() / 2);
    while (in.Left() >= 2) block.push_back(float(int16_t(in.Word())));
    block.shrink_to_fit();

    const ScopeTrace scope = DecodeScopeTrace(block, layout, channels, samples, units);
    CheckStatistics(scope);
    for (const auto* buffer : {&scope.followingError, &scope.velocity, &scope.current})
        if (*buffer) CheckFinite(**buffer);
    CheckAxis(scope.errorAxis);
    CheckAxis(scope.velocityAxis);
    CheckAxis(scope.currentAxis);
    ScopeTraceState scopeWindow;
    StoreScopeTrace(scopeWindow, scope);
    for (const auto& trace : scopeWindow.ChannelTraces) CheckFinite(trace);

    const PulserTrace pulser = DecodePulserTrace(block, layout, channels, samples, units);
    CheckStatistics(pulser);
    for (const auto& buffer : pulser.channels)
        if (buffer) CheckFinite(*buffer);
    if (pulser.lastSpan) FUZZ_CHECK(std::isfinite(*pulser.lastSpan));
    PulserTraceState pulserWindow;
    StorePulserTrace(pulserWindow, pulser);
    for (const auto& trace : pulserWindow.ChannelTraces) CheckFinite(trace);
    return 0;
}
