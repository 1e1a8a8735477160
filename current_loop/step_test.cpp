#include "current_loop/step_test.h"

#include <algorithm>
#include <numeric>

#include "current_loop/current_loop_math.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"

namespace {
// The block read and the end of step test mode: the long wait before the reply, none after.
constexpr ExchangeOptions kNoWaitAfterReply{ReplyWait::Long, false};
}  // namespace

std::optional<std::vector<float>> RunStepExchanges(DriveLink& link, const StepTestValues& values) {
    const auto stopped = [&] { return values.stop && values.stop(); };
    if (stopped() || !Exchange(link, kWriteRegister, Reg::CurrentKp, values.kp(), kWindowAttempts))
        return {};
    if (stopped() || !Exchange(link, kWriteRegister, Reg::CurrentKi, values.ki(), kWindowAttempts))
        return {};
    // The long wait, not the short one: an 8-byte echo needs 2 ms on the wire at 38400 baud
    // alone, so a reply could never be complete at the first poll after a 1 ms wait.
    if (stopped() || !Exchange(link, kWriteRegister, Reg::CurrentStepAmplitude, values.stepCounts(),
                               kWindowAttempts))
        return {};
    if (stopped()) return {};
    if (values.commanded) values.commanded();
    if (!Exchange(link, kWriteRegister, Reg::CurrentStepTest, 1, kWindowAttempts)) return {};
    if (stopped()) return {};
    auto block = Exchange(link, kReadRegisters, Reg::CurrentStepSamples, kStepSamples,
                          kWindowAttempts, kNoWaitAfterReply);
    if (!block || block->values.size() != size_t(kStepSamples)) return {};
    return std::move(block->values);
}

bool EndStepTestMode(DriveLink& link) {
    return Exchange(link, kWriteRegister, Reg::CurrentStepTest, 0, kWindowAttempts,
                    kNoWaitAfterReply)
        .has_value();
}

TraceRecord StepTraceRecord(const DriveLink& link, std::vector<float> responseAmps, float stepAmps,
                            float kp, float ki) {
    TraceRecord trace;
    trace.kind = TraceRecord::Kind::StepTest;
    trace.stepAmps = stepAmps;
    const size_t samples = responseAmps.size();
    trace.channels = {
        {ChannelRole::Current, "current_A", "A", std::move(responseAmps)},
        {ChannelRole::StepCommand, "step_A", "A", std::vector<float>(samples, stepAmps)}};
    trace.port = link.MSComm1.DeviceName();
    trace.taken = QDateTime::fromMSecsSinceEpoch(WallClockMs());
    trace.settings = {{"Kp", ShortestText(kp)},
                      {"Ki", ShortestText(ki)},
                      {"step", ShortestText(stepAmps) + " A"}};
    return trace;
}
