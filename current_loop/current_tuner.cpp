#include "current_loop/current_tuner.h"

#include <algorithm>
#include <cmath>

namespace tl = tuner_limits;

namespace {
// The mean of the last quarter of a step: where it settled, or is heading.
double LevelOf(const std::vector<double>& amps) {
    if (amps.empty()) return 0;
    const size_t from = amps.size() - std::max<size_t>(1, amps.size() / 4);
    double sum = 0;
    for (size_t k = from; k < amps.size(); ++k) sum += amps[k];
    return sum / double(amps.size() - from);
}

// Above twice the amplitude: growing, or ringing far beyond any usable response.
bool Runaway(const StepOutcome& o, double amplitude) {
    for (double v : o.amps)
        if (!std::isfinite(v) || std::fabs(v) > 2 * amplitude) return true;
    return false;
}

// Still swinging across the commanded level in the second half of the record: six or more
// crossings of a band of +-5 % around it, with a swing of more than a fifth of the amplitude.
bool Oscillating(const std::vector<double>& amps, double amplitude) {
    const size_t from = amps.size() / 2;
    int crossings = 0, side = 0;
    double lo = INFINITY, hi = -INFINITY;
    for (size_t k = from; k < amps.size(); ++k) {
        const double e = amps[k] - amplitude;
        lo = std::min(lo, amps[k]);
        hi = std::max(hi, amps[k]);
        const int now = e > 0.05 * amplitude ? 1 : e < -0.05 * amplitude ? -1 : 0;
        if (now != 0 && side != 0 && now != side) ++crossings;
        if (now != 0) side = now;
    }
    return crossings >= 6 && hi - lo > 0.2 * amplitude;
}

// RMS noise on a record from its last 60 samples: the sample-to-sample differences of white
// noise have twice its variance, and a settled or slowly moving trace adds little to them.
double NoiseOf(const std::vector<double>& amps) {
    if (amps.size() < 10) return INFINITY;
    const size_t from = amps.size() - std::min<size_t>(60, amps.size() - 1);
    std::vector<double> d;
    for (size_t k = from; k < amps.size(); ++k) d.push_back(amps[k] - amps[k - 1]);
    double mean = 0, var = 0;
    for (double v : d) mean += v;
    mean /= double(d.size());
    for (double v : d) var += (v - mean) * (v - mean);
    var /= double(d.size() - 1);
    return std::sqrt(var / 2);
}

// The centred mean of up to 2 * half + 1 samples (fewer at the ends).
std::vector<double> CentredMean(const std::vector<double>& v, int half) {
    std::vector<double> out(v.size());
    const int n = int(v.size());
    for (int k = 0; k < n; ++k) {
        const int h = std::min({half, k, n - 1 - k});
        double sum = 0;
        for (int j = k - h; j <= k + h; ++j) sum += v[size_t(j)];
        out[size_t(k)] = sum / (2 * h + 1);
    }
    return out;
}

// A measured step's overshoot and settling. Noise of a few tenths of a percent RMS, within the
// limit the tuner accepts, carries single samples out of a 2 % band by chance long after the
// loop has settled, so a record with noise above the quantisation's is judged with the noise
// taken out: where the model predicts the step, the record is the prediction plus the centred
// 9-sample mean of what the record differs from it by (the model's error is slow beside the
// noise; the mean cuts the noise by three), otherwise the record's own centred 5-sample mean.
LoopStepMetrics MeasuredMetrics(const std::vector<double>& amps, double amplitude,
                                const std::vector<double>& prediction) {
    if (!(NoiseOf(amps) > 0.001 * amplitude)) return MeasureStep(amps, amplitude);
    if (prediction.size() != amps.size()) return MeasureStep(CentredMean(amps, 2), amplitude);
    std::vector<double> residual(amps.size());
    for (size_t k = 0; k < amps.size(); ++k) residual[k] = amps[k] - prediction[k];
    residual = CentredMean(residual, 4);
    for (size_t k = 0; k < amps.size(); ++k) residual[k] += prediction[k];
    return MeasureStep(residual, amplitude);
}
}  // namespace

