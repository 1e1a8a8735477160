// The metrics' arithmetic against responses whose numbers are known in closed form, the run
// metrics, and the cursor readout on a known trace, as the windows label it.
#include "analysis/trace_metrics.h"

#include <QtTest>
#include <cmath>
#include <functional>

#include "analysis/metrics_text.h"

namespace {
constexpr int kMetricSamples = 200;

std::vector<float> Sampled(const std::function<double(int)>& f, int samples = kMetricSamples) {
    std::vector<float> y(size_t(samples), 0.0f);
    for (int i = 0; i < samples; ++i) y[size_t(i)] = float(f(i));
    return y;
}

// A first order lag of time constant tau samples: rises from 10 % to 90 % in tau ln 9 = 2.2 tau
// and never overshoots.
std::vector<float> FirstOrder(double amps, double tau) {
    return Sampled([=](int i) { return amps * (1 - std::exp(-i / tau)); });
}

// A second order step response of damping zeta and natural frequency wn (radians a sample).
std::vector<float> SecondOrder(double amps, double zeta, double wn) {
    const double wd = wn * std::sqrt(1 - zeta * zeta);
    const double phi = std::acos(zeta);
    return Sampled([=](int i) {
        return amps *
               (1 - std::exp(-zeta * wn * i) / std::sqrt(1 - zeta * zeta) * std::sin(wd * i + phi));
    });
}

double SecondOrderOvershoot(double zeta) {
    return 100 * std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta));
}

// Expected values; NaN is "not given" (never reaches, never settles) or, for F, unchecked; a
// negative tolerance leaves a value unchecked.
struct StepCase {
    std::vector<float> samples;
    double stepAmps = 1;
    double finalValue = 0, peak = 0;
    double rise = 0, riseTolerance = -1;
    double overshoot = 0, overshootTolerance = -1;
    double settle5 = 0, settle2 = 0, settleTolerance = -1;
    bool zeroAmplitude = false;
};

void CheckOptional(const char* what, const std::optional<double>& got, double want,
                   double tolerance) {
    if (tolerance < 0) return;
    // The messages are built whether the check passes or not: never from an empty value.
    if (std::isnan(want)) {
        QVERIFY2(!got, qPrintable(QString("%1 should not be given, got %2")
                                      .arg(what)
                                      .arg(got.value_or(std::nan("")))));
        return;
    }
    QVERIFY2(got, qPrintable(QString("%1 missing").arg(what)));
    QVERIFY2(std::abs(*got - want) <= tolerance,
             qPrintable(QString("%1: got %2, want %3").arg(what).arg(*got).arg(want)));
}

std::optional<double> AsDouble(const std::optional<int>& v) {
    return v ? std::optional<double>(*v) : std::nullopt;
}
}  // namespace

Q_DECLARE_METATYPE(StepCase)

class TraceMetricsTest : public QObject {
    Q_OBJECT

  private slots:
    void stepResponses_data() {
        QTest::addColumn<StepCase>("c");
        const double nan = std::nan("");
        const double tau = 20;
        // Settling of the lag: e^(-t/tau) falls to 5 % at tau ln 20 = 59.9 and to 2 % at
        // tau ln 50 = 78.2; the first sample inside is the next whole one.
        QTest::newRow("first order") << StepCase{.samples = FirstOrder(1, tau),
                                                 .finalValue = 1,
                                                 .peak = 1,
                                                 .rise = tau * std::log(9.0),
                                                 .riseTolerance = 0.3,
                                                 .overshoot = 0,
                                                 .overshootTolerance = 0.05,
                                                 .settle5 = 60,
                                                 .settle2 = 79,
                                                 .settleTolerance = 0};
        QTest::newRow("negative step, first order") << StepCase{.samples = FirstOrder(-2, tau),
                                                                .stepAmps = -2,
                                                                .finalValue = -2,
                                                                .peak = -2,
                                                                .rise = tau * std::log(9.0),
                                                                .riseTolerance = 0.3,
                                                                .overshoot = 0,
                                                                .overshootTolerance = 0.05,
                                                                .settle5 = 60,
                                                                .settle2 = 79,
                                                                .settleTolerance = 0};
        for (double zeta : {0.3, 0.5, 0.7}) {
            QTest::newRow(qPrintable(QString("second order, zeta %1").arg(zeta)))
                << StepCase{.samples = SecondOrder(1.5, zeta, 0.15),
                            .stepAmps = 1.5,
                            .finalValue = 1.5,
                            .peak = 1.5 * (1 + SecondOrderOvershoot(zeta) / 100),
                            .overshoot = SecondOrderOvershoot(zeta),
                            .overshootTolerance = 0.3};
        }
        QTest::newRow("negative step, second order")
            << StepCase{.samples = SecondOrder(-1, 0.5, 0.15),
                        .stepAmps = -1,
                        .finalValue = -1,
                        .peak = -(1 + SecondOrderOvershoot(0.5) / 100),
                        .overshoot = SecondOrderOvershoot(0.5),
                        .overshootTolerance = 0.3};
        // Rings on at 30 % of the step with a period of 20 samples: F is the mean of exactly one
        // period, and the last sample lies 9 % below it.
        QTest::newRow("never settles")
            << StepCase{.samples = Sampled([](int i) { return 1 + 0.3 * std::sin(M_PI * i / 10); }),
                        .finalValue = 1,
                        .peak = 1.3,
                        .settle5 = nan,
                        .settle2 = nan,
                        .settleTolerance = 0};
        // Still climbing steeply at the end: 90 % of F only within the samples F comes from.
        QTest::newRow("never reaches 90 %")
            << StepCase{.samples = Sampled([](int i) { return std::pow(i / 199.0, 8); }),
                        .finalValue = std::nan(""),
                        .peak = 1,
                        .rise = nan,
                        .riseTolerance = 0};
        QTest::newRow("no response to a step") << StepCase{.samples = std::vector<float>(200, 0.0f),
                                                           .finalValue = 0,
                                                           .peak = 0,
                                                           .zeroAmplitude = true};
        QTest::newRow("zero step")
            << StepCase{.samples = Sampled([](int i) { return i % 2 ? 0.004 : 0.002; }),
                        .stepAmps = 0,
                        .finalValue = 0.003,
                        .peak = 0.004,
                        .zeroAmplitude = true};
    }

