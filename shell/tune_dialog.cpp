#include "shell/tune_dialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "current_loop/current_loop_math.h"
#include "current_loop/current_loop_window.h"
#include "current_loop/drive_tuning.h"
#include "link/protocol.h"
#include "platform/accessible_window.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/metrics_window.h"

namespace {
const QColor kMeasuredColour(0x1f, 0x5f, 0xbf);
const QColor kPredictedColour(0xd0, 0x40, 0x20);
const QColor kStepColour(0x80, 0x80, 0x80);

QString Percent(double value) { return QString::number(value, 'f', 1) + " %"; }

QString Settling(const LoopStepMetrics& metrics) {
    if (!metrics.settled) return QString("over %1").arg(metrics.settling);
    return QString::number(metrics.settling);
}

// The table's height for its rows, so that it shows every row and no empty space below them.
void FitHeight(QTableWidget* table) {
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row) height += table->rowHeight(row);
    table->setFixedHeight(height);
}

QString RoleText(const std::string& role) {
    if (role == "baseline") return "gains in force";
    if (role == "proportional") return "Ki = 0";
    if (role == "ladder") return "P-only ladder";
    if (role == "verification") return "designed gains";
    return QString::fromStdString(role);
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
}  // namespace

bool DriveHeldElsewhere() {
    if (const Form5* scope = ScopeWindow(); scope && (scope->Timer1->isActive() || scope->Busy()))
        return true;
    if (const Form3* position = PositionLoopWindow();
        position && (position->DataSource->isActive() || position->Busy()))
        return true;
    return false;
}

TunePlot::TunePlot(QWidget* parent) : QWidget(parent) {
    setObjectName("TunePlot");
    setAccessibleName("Predicted and measured step response");
    setAccessibleDescription(
        "The measured current of the step at the new gains, with the model's predicted response "
        "over it and the commanded step");
    setMinimumSize(420, 170);
}

void TunePlot::Show(std::vector<double> measured, std::vector<double> predicted, double amplitude) {
    measured_ = std::move(measured);
    predicted_ = std::move(predicted);
    amplitude_ = amplitude;
    update();
}

void TunePlot::Clear() { Show({}, {}, 0); }

void TunePlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (amplitude_ <= 0 || (measured_.empty() && predicted_.empty())) {
        p.setPen(palette().text().color());
        p.drawText(rect(), Qt::AlignCenter, "The response at the new gains shows here.");
        return;
    }
    const QRectF area = QRectF(rect()).adjusted(8, 22, -8, -8);
    const size_t samples = std::max(measured_.size(), predicted_.size());
    double top = amplitude_ * 1.2;
    for (const auto* trace : {&measured_, &predicted_})
        for (double v : *trace) top = std::max(top, v * 1.05);
    const double bottom = -amplitude_ * 0.05;
    const auto at = [&](size_t i, double v) {
        return QPointF(
            area.left() + area.width() * double(i) / double(std::max<size_t>(samples - 1, 1)),
            area.bottom() - area.height() * (v - bottom) / (top - bottom));
    };
    const auto line = [&](const std::vector<double>& trace, const QPen& pen) {
        if (trace.empty()) return;
        QPainterPath path(at(0, trace[0]));
        for (size_t i = 1; i < trace.size(); ++i) path.lineTo(at(i, trace[i]));
        p.setPen(pen);
        p.drawPath(path);
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kStepColour, 1, Qt::DotLine));
    p.drawLine(at(0, amplitude_), at(samples - 1, amplitude_));
    p.drawLine(at(0, 0), at(samples - 1, 0));
    line(measured_, QPen(kMeasuredColour, 1.5));
    line(predicted_, QPen(kPredictedColour, 1.5, Qt::DashLine));
    // The legend, in the colours of the lines.
    p.setPen(kMeasuredColour);
    p.drawText(QPointF(10, 15), "measured");
    p.setPen(kPredictedColour);
    p.drawText(QPointF(90, 15), "predicted by the model");
    p.setPen(kStepColour);
    p.drawText(QPointF(250, 15), QString("step %1 A, %2 samples").arg(amplitude_).arg(samples));
}