const char* StopReasonText(StopReason reason) {
    switch (reason) {
        case StopReason::None:
            return "none";
        case StopReason::AmplitudeTooSmall:
            return "amplitude below 0.5 A";
        case StopReason::BadSettings:
            return "bad settings";
        case StopReason::OverCurrent:
            return "over-current";
        case StopReason::Oscillation:
            return "oscillation";
        case StopReason::LinkFailed:
            return "link failed";
        case StopReason::Cancelled:
            return "stopped by the user";
        case StopReason::BadFit:
            return "the model does not fit the steps";
        case StopReason::NoUsableResponse:
            return "no usable response";
        case StopReason::NoDesign:
            return "no gains meet the target on the model";
    }
    return "";
}

CurrentTuner::CurrentTuner(const TunerSettings& settings) : settings_(settings) {
    result_.oldKp = result_.newKp = settings.kp;
    result_.oldKi = result_.newKi = settings.ki;
    result_.budget = std::min(settings.maxSteps, 4);
    next_ = {settings.kp, settings.ki};
    if (!(settings.amplitude >= tl::kMinAmplitude)) {
        result_.budget = 0;
        Stop(StopReason::AmplitudeTooSmall,
             "The step amplitude must be at least 0.5 A for the loop to be identified.");
    } else if (settings.kp < 0 || settings.kp > 65535 || settings.ki < 0 || settings.ki > 65535 ||
               !(settings.overshootPercent >= 0) || settings.maxSteps < 3) {
        result_.budget = 0;
        Stop(StopReason::BadSettings,
             "Gains must be 0..65535, the overshoot target not negative and the budget at least 3 "
             "step tests.");
    }
}

std::optional<CurrentTuner::Request> CurrentTuner::Next() const {
    if (finished_) return std::nullopt;
    return next_;
}

void CurrentTuner::Cancel() {
    if (!finished_) Stop(StopReason::Cancelled, "Stopped; the starting gains are to be restored.");
}

void CurrentTuner::Stop(StopReason reason, const std::string& message) {
    result_.reason = reason;
    Finish(TuneOutcome::Stopped, message);
}

void CurrentTuner::Finish(TuneOutcome outcome, const std::string& message) {
    finished_ = true;
    result_.outcome = outcome;
    result_.message = message;
    result_.restoreStartingGains = outcome != TuneOutcome::Tuned;
    if (outcome != TuneOutcome::Tuned) {
        result_.newKp = result_.oldKp;
        result_.newKi = result_.oldKi;
    }
}

std::vector<MeasuredStep> CurrentTuner::Steps() const {
    std::vector<MeasuredStep> steps;
    for (const TuneRun& run : result_.runs) {
        const StepOutcome& o = run.outcome;
        // Over-currents, runaways and oscillations left the linear range (the trip, the voltage
        // limit), and so did the gains in force when the ladder had to stand in for them.
        if (!o.linkOk || o.overCurrent || o.amps.size() < 20 || Runaway(o, settings_.amplitude) ||
            Oscillating(o.amps, settings_.amplitude) || run.kp <= 0 ||
            (result_.ladder && run.role == "baseline"))
            continue;
        steps.push_back({double(run.kp), double(run.ki), settings_.amplitude, o.amps});
    }
    return steps;
}

