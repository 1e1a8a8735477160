#pragma once
// Analysis > Tune...: the current-loop tuner run on the drive from the current loop window, or
// the position-loop tuner from the position loop window, in a tool window of its own beside the
// described ones. It shows the budget before the first test, each test as it comes, and at the
// end the old and new gains and their metrics side by side (for the current loop with the
// model's predicted response over the measured one and the fit); the new gains go to the drive
// only by Apply.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "current_loop/current_tuner.h"
#include "position_loop/position_tuner.h"

class Form3;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The predicted step response drawn over the measured one, with the commanded step.
class TunePlot : public QWidget {
  public:
    explicit TunePlot(QWidget* parent);
    void Show(std::vector<double> measured, std::vector<double> predicted, double amplitude);
    void Clear();
    const std::vector<double>& Measured() const { return measured_; }
    const std::vector<double>& Predicted() const { return predicted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> measured_, predicted_;
    double amplitude_ = 0;
};

// The scope captures or the pulser runs (both arm the trace between their exchanges, so the
// link looks free between them), or another window's exchange holds the link.
bool DriveHeldElsewhere();

// The loop a tune is for: the window Analysis > Tune... was chosen on.
enum class TuneLoop { Current, Position };

class TuneDialog : public QWidget {
  public:
    explicit TuneDialog(QWidget* parent);

    // The loop the next tune is for; set between tunes, never during one.
    void SetLoop(TuneLoop loop);
    TuneLoop Loop() const { return loop_; }

    QDoubleSpinBox* overshoot;  // the target, % of the amplitude
    QDoubleSpinBox* amplitude;  // the current loop window's step box
    QLabel* budget;
    QPushButton* start;
    QPushButton* stop;
    QListWidget* steps;  // one line a step test
    TunePlot* plot;
    QLabel* fit;
    QTableWidget* comparison;  // old and new gains and their metrics
    QPushButton* apply;
    QPushButton* keepOld;
    QLabel* message;
    // The position loop's: the pulser runs allowed, the peak current limit (0: none) and the old
    // and new gains with their RMS following error and peak current.
    QSpinBox* runBudget;
    QDoubleSpinBox* peakCurrent;
    QTableWidget* positionComparison;

    // Takes the step amplitude from the current loop window and sets what may be pressed.
    void Refresh();
    bool Running() const { return running_; }
    // The result of the last tune, until Apply or Keep Old Gains.
    const std::optional<TuneResult>& Proposal() const { return proposal_; }
    const std::optional<PositionTuneResult>& PositionProposal() const { return positionProposal_; }

    void Start();
    void Stop();
    void Apply();
    void KeepOldGains();

  private:
    TunerSettings Settings() const;
    void ShowBudget(int steps, bool beforeStart);
    void AddStep(const TuneRun& run);
    void ShowResult(const TuneResult& result);
    void UpdateButtons();
    // After either loop's tune: what the result's message leaves out (the link's problem, or what
    // was put back), a window closed meanwhile, and the buttons.
    void EndTune(bool ran, const QString& loop, const QString& problem, bool tuned,
                 const QString& restored, bool windowClosed);
    std::optional<PositionTunerSettings> PositionTuneSettings(const Form3* form,
                                                              QString* problem) const;
    void ShowPositionBudget();
    void StartPosition();
    void AddRun(const PositionTuneRun& run);
    void ShowPositionResult(const PositionTuneResult& result);

    QPointer<QObject> watched_;  // the current loop window whose end refreshes the buttons
    bool running_ = false;
    bool stopAsked_ = false;
    std::optional<TuneResult> proposal_;
    std::optional<PositionTuneResult> positionProposal_;
    TuneLoop loop_ = TuneLoop::Current;
    QFormLayout* form_ = nullptr;
};