TuneDialog::TuneDialog(QWidget* parent) : QWidget(parent, Qt::Tool) {
    ExposeAsWindow(this);
    setObjectName("TuneDialog");
    setWindowTitle("Tune Current Loop");
    setAccessibleName("Tune Current Loop");

    overshoot = new QDoubleSpinBox(this);
    overshoot->setObjectName("TuneOvershoot");
    overshoot->setAccessibleName("Target overshoot (%)");
    overshoot->setRange(0, 20);
    overshoot->setDecimals(1);
    overshoot->setSingleStep(0.5);
    overshoot->setSuffix(" %");
    overshoot->setValue(2);

    amplitude = new QDoubleSpinBox(this);
    amplitude->setObjectName("TuneAmplitude");
    amplitude->setAccessibleName("Step amplitude (A)");
    amplitude->setAccessibleDescription("The current loop window's step amplitude");
    amplitude->setRange(tuner_limits::kMinAmplitude, kMaxStepAmps);
    amplitude->setDecimals(3);
    amplitude->setSingleStep(0.5);
    amplitude->setSuffix(" A");
    amplitude->setValue(2);

    budget = new QLabel(this);
    budget->setObjectName("TuneBudget");
    budget->setAccessibleName("Budget");

    start = new QPushButton("Start", this);
    start->setObjectName("TuneStart");
    start->setAccessibleName("Start tune");
    stop = new QPushButton("Stop", this);
    stop->setObjectName("TuneStop");
    stop->setAccessibleName("Stop tune");

    steps = new QListWidget(this);
    steps->setObjectName("TuneSteps");
    steps->setAccessibleName("Step tests of the tune");
    steps->setWordWrap(true);
    steps->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    steps->setFixedHeight(steps->fontMetrics().lineSpacing() * 5 + 2 * steps->frameWidth() + 4);

    plot = new TunePlot(this);

    fit = new QLabel(this);
    fit->setObjectName("TuneFit");
    fit->setAccessibleName("Fit quality");
    fit->setWordWrap(true);
    // Room for what the end of a tune writes, so that the window need not grow then.
    fit->setMinimumHeight(fit->fontMetrics().lineSpacing() * 2);

    comparison = new QTableWidget(4, 2, this);
    comparison->setObjectName("TuneComparison");
    comparison->setAccessibleName("Old and new gains and their metrics");
    comparison->setHorizontalHeaderLabels({"Old gains", "New gains"});
    comparison->setVerticalHeaderLabels({"Kp", "Ki", "Overshoot (measured / predicted)",
                                         "2 % settling, samples (measured / predicted)"});
    comparison->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    comparison->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    comparison->setEditTriggers(QAbstractItemView::NoEditTriggers);
    comparison->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    comparison->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FitHeight(comparison);

    apply = new QPushButton("Apply", this);
    apply->setObjectName("TuneApply");
    apply->setAccessibleName("Apply");
    apply->setAccessibleDescription("The new gains into the window's boxes and to the drive");
    keepOld = new QPushButton("Keep Old Gains", this);
    keepOld->setObjectName("TuneKeepOld");
    keepOld->setAccessibleName("Keep Old Gains");

    message = new QLabel(this);
    message->setObjectName("TuneMessage");
    message->setAccessibleName("Tune status");
    message->setWordWrap(true);
    message->setMinimumHeight(message->fontMetrics().lineSpacing() * 3);

    auto* form = new QFormLayout;
    form->addRow("Target overshoot:", overshoot);
    form->addRow("Step amplitude:", amplitude);
    form->addRow("Budget:", budget);
    auto* run = new QHBoxLayout;
    run->addWidget(start);
    run->addWidget(stop);
    run->addStretch();
    auto* decide = new QHBoxLayout;
    decide->addWidget(apply);
    decide->addWidget(keepOld);
    decide->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(run);
    layout->addWidget(steps);
    layout->addWidget(plot);
    layout->addWidget(fit);
    layout->addWidget(comparison);
    layout->addLayout(decide);
    layout->addWidget(message);
    setMinimumWidth(560);

    connect(start, &QPushButton::clicked, this, &TuneDialog::Start);
    connect(stop, &QPushButton::clicked, this, &TuneDialog::Stop);
    connect(apply, &QPushButton::clicked, this, &TuneDialog::Apply);
    connect(keepOld, &QPushButton::clicked, this, &TuneDialog::KeepOldGains);
    connect(overshoot, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!running_) ShowBudget(CurrentTuner(Settings()).Budget(), true);
    });
    Refresh();
}

