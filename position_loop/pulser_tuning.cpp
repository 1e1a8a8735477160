/*
 * Tries one set of position gains after another on the drive, letting the tuner choose each set
 * and judge the trace it gave. The loop asks for the next gains, performs a run and reports the
 * outcome, with the error history read on both sides of the run to show whether an error was
 * recorded. Finish, cancel and link failure all leave the loop for the same closing steps, which
 * stop the pulser before the final gains are written. A separate function turns one run into a
 * record in display units.
 */
#include "position_loop/pulser_tuning.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "link/error_history_words.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/trace_capture.h"
#include "link/write_source.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/serial_port.h"
#include "scope/trace_state.h"

namespace {
// The pause between looks at the stop while the motion is waited out.
constexpr int32_t kWaitSliceMs = 100;
// After the motion's estimated end: the braking's last ticks and the settling into the dwell.
constexpr int32_t kAfterMotionMs = 100;
// The window's capture gives up at the 17th not-ready poll.
constexpr int kNotReadyLimit = 17;

bool Write(DriveLink& link, uint16_t reg, float value) {
    return Exchange(link, kWriteRegister, reg, value, kWindowAttempts).has_value();
}

QString Gains(const PositionGains& g) {
    return QStringLiteral("Kp %1, Ki %2, Kd %3").arg(g.kp).arg(g.ki).arg(g.kd);
}

// The pulser settings, in the order the window's Start sends them.
bool WritePulserSettings(DriveLink& link, const PulserMotion& m,
                         const std::function<bool()>& stopped) {
    // The distance goes out as two registers: 100000 splits into high 1 and low 100000 - 65536 =
    // 34464.
    const double high = std::trunc(m.distance / 65536.0);
    const std::pair<uint16_t, float> writes[] = {
        {Reg::PulserVelocity, float(m.velocity)},
        {Reg::PulserAcceleration, float(m.acceleration)},
        {Reg::PulserDistanceHigh, float(high)},
        {Reg::PulserDistanceLow, float(m.distance - high * 65536.0)},
        {Reg::PulserDwell, float(m.dwellTicks)},
        {Reg::PulserRepeat, float(m.repeat)},
    };
    // False means either a stop or a failed write; the caller asks its cancel check again to tell
    // them apart.
    for (const auto& [reg, value] : writes)
        if (stopped() || !Write(link, reg, value)) return false;
    return true;
}

// Stopped makes the caller cancel the tuner; Failed makes it report the run with a broken link.
// Either one ends the tune.
enum class RunEnd { Done, Stopped, Failed };

// One fresh pulser run at `g`: the gains, the trace's settings and arming, the pulser's start,
// the first trace, then the rest of the motion waited out.
RunEnd RunPulser(DriveLink& link, const PositionGains& g, int traceTime, const PulserMotion& motion,
                 const std::function<bool()>& stopped, PulserRunTrace& trace) {
    const std::pair<uint16_t, float> writes[] = {
        {Reg::PositionKp, float(g.kp)},
        {Reg::PositionKi, float(g.ki)},
        {Reg::PositionKd, float(g.kd)},
        {Reg::TraceTime, float(traceTime)},
        {Reg::TraceChannelSelect, float(TraceChannelMaskValue)},
        {Reg::TraceBlock, float(kCaptureSamples)},
    };
    for (const auto& [reg, value] : writes) {
        if (stopped()) return RunEnd::Stopped;
        if (!Write(link, reg, value)) return RunEnd::Failed;
    }
    TraceSettings().TraceTime = float(traceTime);
    if (stopped()) return RunEnd::Stopped;
    // The start comes last, so the first move already runs on all three new gains and with the
    // trace armed.
    if (!Write(link, Reg::PulserCommand, 2)) return RunEnd::Failed;
    // Taken once the start has been answered, so the wait for the motion's end is counted from a
    // pulser that is already commanded.
    const int64_t startedMs = NowMs();

    // Captured as the window's Start captures its first trace.
    TraceCaptureSteps steps;
    steps.stop = stopped;
    steps.pollStops = TraceCaptureSteps::PollStops::AfterReply;
    // The wait grows with the trace time: a trace time of 2 waits 200 ms after a not-ready poll.
    steps.notReadyWaitMs = [traceTime](const DriveLink&) { return int32_t(traceTime * 100); };
    steps.notReadyLimit = kNotReadyLimit;
    steps.blockReadSharesFailures = false;
    const CapturedBlock block = CaptureTrace(link, steps);
    if (block.outcome == CaptureOutcome::Stopped) return RunEnd::Stopped;
    // A short block fails the run, because the loop below reads three full channels by index.
    if (block.outcome == CaptureOutcome::Failed ||
        block.values.size() < size_t(3 * kCaptureSamples))
        return RunEnd::Failed;
    // The channels lie one after another in the block: error, then velocity, then current. Current
    // is divided by 1024 to give amperes, so 2048 becomes 2 A.
    for (int k = 0; k < kCaptureSamples; ++k) {
        trace.error.push_back(block.values[size_t(k)]);
        trace.velocity.push_back(block.values[size_t(kCaptureSamples + k)]);
        trace.amps.push_back(block.values[size_t(2 * kCaptureSamples + k)] / 1024.0);
    }

    // The next run starts from rest: the whole motion (every move out and back) waited out.
    const int64_t endMs =
        startedMs + int64_t(std::ceil(MotionTicks(motion) * 0.5)) + kAfterMotionMs;
    // A tick is 0.5 ms, so 4001 ticks round up to 2001 ms, and the 100 ms margin is added. Waiting
    // in slices lets a stop be noticed without sitting out the whole motion.
    while (NowMs() < endMs) {
        if (stopped()) return RunEnd::Stopped;
        Pause(int32_t(std::min<int64_t>(kWaitSliceMs, endMs - NowMs())));
    }
    return RunEnd::Done;
}
}  // namespace