    void stepResponses() {
        QFETCH(StepCase, c);
        const StepMetrics m = MeasureStep(c.samples, c.stepAmps);
        if (!std::isnan(c.finalValue)) QVERIFY(std::abs(m.finalValue - c.finalValue) < 2e-3);
        QVERIFY2(std::abs(m.peak - c.peak) < 5e-3, qPrintable(QString::number(m.peak)));
        QCOMPARE(m.peak, double(c.samples[size_t(m.peakSample)]));
        QCOMPARE(m.zeroAmplitude, c.zeroAmplitude);
        QVERIFY(std::abs(m.steadyStateError - (c.stepAmps - m.finalValue)) < 1e-9);
        if (c.zeroAmplitude) {
            QVERIFY(!m.riseSamples && !m.overshootPercent && !m.settle5Samples &&
                    !m.settle2Samples);
            QCOMPARE(m.steadyStateErrorPercent.has_value(), c.stepAmps != 0);
            return;
        }
        CheckOptional("rise", m.riseSamples, c.rise, c.riseTolerance);
        CheckOptional("overshoot", m.overshootPercent, c.overshoot, c.overshootTolerance);
        CheckOptional("settle 5 %", AsDouble(m.settle5Samples), c.settle5, c.settleTolerance);
        CheckOptional("settle 2 %", AsDouble(m.settle2Samples), c.settle2, c.settleTolerance);
        // The narrower band is never entered for good before the wider one.
        if (m.settle5Samples && m.settle2Samples) QVERIFY(*m.settle2Samples >= *m.settle5Samples);
    }

    // The settling rule on a short hand-made trace: inside, out again, then inside for good.
    void settlingIsTheLastEntryIntoTheBand() {
        std::vector<float> y(40, 1.0f);
        y[0] = 0;
        y[1] = 0.5f;
        y[2] = 0.97f;  // inside 5 %, not 2 %
        y[3] = 1.0f;
        y[4] = 1.06f;  // out of 5 % again
        y[5] = 1.03f;  // inside 5 % for good, not 2 %
        const StepMetrics m = MeasureStep(y, 1);
        QCOMPARE(m.settle5Samples, std::optional<int>(5));
        QCOMPARE(m.settle2Samples, std::optional<int>(6));
        // 10 % at 0.2 samples, 90 % between 1 (0.5) and 2 (0.97): 1 + 0.4 / 0.47.
        QVERIFY(std::abs(*m.riseSamples - (1 + 0.4 / 0.47 - 0.2)) < 1e-4);
        QCOMPARE(m.peakSample, 4);
        QVERIFY(std::abs(*m.overshootPercent - 6) < 1e-4);
    }

    void runMetrics() {
        TraceRecord trace;
        trace.sampleMs = 5;
        trace.channels = {{ChannelRole::Current, "current_mA", "mA", {100, -900, 850, 0}},
                          {ChannelRole::Velocity, "velocity_rpm", "r/min", {0, 1200, 1199, -3}},
                          {ChannelRole::FollowingError, "position_p", "pulses", {3, -4, 0, 0}}};
        const RunMetrics m = MeasureRun(trace);
        QCOMPARE(m.peakCurrent, std::optional<double>(-900));
        QCOMPARE(m.peakVelocity, std::optional<double>(1200));
        QCOMPARE(m.peakFollowingError, std::optional<double>(-4));
        QCOMPARE(m.rmsFollowingError, std::optional<double>(2.5));  // sqrt(25 / 4)
    }

