#include "scope/scope_axes.h"

#include <cmath>

#include "platform/numbers.h"
#include "scope/trace_model.h"

namespace {
double RoundHalfEvenTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(value * scale) / scale;
}

// Labels 1..9 from label 0 upwards in steps of `tick`; the first one whose magnitude is below
// `zeroTick` is written "0", so that the centre of the axis reads exactly zero.
void FillUpwards(std::array<QString, 11>& labels, double tick, double zeroTick,
                 const QString& format) {
    bool zeroWritten = false;
    for (int i = 1; i <= 9; ++i) {
        labels[size_t(i)] = FormatNumber(LabelValue(labels[size_t(i - 1)]) + tick, format);
        if (!zeroWritten && std::fabs(LabelValue(labels[size_t(i)])) < zeroTick) {
            labels[size_t(i)] = QStringLiteral("0");
            zeroWritten = true;
        }
    }
}

// Labels 9..0 from label 10 downwards in steps of `step`.
void FillDownwards(std::array<QString, 11>& labels, double step, const QString& format) {
    for (int i = 9; i >= 0; --i)
        labels[size_t(i)] = FormatNumber(LabelValue(labels[size_t(i + 1)]) - step, format);
}
}  // namespace

QString DecimalFormat(int k) {
    if (k < 1 || k > 15) return QString();
    if (k == 1) return QStringLiteral("#0");
    return QStringLiteral("#0.") + QString(k - 1, QLatin1Char('0'));
}

QString FormatNumber(double value, const QString& format) {
    const int start = int(format.indexOf(QLatin1Char('#')));
    if (start < 0) return format;
    int end = start + 1;
    while (end < format.size() &&
           (format[end] == QLatin1Char('0') || format[end] == QLatin1Char('.')))
        ++end;
    const QString digits = format.mid(start, end - start);
    const int point = int(digits.indexOf(QLatin1Char('.')));
    const int decimals = point < 0 ? 0 : int(digits.size()) - point - 1;
    return format.left(start) + FormatFixed(value, decimals) + format.mid(end);
}

double LabelValue(const QString& text) {
    QString number = text;
    number.remove(QLatin1Char('*'));
    return LeadingNumber(number);
}

ScopeAxisTexts InitialScopeAxisTexts() {
    ScopeAxisTexts t;
    t.current[0] = FormatNumber(-2, QStringLiteral("#0.000"));
    t.position[0] = FormatNumber(-200, QStringLiteral("#0"));
    t.velocity[0] = FormatNumber(-400, QStringLiteral("#0"));
    for (size_t i = 1; i <= 10; ++i) {
        t.current[i] = FormatNumber(LabelValue(t.current[i - 1]) + 0.4, QStringLiteral("#0.000"));
        t.position[i] = FormatNumber(LabelValue(t.position[i - 1]) + 40, QStringLiteral("#0"));
        t.velocity[i] = FormatNumber(LabelValue(t.velocity[i - 1]) + 80, QStringLiteral("#0"));
    }
    t.time[0] = QStringLiteral("0");
    t.time[10] = QStringLiteral("2000");
    for (size_t i = 1; i <= 9; ++i)
        t.time[i] = FormatNumber(LabelValue(t.time[i - 1]) + 200, QStringLiteral("#0"));
    return t;
}

ScopeAxisTexts LevelZeroAxisTexts(float currentSpan, float velocitySpan, float errorSpan,
                                  float traceTime) {
    ScopeAxisTexts t;
    const QString amps = QStringLiteral("#0.000");
    const QString whole = QStringLiteral("#0");
    const float currentFull = 2 * currentSpan;
    const float velocityFull = 2 * velocitySpan;
    const float errorFull = 2 * errorSpan;

    // Current in A; the span is in mA. The ticks are formed in double precision, so that the
    // label one tick from zero (-0.400 for a tick of 0.4) is not taken for the near-zero one.
    const double currentTick = double(currentFull) / 10000.0;
    t.current[0] = FormatNumber(double(-currentFull / 2000.0f), amps);
    t.current[10] = FormatNumber(double(currentSpan / 1000.0f), amps);
    FillUpwards(t.current, currentTick, currentTick, amps);

    t.time[0] = QStringLiteral("0");
    t.time[10] = ShortestText(double(traceTime * 100.0f));
    const double timeTick = RoundHalfEvenTo(LabelValue(t.time[10]) / 10.0, 2);
    for (size_t i = 1; i <= 9; ++i)
        t.time[i] = FormatNumber(LabelValue(t.time[i - 1]) + timeTick, whole);

    // The near-zero tests of the right-hand axes compare with the current axis's tick.
    t.velocity[0] = FormatNumber(double(-velocityFull / 2.0f), whole);
    t.velocity[10] = FormatNumber(double(velocityFull / 2.0f), whole);
    FillUpwards(t.velocity, double(velocityFull) / 10.0, currentTick, whole);

    t.position[0] = FormatNumber(double(-errorFull / 2.0f), whole);
    t.position[10] = FormatNumber(double(errorFull / 2.0f), whole);
    FillUpwards(t.position, double(errorFull) / 10.0, currentTick, whole);
    return t;
}

ScopeAxisTexts ZoomedAxisTexts(const ScopeView& z, int level, float traceTime) {
    ScopeAxisTexts t;

    // Current in A, with five decimals from level 3 on.
    const int currentDecimals = level < 3 ? 3 : 5;
    const QString amps = DecimalFormat(currentDecimals + 1);
    const double currentTick = double(z.CurrentStep / 1000.0f);
    t.current[10] = FormatNumber(double(z.CurrentSpan / 1000.0f), amps);
    for (int i = 9; i >= 0; --i) {
        const double value = LabelValue(t.current[size_t(i + 1)]) - currentTick;
        t.current[size_t(i)] = FormatNumber(RoundHalfEvenTo(value, currentDecimals), amps);
    }

    // Time from the view's left edge; a sample lasts the trace time x 0.5 ms.
    t.time[0] = ShortestText(std::nearbyint(double(z.Left * 0.5f * traceTime)));
    for (size_t i = 1; i <= 10; ++i)
        t.time[i] = ShortestText(std::nearbyint(LabelValue(t.time[i - 1]) + double(z.TimeTick)));

    const QString marked = QStringLiteral("*") + DecimalFormat(level) + QStringLiteral("*");
    t.position[10] = FormatNumber(double(z.ErrorSpan), marked);
    FillDownwards(t.position, double(z.ErrorStep), marked);
    t.velocity[10] = FormatNumber(double(z.VelocitySpan), marked);
    FillDownwards(t.velocity, double(z.VelocityStep), marked);
    return t;
}
