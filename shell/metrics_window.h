#pragma once
// The Metrics window: the numbers of the active tool window's last trace (step or run metrics,
// cursor readout), in a window of its own beside the described ones. Its one setting, the
// current loop's sample period, is remembered between runs.
#include <QStringList>
#include <QWidget>
#include <functional>

class QDoubleSpinBox;
class QPlainTextEdit;

class MetricsWindow : public QWidget {
  public:
    explicit MetricsWindow(QWidget* parent);

    QDoubleSpinBox* samplePeriod;  // microseconds; 0 until the user enters one
    QPlainTextEdit* readout;

    // The current loop's sample period in microseconds, 0 when unknown.
    double SamplePeriodUs() const;
    void SetSamplePeriodUs(double microseconds);
    void ShowLines(const QStringList& lines);
    QStringList Lines() const;

    // Told when the user changes the sample period.
    std::function<void()> samplePeriodChanged;
};

// Where the sample period is kept between runs, and its value there (0 when never set).
inline constexpr const char* kSamplePeriodSetting = "metrics/currentLoopSamplePeriodUs";
double StoredSamplePeriodUs();