TunerSettings TuneDialog::Settings() const {
    TunerSettings settings;
    if (Form1* form = CurrentLoopWindow()) {
        settings.kp = form->GainKpInForce();
        settings.ki = form->GainKiInForce();
    }
    settings.amplitude = amplitude->value();
    settings.overshootPercent = overshoot->value();
    settings.samplePeriod = StoredSamplePeriodUs() * 1e-6;
    return settings;
}

void TuneDialog::Refresh() {
    if (running_) return;
    if (Form1* form = CurrentLoopWindow()) {
        // An empty box keeps the dialog's amplitude; a small one starts from the least the
        // tuner takes.
        if (const float amps = form->StepAmpsOfBox(); amps > 0)
            amplitude->setValue(std::max<double>(amps, tuner_limits::kMinAmplitude));
    }
    ShowBudget(CurrentTuner(Settings()).Budget(), true);
    UpdateButtons();
}

void TuneDialog::ShowBudget(int count, bool beforeStart) {
    if (count <= 0) {
        budget->setText("none: check the gains and the amplitude");
        return;
    }
    budget->setText(beforeStart ? QString("%1 step tests at most (3 when the first design is "
                                          "proven)")
                                      .arg(count)
                                : QString("%1 step tests at most").arg(count));
}

void TuneDialog::UpdateButtons() {
    Form1* form = CurrentLoopWindow();
    if (form && form != watched_) {
        watched_ = form;
        // Later, not inside the window's destructor: the window is no Form1 any more by then.
        connect(form, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, [this] { UpdateButtons(); }); });
    }
    // A window that is closing takes no tune and no gains.
    if (form && form->CloseRequested()) form = nullptr;
    const bool open = ProgramLink().MSComm1.PortOpen();
    start->setEnabled(!running_ && form && open);
    stop->setEnabled(running_);
    overshoot->setEnabled(!running_);
    amplitude->setEnabled(!running_);
    const bool decide = !running_ && proposal_ && proposal_->outcome == TuneOutcome::Tuned && form;
    apply->setEnabled(decide);
    keepOld->setEnabled(decide);
}

void TuneDialog::Start() {
    QPointer<Form1> form = CurrentLoopWindow();
    if (running_ || !form) return;
    if (DriveHeldElsewhere() || !form->MayTune()) {
        message->setText(
            "The drive is busy: another window is capturing or running the pulser, or the "
            "current loop window is talking to the drive. Stop it there, then Start again.");
        return;
    }
    const TunerSettings settings = Settings();
    form->SetStepAmps(float(settings.amplitude));
    proposal_.reset();
    stopAsked_ = false;
    steps->clear();
    plot->Clear();
    fit->clear();
    comparison->clearContents();
    message->setText("Tuning...");
    running_ = true;
    UpdateButtons();

    QPointer<TuneDialog> self(this);
    const float amps = ClampStepAmps(float(settings.amplitude));
    DriveTuneReport report;
    const bool ran = form->RunTune([&] {
        DriveTuneRequest request;
        request.settings = settings;
        request.cancelled = [&] {
            return !self || stopAsked_ || !form || form->CloseRequested() ||
                   !ProgramLink().MSComm1.PortOpen();
        };
        request.onBudget = [&](int count) {
            if (self) ShowBudget(count, false);
        };
        request.onRun = [&](const TuneRun& run) {
            if (form) form->ShowTuneStep(run, amps);
            if (self) AddStep(run);
        };
        report = TuneCurrentLoopOnDrive(ProgramLink(), request, false);
        // Through the link's own presenter, which frees the link again.
        if (!report.problem.isEmpty()) ReportLinkFailure(form, false, report.problem);
    });
    if (!self) return;
    running_ = false;
    if (!ran) {
        message->setText("The tune could not start: the current loop window is busy.");
        UpdateButtons();
        return;
    }
    ShowResult(report.result);
    if (!report.problem.isEmpty())
        message->setText(message->text() + "\n" + report.problem);
    else if (report.result.outcome != TuneOutcome::Tuned)
        message->setText(message->text() + "\nThe starting gains are back in the drive.");
    if (!form) message->setText(message->text() + "\nThe current loop window was closed.");
    UpdateButtons();
    // Longer texts than the window was sized for: it grows rather than squeezing the plot.
    if (sizeHint().height() > height()) resize(width(), sizeHint().height());
}

void TuneDialog::Stop() {
    if (!running_) return;
    stopAsked_ = true;
    message->setText("Stopping: the starting gains go back to the drive...");
    stop->setEnabled(false);
}