    void cursorReadout_data() {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("sampleA");
        QTest::addColumn<int>("sampleB");
        QTest::addColumn<double>("deltaMs");
        QTest::addColumn<double>("hz");  // NaN: none
        QTest::newRow("nearest samples") << 1.4 << 3.6 << 1 << 4 << 15.0 << 1000.0 / 15;
        QTest::newRow("B before A") << 4.0 << 2.0 << 4 << 2 << -10.0 << 100.0;
        QTest::newRow("same sample") << 2.2 << 1.8 << 2 << 2 << 0.0 << std::nan("");
        QTest::newRow("outside the trace") << -7.0 << 99.0 << 0 << 5 << 25.0 << 40.0;
    }

    void cursorReadout() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, sampleA);
        QFETCH(int, sampleB);
        QFETCH(double, deltaMs);
        QFETCH(double, hz);
        TraceRecord trace;
        trace.sampleMs = 5;
        trace.channels = {
            {ChannelRole::Current, "current_A", "A", {0, 0.5f, -1, 2, 4, 8}},
            {ChannelRole::Velocity, "velocity_rpm", "r/min", {10, 20, 30, 40, 50, 60}}};
        const CursorReadout r = ReadCursors(trace, {a, b});
        QVERIFY(r.a && r.b);
        QCOMPARE(r.a->sample, sampleA);
        QCOMPARE(r.b->sample, sampleB);
        QCOMPARE(*r.a->timeMs, sampleA * 5.0);
        QCOMPARE(r.a->values, (std::vector<double>{trace.channels[0].values[size_t(sampleA)],
                                                   10.0 * (sampleA + 1)}));
        QCOMPARE(*r.deltaMs, deltaMs);
        QCOMPARE(r.deltaValues[1], 10.0 * (sampleB - sampleA));
        QCOMPARE(r.deltaValues[0], double(trace.channels[0].values[size_t(sampleB)]) -
                                       trace.channels[0].values[size_t(sampleA)]);
        QCOMPARE(r.frequencyHz.has_value(), !std::isnan(hz));
        if (r.frequencyHz) QVERIFY(std::abs(*r.frequencyHz - hz) < 1e-9);
    }

    // The readout names and rounds each channel as its window labels it ("I: 0.900 A", not
    // "current_A 0.900391"): halves away from zero, no sign on a value shown as zero.
    void cursorReadoutUsesTheWindowsLabels() {
        TraceRecord trace;
        trace.sampleMs = 6;
        trace.channels = {
            {ChannelRole::Current, "current_A", "A", {0.9004f, -0.0004f}, {"I", "A", 3}},
            {ChannelRole::Velocity, "velocity_rpm", "r/min", {1200.5f, -0.4f}, {"V", "r/min", 0}},
            {ChannelRole::FollowingError, "position_p", "pulses", {-20, 3}, {"P", "p", 0}}};
        QCOMPARE(DescribeCursors(ReadCursors(trace, {1.0, 0.0}), trace),
                 QStringList({"Cursor A: sample 1, T: 6 ms; I: 0.000 A, V: 0 r/min, P: 3 p",
                              "Cursor B: sample 0, T: 0 ms; I: 0.900 A, V: 1201 r/min, P: -20 p",
                              "B - A: -1 samples, T: -6 ms; I: 0.901 A, V: 1201 r/min, P: -23 p",
                              "1/dT: 166.667 Hz"}));
    }

    // The step test has times only once its sample period is known; one cursor alone has no
    // difference.
    void stepCursorsNeedTheSamplePeriod() {
        TraceRecord trace;
        trace.kind = TraceRecord::Kind::StepTest;
        trace.channels = {{ChannelRole::Current, "current_A", "A", {0, 1, 2, 3}}};
        CursorReadout r = ReadCursors(trace, {0.0, 3.0});
        QVERIFY(!r.a->timeMs && !r.deltaMs && !r.frequencyHz);
        QCOMPARE(r.deltaSamples, std::optional<int>(3));
        r = ReadCursors(trace, {0.0, 3.0}, 62.5);
        QCOMPARE(*r.deltaMs, 0.1875);
        QVERIFY(std::abs(*r.frequencyHz - 1000 / 0.1875) < 1e-9);
        r = ReadCursors(trace, {std::nullopt, 2.0});
        QVERIFY(!r.a && r.b && !r.deltaSamples && r.deltaValues.empty());
    }
};

QTEST_APPLESS_MAIN(TraceMetricsTest)
#include "trace_metrics_test.moc"
