#include "current_loop/step_test.h"

#include <algorithm>
#include <numeric>

#include "current_loop/current_loop_math.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"

namespace {
// The block read and the end of step test mode: the long wait before the reply, none after.
constexpr ExchangeOptions kNoWaitAfterReply{ReplyWait::Long, false};
constexpr int kFinalSamples = 20;
}  // namespace

std::optional<std::vector<float>> RunStepExchanges(const StepTestValues& values) {
    const auto stopped = [&] { return values.stop && values.stop(); };
    if (stopped() || !Exchange(kWriteRegister, Reg::CurrentKp, values.kp(), kWindowAttempts))
        return {};
    if (stopped() || !Exchange(kWriteRegister, Reg::CurrentKi, values.ki(), kWindowAttempts))
        return {};
    // The long wait, not the short one: an 8-byte echo needs 2 ms on the wire at 38400 baud
    // alone, so a reply could never be complete at the first poll after a 1 ms wait.
    if (stopped() ||
        !Exchange(kWriteRegister, Reg::CurrentStepAmplitude, values.stepCounts(), kWindowAttempts))
        return {};
    if (stopped() || !Exchange(kWriteRegister, Reg::CurrentStepTest, 1, kWindowAttempts)) return {};
    if (stopped()) return {};
    auto block = Exchange(kReadRegisters, Reg::CurrentStepSamples, kStepSamples, kWindowAttempts,
                          kNoWaitAfterReply);
    if (!block || block->values.size() != size_t(kStepSamples)) return {};
    return std::move(block->values);
}

bool EndStepTestMode() {
    return Exchange(kWriteRegister, Reg::CurrentStepTest, 0, kWindowAttempts, kNoWaitAfterReply)
        .has_value();
}

StepMetrics MeasureStep(const std::vector<float>& amps, float targetAmps) {
    StepMetrics m;
    m.target = targetAmps;
    if (amps.empty()) return m;
    const int n = int(amps.size());
    const int tail = std::min(kFinalSamples, n);
    m.final = std::accumulate(amps.end() - tail, amps.end(), 0.0f) / float(tail);
    const auto peak = std::max_element(amps.begin(), amps.end());
    m.peak = *peak;
    m.peakSample = int(peak - amps.begin());
    if (m.final > 0 && m.peak > m.final) m.overshoot = (m.peak - m.final) / m.final * 100;
    if (m.final > 0) {
        int low = -1;
        for (int i = 0; i < n; ++i) {
            if (low < 0 && amps[i] >= 0.1f * m.final) low = i;
            if (low >= 0 && amps[i] >= 0.9f * m.final) {
                m.riseSamples = i - low;
                break;
            }
        }
    }
    return m;
}