void CurrentTuner::IdentifyAndDesign() {
    const Identification id = Identify(Steps());
    if (!id.ok) {
        Stop(StopReason::BadFit, "No model could be fitted: " + id.error + ".");
        return;
    }
    result_.modelKnown = true;
    result_.model = id.model;
    result_.timeConstantSamples = id.model.TimeConstantSamples();
    result_.timeConstantMs =
        settings_.samplePeriod > 0 ? result_.timeConstantSamples * settings_.samplePeriod * 1e3 : 0;
    result_.fitRmsPercent = id.rmsPercent;
    double noise = INFINITY;
    for (const TuneRun& run : result_.runs)
        if (run.outcome.linkOk && !run.outcome.overCurrent)
            noise = std::min(noise, NoiseOf(run.outcome.amps));
    result_.noisePercent = std::isfinite(noise) ? noise / settings_.amplitude * 100 : 0;
    // The estimate from 60 differences scatters by about a tenth of itself: flagged when it is
    // clearly above the limit, not when it merely touches it.
    result_.noiseAboveLimit = result_.noisePercent > 1.25 * tl::kMaxNoisePercent;
    if (id.rmsPercent > tl::kMaxFitPercent) {
        Stop(StopReason::BadFit, "The model misses the measured steps by " +
                                     std::to_string(id.rmsPercent) +
                                     " % RMS of the amplitude, more than the 1.5 % the design "
                                     "trusts; the starting gains stay.");
        return;
    }
    if (!id.kiGainKnown) {
        Stop(StopReason::NoUsableResponse, "No step showed the integral gain's effect.");
        return;
    }
    DesignGoal goal;
    goal.amplitude = settings_.amplitude;
    goal.overshootPercent = settings_.overshootPercent;
    goal.samples = result_.runs.empty() ? 200 : int(result_.runs.front().outcome.amps.size());
    // With noise, the verification judges a record whose noise is only cut by three (see
    // MeasuredMetrics): the design settles into a band narrower by twice what is left of it.
    if (result_.noisePercent > 0.1)
        goal.designBandPercent = std::min(goal.designBandPercent, 2 - 2 * result_.noisePercent / 3);
    const GainDesign design = DesignGains(id.model, goal);
    if (!design.found) {
        Stop(StopReason::NoDesign, "No gains meet the overshoot target robustly on the model.");
        return;
    }
    result_.predicted = design.predicted;
    if (result_.stepsUsed >= result_.budget) {
        Finish(TuneOutcome::NotMet, "The budget of step tests is spent; the starting gains stay.");
        return;
    }
    next_ = {design.kp, design.ki};
    phase_ = Phase::Verify;
}

void CurrentTuner::AfterVerification(const TuneRun& run) {
    ++verifications_;
    result_.measured = run.metrics;
    const LoopStepMetrics& m = run.metrics;
    const bool met = m.overshootPercent <= settings_.overshootPercent + tl::kOvershootAllowance &&
                     m.settled &&
                     m.settling <= tl::kSettlingAllowance * std::max(1, result_.predicted.settling);
    if (met) {
        result_.newKp = run.kp;
        result_.newKi = run.ki;
        Finish(TuneOutcome::Tuned, "Tuned: the new gains were proven by a step test.");
        return;
    }
    if (result_.stepsUsed >= result_.budget) {
        Finish(TuneOutcome::NotMet,
               "No gains met the target within the budget; the starting gains stay.");
        return;
    }
    IdentifyAndDesign();  // every step so far, the structure chosen again
}