PulserTuneReport TunePositionLoopOnDrive(DriveLink& link, const PulserTuneRequest& request,
                                         bool apply) {
    // A named local, so it lives until the function returns and also spans the closing writes.
    WriteSource source("tuner");
    const auto cancelled = [&] { return request.cancelled && request.cancelled(); };
    PositionTuner tuner(request.settings);
    // The loop asks Next again for the first run, so this early call must not use a candidate up.
    if (request.onBudget && tuner.Next()) request.onBudget(tuner.Budget(), tuner.TraceTime());

    bool linkFailed = false;
    bool anyWrite = false;  // the drive may hold other gains than the starting ones
    std::optional<PositionGains> sent;
    std::optional<std::vector<int>> history;
    bool settingsSent = false;
    while (const auto next = tuner.Next()) {
        if (cancelled()) {
            tuner.Cancel();
            break;
        }
        // Read once before the first run; afterwards each run's closing history is the next run's
        // baseline, so an error counts against the run in which it appeared.
        if (!history) history = ReadErrorHistoryWords(link);
        // Set before the first write is tried, since a write without an answer may still have
        // reached the drive. From here on the closing steps must stop the pulser and write the
        // gains.
        anyWrite = true;
        if (!history || (!settingsSent && !(settingsSent = WritePulserSettings(
                                                link, request.settings.motion, cancelled)))) {
            if (cancelled()) {
                tuner.Cancel();
            } else {
                linkFailed = true;
                tuner.Report(PulserRunTrace{{}, {}, {}, false, false});
            }
            break;
        }
        // Remembered before the run, because even a run that breaks off may have left some of
        // these gains in the drive.
        sent = *next;
        PulserRunTrace trace;
        const RunEnd end =
            RunPulser(link, *next, tuner.TraceTime(), request.settings.motion, cancelled, trace);
        if (end == RunEnd::Stopped) {
            tuner.Cancel();
            break;
        }
        if (end == RunEnd::Failed) {
            linkFailed = true;
            trace.linkOk = false;
            tuner.Report(trace);
            break;
        }
        const auto after = ReadErrorHistoryWords(link);
        trace.linkOk = after.has_value();
        // Without a second reading there is nothing to compare, so no error is claimed and the run
        // is marked as a link failure instead.
        trace.errorRecord = after && *after != *history;
        linkFailed = !after;
        history = after;
        tuner.Report(trace);
        if (request.onRun && !tuner.Result().runs.empty())
            request.onRun(tuner.Result().runs.back());
        if (linkFailed) break;
    }
    // Catches a cancel that came after the loop's last check while the tuner was still unfinished.
    if (!tuner.Finished() && cancelled()) tuner.Cancel();

    PulserTuneReport report;
    report.result = tuner.Result();
    const PositionTuneResult& r = report.result;
    const bool keepTuned = apply && r.outcome == PositionTuneOutcome::Tuned;
    const PositionGains& left = keepTuned ? r.newGains : r.oldGains;
    // The motion stops first, then the gains go back: no move runs on half-written gains.
    report.pulserStopped = !anyWrite || Write(link, Reg::PulserCommand, 0);
    // With nothing sent and no tuned gains to keep, there is nothing to undo. Otherwise the gains
    // go in order and the first failure skips the rest, so a false result can mean a partial set.
    const bool written = !anyWrite && !keepTuned
                             ? true
                             : Write(link, Reg::PositionKp, float(left.kp)) &&
                                   Write(link, Reg::PositionKi, float(left.ki)) &&
                                   Write(link, Reg::PositionKd, float(left.kd));
    if (written) {
        report.applied = keepTuned;
        // Also true when nothing was ever sent, as the starting gains were then never replaced.
        report.startingGainsRestored = !keepTuned;
    }
    // One problem is told, the first that applies: gains not written back, then a pulser not
    // stopped, then a link failure that the closing writes survived.
    if (!written) {
        QString held = Gains(r.oldGains);
        if (sent && !(*sent == r.oldGains))
            held = QStringLiteral("%1 (the last run's) or %2 (the starting gains), or a mix")
                       .arg(Gains(*sent), held);
        report.problem =
            QStringLiteral("The %1 could not be written back (%2); the drive may hold %3.")
                .arg(keepTuned ? QStringLiteral("tuned gains") : QStringLiteral("starting gains"),
                     Gains(left), held);
    } else if (!report.pulserStopped) {
        report.problem =
            QStringLiteral("The pulser could not be stopped (register 9); the drive holds %1.")
                .arg(Gains(left));
    } else if (linkFailed) {
        report.problem =
            QStringLiteral(
                "The link failed during the tune; the starting gains (%1) were written back.")
                .arg(Gains(left));
    }
    return report;
}