void TuneDialog::AddStep(const TuneRun& run) {
    const int number = steps->count() + 1;
    QString line = QString("Step %1 (%2): Kp %3, Ki %4")
                       .arg(number)
                       .arg(RoleText(run.role))
                       .arg(run.kp)
                       .arg(run.ki);
    if (run.outcome.overCurrent)
        line += ", over-current";
    else
        line += "; overshoot " + Percent(run.metrics.overshootPercent) + ", 2 % settling " +
                Settling(run.metrics) + " samples";
    steps->addItem(line);
    steps->scrollToBottom();
}

void TuneDialog::ShowResult(const TuneResult& result) {
    message->setText(QString::fromStdString(result.message));
    if (result.modelKnown) {
        QString text = QString(
                           "Fit: RMS residual %1 % of the amplitude (trusted up to %2 %); "
                           "noise %3 %. Model: time constant %4 samples")
                           .arg(result.fitRmsPercent, 0, 'f', 2)
                           .arg(tuner_limits::kMaxFitPercent)
                           .arg(result.noisePercent, 0, 'f', 2)
                           .arg(result.timeConstantSamples, 0, 'f', 1);
        if (result.timeConstantMs > 0)
            text += QString(" (%1 ms)").arg(result.timeConstantMs, 0, 'f', 3);
        const int delay = 1 + result.model.delay;  // every drive waits one period
        text +=
            QString(", delay %1 sample%2, %3.")
                .arg(delay)
                .arg(delay == 1 ? "" : "s")
                .arg(result.model.lag ? "a lag on the measurement" : "no lag on the measurement");
        fit->setText(text);
    } else {
        fit->setText("No model was identified.");
    }

    const bool tuned = result.outcome == TuneOutcome::Tuned;
    const double amps = amplitude->value();
    const TuneRun* verification = nullptr;
    for (const TuneRun& run : result.runs)
        if (run.role == "verification") verification = &run;
    if (tuned && verification && result.modelKnown)
        plot->Show(verification->outcome.amps,
                   SimulateModel(result.model, result.newKp, result.newKi, amps, kStepSamples),
                   amps);

    LoopStepMetrics oldPredicted;
    if (result.modelKnown)
        oldPredicted = MeasureStep(
            SimulateModel(result.model, result.oldKp, result.oldKi, amps, kStepSamples), amps);
    const auto both = [&](const QString& measured, const QString& predicted) {
        return result.modelKnown ? measured + " / " + predicted : measured;
    };
    comparison->setItem(0, 0, Cell(QString::number(result.oldKp)));
    comparison->setItem(1, 0, Cell(QString::number(result.oldKi)));
    if (!result.runs.empty()) {
        comparison->setItem(2, 0,
                            Cell(both(Percent(result.baseline.overshootPercent),
                                      Percent(oldPredicted.overshootPercent))));
        comparison->setItem(3, 0, Cell(both(Settling(result.baseline), Settling(oldPredicted))));
    }
    if (tuned) {
        comparison->setItem(0, 1, Cell(QString::number(result.newKp)));
        comparison->setItem(1, 1, Cell(QString::number(result.newKi)));
        comparison->setItem(2, 1,
                            Cell(both(Percent(result.measured.overshootPercent),
                                      Percent(result.predicted.overshootPercent))));
        comparison->setItem(3, 1,
                            Cell(both(Settling(result.measured), Settling(result.predicted))));
        proposal_ = result;
        FitHeight(comparison);
        message->setText(message->text() +
                         "\nThe starting gains are back in the drive: Apply sends the new ones.");
    } else {
        proposal_.reset();
    }
}

void TuneDialog::Apply() {
    Form1* form = CurrentLoopWindow();
    if (!proposal_ || !form || running_) return;
    const TuneResult result = *proposal_;
    proposal_.reset();
    UpdateButtons();
    form->ApplyGains(result.newKp, result.newKi);
    message->setText(
        QString("Applied: Kp %1, Ki %2 sent to the drive.").arg(result.newKp).arg(result.newKi));
}

void TuneDialog::KeepOldGains() {
    if (!proposal_ || running_) return;
    const TuneResult result = *proposal_;
    proposal_.reset();
    UpdateButtons();
    message->setText(QString("Kept the old gains: Kp %1, Ki %2 stay in the drive.")
                         .arg(result.oldKp)
                         .arg(result.oldKi));
}