void CurrentTuner::Report(const StepOutcome& outcome) {
    if (finished_) return;
    const double a = settings_.amplitude;
    TuneRun run;
    run.kp = next_.kp;
    run.ki = next_.ki;
    run.outcome = outcome;
    run.metrics = MeasuredMetrics(
        outcome.amps, a,
        phase_ == Phase::Verify
            ? SimulateModel(result_.model, next_.kp, next_.ki, a, int(outcome.amps.size()))
            : std::vector<double>());
    switch (phase_) {
        case Phase::Baseline:
            run.role = "baseline";
            break;
        case Phase::Proportional:
            run.role = "proportional";
            break;
        case Phase::LadderKp:
        case Phase::LadderKi:
            run.role = "ladder";
            break;
        case Phase::Verify:
            run.role = "verification";
            break;
    }
    result_.runs.push_back(run);
    ++result_.stepsUsed;
    if (!outcome.linkOk) {
        Stop(StopReason::LinkFailed,
             "The link failed during a step test; the starting gains are to be restored.");
        return;
    }
    if (outcome.amps.size() < 20) {
        Stop(StopReason::LinkFailed, "A step test returned too few samples.");
        return;
    }

    if (phase_ == Phase::Baseline) {
        result_.baseline = run.metrics;
        double largest = 0;
        for (double v : outcome.amps) largest = std::max(largest, std::fabs(v));
        const bool unusable = outcome.overCurrent || Runaway(outcome, a) ||
                              Oscillating(outcome.amps, a) || largest < 0.1 * a ||
                              settings_.kp == 0;
        if (unusable) {
            result_.ladder = true;
            result_.budget = 1 + tl::kLadderBudget;
            phase_ = Phase::LadderKp;
            next_ = {tl::kLadderFirstKp, 0};
            result_.message = "The gains in force are unusable; P-only steps from a low Kp.";
        } else if (settings_.ki == 0) {
            // The baseline is the proportional step already; the integral gain still needs one.
            result_.ladder = true;
            result_.budget = 1 + tl::kLadderKiSteps + 2;
            ladderLevel_ = LevelOf(outcome.amps);
            phase_ = Phase::LadderKi;
            next_ = {settings_.kp, 1};
        } else {
            phase_ = Phase::Proportional;
            next_ = {settings_.kp, 0};
        }
        return;
    }

    // Every step after the baseline was chosen by the tuner: an over-current or a runaway ends
    // the tune at once.
    if (outcome.overCurrent) {
        Stop(StopReason::OverCurrent,
             "A step test recorded an over-current; the starting gains are to be restored.");
        return;
    }
    if (Runaway(outcome, a)) {
        Stop(StopReason::Oscillation,
             "A response grew beyond twice the amplitude; the starting gains are to be restored.");
        return;
    }
    switch (phase_) {
        case Phase::Baseline:
            break;
        case Phase::Proportional:
            IdentifyAndDesign();
            break;
        case Phase::LadderKp: {
            const double level = LevelOf(outcome.amps);
            int kpSteps = 0;
            for (const TuneRun& r : result_.runs) kpSteps += r.role == "ladder" ? 1 : 0;
            if (level >= 0.3 * a && !Oscillating(outcome.amps, a)) {
                ladderLevel_ = level;
                phase_ = Phase::LadderKi;
                next_ = {next_.kp, 1};
            } else if (kpSteps < tl::kLadderKpSteps && next_.kp < 65535) {
                next_.kp = std::min(65535, next_.kp * tl::kLadderKpFactor);
            } else {
                Stop(StopReason::NoUsableResponse,
                     "No Kp of the ladder gave a usable response; the starting gains stay.");
            }
            break;
        }
        case Phase::LadderKi: {
            const double level = LevelOf(outcome.amps);
            int kiSteps = 0;
            for (const TuneRun& r : result_.runs) kiSteps += r.role == "ladder" && r.ki > 0;
            const bool shows = level - ladderLevel_ >= 0.25 * (a - ladderLevel_) ||
                               run.metrics.overshootPercent > 0;
            if (shows || kiSteps >= tl::kLadderKiSteps || next_.ki >= 65535)
                IdentifyAndDesign();
            else
                next_.ki = std::min(65535, next_.ki * 16);
            break;
        }
        case Phase::Verify:
            AfterVerification(run);
            break;
    }
}

TuneResult CurrentTuner::Run(const TunerSettings& settings,
                             const std::function<StepOutcome(int, int)>& runStep,
                             const std::function<bool()>& cancelled) {
    CurrentTuner tuner(settings);
    while (const auto request = tuner.Next()) {
        if (cancelled && cancelled()) {
            tuner.Cancel();
            break;
        }
        // A step that ran is recorded even when the stop came during it.
        tuner.Report(runStep(request->kp, request->ki));
    }
    if (cancelled && cancelled()) tuner.Cancel();
    return tuner.Result();
}