TraceRecord PulserRunRecord(const DriveLink& link, const PositionTuneRun& run, int traceTime,
                            float encoderResolution) {
    TraceRecord record;
    // A sample lasts the trace time in ticks of 0.5 ms, so a trace time of 4 gives 2 ms.
    record.sampleMs = traceTime * 0.5;
    const TraceUnits units{encoderResolution, float(traceTime)};
    std::vector<float> error, velocity, current;
    for (double v : run.trace.error) error.push_back(float(v));
    // The run keeps velocity in the drive's units and current in amperes; both are converted only
    // here, so 0.5 A is recorded as 500 mA.
    for (double v : run.trace.velocity) velocity.push_back(ToRevolutionsPerMinute(float(v), units));
    for (double a : run.trace.amps) current.push_back(float(a * 1000.0));
    // Named as the position loop window names its channels.
    record.channels = {
        {ChannelRole::Current, "current_mA", "mA", std::move(current), {"I", "mA", 0}},
        {ChannelRole::Velocity, "velocity_rpm", "r/min", std::move(velocity), {"V", "r/min", 0}},
        {ChannelRole::FollowingError, "position_p", "pulses", std::move(error), {"P", "p", 0}}};
    record.port = link.MSComm1.DeviceName();
    record.taken = QDateTime::fromMSecsSinceEpoch(WallClockMs());
    record.settings = {{"Kp", QString::number(run.gains.kp)},
                       {"Ki", QString::number(run.gains.ki)},
                       {"Kd", QString::number(run.gains.kd)},
                       {"trace time", QString::number(traceTime)}};
    return record;
}
