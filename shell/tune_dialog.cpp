/*
 * Runs an automatic tune of the current loop or the position loop and lets the user take or refuse
 * the gains it proposes. One set of widgets serves both loops: SetLoop picks the visible ones, and
 * most methods branch on loop_. Start hands callbacks to the loop window's RunTune, which fill the
 * step list while the tune runs; the result then becomes a proposal that Apply or Keep Old Gains
 * uses up. running_ blocks a second start, a loop change and a decision meanwhile. Either window
 * may go away during a tune, so the callbacks check guarded pointers before they touch one.
 */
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
#include <QSpinBox>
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
#include "position_loop/pulser_tuning.h"
#include "scope/scope_window.h"
#include "shell/metrics_window.h"

namespace {
// Each colour serves both a line of the plot and its word in the legend, so a change here keeps
// the two matched.
const QColor kMeasuredColour(0x1f, 0x5f, 0xbf);
const QColor kPredictedColour(0xd0, 0x40, 0x20);
const QColor kStepColour(0x80, 0x80, 0x80);

QString Percent(double value) { return QString::number(value, 'f', 1) + " %"; }

// A response that never settled has no settling time, so the figure is shown as a lower bound: 200
// reads "over 200" when unsettled and "200" when settled.
QString Settling(const LoopStepMetrics& metrics) {
    if (!metrics.settled) return QString("over %1").arg(metrics.settling);
    return QString::number(metrics.settling);
}

// The table's height for its rows, so that it shows every row and no empty space below them.
void FitHeight(QTableWidget* table) {
    // The rows take their final heights first, since the sum below reads them. With a header of
    // 24, a frame of 1 and four rows of 30 the table becomes 24 + 2 + 120 = 146 pixels high. Call
    // it again after filling cells, as a taller row would otherwise be cut off: the tables' scroll
    // bars are switched off.
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row) height += table->rowHeight(row);
    table->setFixedHeight(height);
}

// Turns the tuner's role names into words for the step list. A role not known here is shown as it
// came, so a new one in the tuner still gets a readable line.
QString RoleText(const std::string& role) {
    if (role == "baseline") return "gains in force";
    if (role == "proportional") return "Ki = 0";
    if (role == "ladder") return "P-only ladder";
    if (role == "verification") return "designed gains";
    return QString::fromStdString(role);
}

// The flags leave out editing, so a cell can be selected and copied from but not typed into. The
// item has no owner until the caller puts it in a table with setItem, which then deletes it.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
}  // namespace

// Asks the scope and position loop windows, whether their timers run or they are busy in an
// exchange. The current loop window is not asked here; Start checks that one through MayTune. When
// StartPosition calls this, the position window's own capture counts as well.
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

// Takes the traces over by move and asks for a repaint, which Qt does later from the event loop.
// An amplitude of 0 brings back the placeholder text, which is how Clear empties the plot.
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
    // Past this point at least one trace has a sample and the amplitude is positive, which the
    // scaling below relies on: samples is at least 1, and top lies above bottom.
    if (amplitude_ <= 0 || (measured_.empty() && predicted_.empty())) {
        p.setPen(palette().text().color());
        p.drawText(rect(), Qt::AlignCenter, "The response at the new gains shows here.");
        return;
    }
    // The 22 pixels at the top keep the curves clear of the legend, whose baseline is at 15.
    const QRectF area = QRectF(rect()).adjusted(8, 22, -8, -8);
    const size_t samples = std::max(measured_.size(), predicted_.size());
    // The scale leaves 20 % above the step and grows only for a higher peak. With a step of 2 A
    // top is 2.4; a peak of 2.5 A raises it to 2.5 * 1.05 = 2.625, while one of 2.2 A gives 2.31
    // and changes nothing.
    double top = amplitude_ * 1.2;
    for (const auto* trace : {&measured_, &predicted_})
        for (double v : *trace) top = std::max(top, v * 1.05);
    // A little room below zero keeps the zero line off the lower edge; samples further below it
    // are drawn outside the area.
    const double bottom = -amplitude_ * 0.05;
    // Maps a sample to a pixel. For a 2 A step with top 2.4 and bottom -0.1, the step line lies
    // 2.1 / 2.5 = 84 % of the way up and zero 4 %. Both traces share the sample index as their x
    // axis, so the shorter one ends early instead of being stretched. The inner max avoids a
    // division by zero when there is a single sample.
    const auto at = [&](size_t i, double v) {
        return QPointF(
            area.left() + area.width() * double(i) / double(std::max<size_t>(samples - 1, 1)),
            area.bottom() - area.height() * (v - bottom) / (top - bottom));
    };
    // One trace may be missing while the other is drawn, and trace[0] would not exist then.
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
    // The prediction is drawn last and dashed, so that the measured curve stays visible through it
    // where the two agree.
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

// Builds the widgets of both loops once; SetLoop later shows or hides them. The order matters at
// the end: the signals are connected and SetLoop called only when every widget it reaches exists.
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
    // The lower limit is the tuner's own, so the dialog cannot hand it a smaller step than it
    // takes; Refresh raises the window's amplitude to the same limit.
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
    // Room for five lines of text plus the frame: with a line spacing of 16 and a frame of 1 that
    // is 80 + 2 + 4 = 86 pixels. Longer lists scroll, which is why AddStep and AddRun move to the
    // bottom.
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
    // Sized while the cells are still empty; ShowResult fits it again once they hold text.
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

    runBudget = new QSpinBox(this);
    runBudget->setObjectName("TuneRunBudget");
    runBudget->setAccessibleName("Budget (pulser runs)");
    runBudget->setRange(position_tuner_limits::kMinBudget, 150);
    runBudget->setValue(position_tuner_limits::kDefaultBudget);

    peakCurrent = new QDoubleSpinBox(this);
    peakCurrent->setObjectName("TunePeakCurrent");
    peakCurrent->setAccessibleName("Peak current limit (A)");
    peakCurrent->setAccessibleDescription(
        "Runs above this current count as worse than any within it; 0 for no limit. The drive's "
        "own limit is in no register.");
    peakCurrent->setRange(0, 100);
    peakCurrent->setDecimals(2);
    peakCurrent->setSingleStep(0.5);
    peakCurrent->setSuffix(" A");
    // Qt shows this text in place of the number when the box is at its minimum, so 0 A, which
    // stands for no limit, reads "none".
    peakCurrent->setSpecialValueText("none");

    positionComparison = new QTableWidget(5, 2, this);
    positionComparison->setObjectName("TunePositionComparison");
    positionComparison->setAccessibleName("Old and new gains and their following error");
    positionComparison->setHorizontalHeaderLabels({"Old gains", "New gains"});
    positionComparison->setVerticalHeaderLabels(
        {"Kp", "Ki", "Kd", "RMS following error, pulses", "Peak current, A"});
    positionComparison->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    positionComparison->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    positionComparison->setEditTriggers(QAbstractItemView::NoEditTriggers);
    positionComparison->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    positionComparison->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FitHeight(positionComparison);

    auto* form = new QFormLayout;
    // Kept because SetLoop hides whole rows through it, the label together with its box; hiding
    // the box alone would leave the label standing.
    form_ = form;
    form->addRow("Target overshoot:", overshoot);
    form->addRow("Step amplitude:", amplitude);
    form->addRow("Budget (pulser runs):", runBudget);
    form->addRow("Peak current limit:", peakCurrent);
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
    layout->addWidget(positionComparison);
    layout->addLayout(decide);
    layout->addWidget(message);
    setMinimumWidth(560);

    connect(start, &QPushButton::clicked, this, &TuneDialog::Start);
    connect(stop, &QPushButton::clicked, this, &TuneDialog::Stop);
    connect(apply, &QPushButton::clicked, this, &TuneDialog::Apply);
    connect(keepOld, &QPushButton::clicked, this, &TuneDialog::KeepOldGains);
    // The target overshoot enters the tuner's settings, so the budget is worked out again. During
    // a tune the label belongs to onBudget and is left alone.
    connect(overshoot, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!running_) ShowBudget(CurrentTuner(Settings()).Budget(), true);
    });
    // The loop is checked too, because both loops write to the one budget label and this box
    // counts for the position loop alone.
    connect(runBudget, &QSpinBox::valueChanged, this, [this] {
        if (!running_ && loop_ == TuneLoop::Position) ShowPositionBudget();
    });
    // Gives the first title, visibility and button states, through the same path as a later change
    // of loop.
    SetLoop(TuneLoop::Current);
}

void TuneDialog::SetLoop(TuneLoop loop) {
    // A tune holds on to its loop until it ends: its callbacks write to the step list, and EndTune
    // to the message, which a change of loop would clear.
    if (running_) return;
    // Only a real change drops the proposals. Asking again for the loop already shown keeps a
    // result that still waits for Apply or Keep Old Gains, as well as its step list.
    if (loop != loop_) {
        proposal_.reset();
        positionProposal_.reset();
        steps->clear();
        message->clear();
    }
    loop_ = loop;
    const bool current = loop == TuneLoop::Current;
    const char* title = current ? "Tune Current Loop" : "Tune Position Loop";
    setWindowTitle(title);
    setAccessibleName(title);
    steps->setAccessibleName(current ? "Step tests of the tune" : "Pulser runs of the tune");
    form_->setRowVisible(overshoot, current);
    form_->setRowVisible(amplitude, current);
    form_->setRowVisible(runBudget, !current);
    form_->setRowVisible(peakCurrent, !current);
    plot->setVisible(current);
    fit->setVisible(current);
    comparison->setVisible(current);
    positionComparison->setVisible(!current);
    // The other loop's widgets leave their space: the dialog takes the height its own needs.
    if (layout()) {
        // The layout must take in the changed visibility first, or sizeHint would still answer for
        // the widgets shown before. The width stays as the user left it.
        layout()->activate();
        resize(width(), sizeHint().height());
    }
    Refresh();
}

// Collects what the current loop tuner starts from: the gains in force in the window and the
// dialog's own two boxes. Without a current loop window the gains keep the defaults of
// TunerSettings, so the budget can still be worked out.
TunerSettings TuneDialog::Settings() const {
    TunerSettings settings;
    if (Form1* form = CurrentLoopWindow()) {
        settings.kp = form->GainKpInForce();
        settings.ki = form->GainKiInForce();
    }
    settings.amplitude = amplitude->value();
    settings.overshootPercent = overshoot->value();
    // The stored period is in microseconds and the tuner's in seconds: 100 becomes 0.0001.
    settings.samplePeriod = StoredSamplePeriodUs() * 1e-6;
    return settings;
}

// Brings the dialog in line with the open windows. It does nothing during a tune, when the
// amplitude and the budget shown belong to the run under way.
void TuneDialog::Refresh() {
    if (running_) return;
    if (loop_ == TuneLoop::Position) {
        ShowPositionBudget();
        UpdateButtons();
        return;
    }
    if (Form1* form = CurrentLoopWindow()) {
        // An empty box keeps the dialog's amplitude; a small one starts from the least the
        // tuner takes.
        if (const float amps = form->StepAmpsOfBox(); amps > 0)
            amplitude->setValue(std::max<double>(amps, tuner_limits::kMinAmplitude));
    }
    ShowBudget(CurrentTuner(Settings()).Budget(), true);
    UpdateButtons();
}

// Before the start the text also names the short case of 3 tests; once the tune has reported its
// own count, only that limit is shown. A count of zero or less means there is nothing to run with
// these settings.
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

// Works out each button and box afresh from running_, the port, the loop window and the proposal,
// so it must be called after a change to one of these. Apply and Keep Old Gains need a proposal
// whose outcome is Tuned and a window that is open and not closing.
void TuneDialog::UpdateButtons() {
    if (loop_ == TuneLoop::Position) {
        Form3* form = PositionLoopWindow();
        // watched_ keeps repeated calls for the same window from connecting to its destroyed
        // signal again.
        if (form && form != watched_) {
            watched_ = form;
            // The update waits for the event loop, as in the current loop's branch below. Both the
            // connection and the timer have the dialog as context, so neither calls into it once
            // it is gone.
            connect(form, &QObject::destroyed, this,
                    [this] { QTimer::singleShot(0, this, [this] { UpdateButtons(); }); });
        }
        // Clearing the local pointer is enough: Start, Apply and Keep Old Gains below all ask for
        // form.
        if (form && form->CloseRequested()) form = nullptr;
        const bool open = ProgramLink().MSComm1.PortOpen();
        start->setEnabled(!running_ && form && open);
        stop->setEnabled(running_);
        runBudget->setEnabled(!running_);
        peakCurrent->setEnabled(!running_);
        const bool decide = !running_ && positionProposal_ &&
                            positionProposal_->outcome == PositionTuneOutcome::Tuned && form;
        apply->setEnabled(decide);
        keepOld->setEnabled(decide);
        return;
    }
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
    // outcome is checked only after proposal_ itself, which is empty until a tune succeeds and
    // again after a decision.
    const bool decide = !running_ && proposal_ && proposal_->outcome == TuneOutcome::Tuned && form;
    apply->setEnabled(decide);
    keepOld->setEnabled(decide);
}

// Runs a whole tune of the current loop and returns when it has ended. The callbacks below are
// called while RunTune is still on the stack, so the dialog and the window may both have changed,
// or gone, by the time it returns.
void TuneDialog::Start() {
    if (loop_ == TuneLoop::Position) {
        StartPosition();
        return;
    }
    // A guarded pointer, which turns null if the window is destroyed during the tune; the
    // callbacks and the last lines test it.
    QPointer<Form1> form = CurrentLoopWindow();
    if (running_ || !form) return;
    // Checked before anything is cleared, so that a refused start leaves an earlier proposal and
    // its table as they were.
    if (DriveHeldElsewhere() || !form->MayTune()) {
        message->setText(
            "The drive is busy: another window is capturing or running the pulser, or the "
            "current loop window is talking to the drive. Stop it there, then Start again.");
        return;
    }
    // Taken once, so a later change in the window's boxes does not reach the tune under way.
    const TunerSettings settings = Settings();
    form->SetStepAmps(float(settings.amplitude));
    proposal_.reset();
    stopAsked_ = false;
    steps->clear();
    plot->Clear();
    fit->clear();
    comparison->clearContents();
    message->setText("Tuning...");
    // Set before RunTune, so that Start, SetLoop, Refresh and Apply turn back if they are called
    // while it works; UpdateButtons then enables Stop.
    running_ = true;
    UpdateButtons();

    // Guards the dialog against its own destruction during the tune. The lambdas capture this, so
    // a member may be touched only after self has been tested.
    QPointer<TuneDialog> self(this);
    const float amps = ClampStepAmps(float(settings.amplitude));
    DriveTuneReport report;
    const bool ran = form->RunTune([&] {
        DriveTuneRequest request;
        request.settings = settings;
        // The order of the tests matters: stopAsked_ is a member, read only once self is known to
        // live, and CloseRequested is asked only of a window that still exists. A closed port ends
        // the tune in the same way as Stop.
        request.cancelled = [&] {
            return !self || stopAsked_ || !form || form->CloseRequested() ||
                   !ProgramLink().MSComm1.PortOpen();
        };
        request.onBudget = [&](int count) {
            if (self) ShowBudget(count, false);
        };
        // The two are tested apart: the window goes on drawing steps if the dialog is gone, and
        // the dialog goes on listing them if the window is.
        request.onRun = [&](const TuneRun& run) {
            if (form) form->ShowTuneStep(run, amps);
            if (self) AddStep(run);
        };
        report = TuneCurrentLoopOnDrive(ProgramLink(), request, false);
        // Through the link's own presenter, which frees the link again.
        if (!report.problem.isEmpty()) ReportLinkFailure(form, false, report.problem);
    });
    // Nothing of the dialog may be touched after this if it was destroyed; report and form are
    // locals and stay valid.
    if (!self) return;
    // Cleared before EndTune, whose UpdateButtons would otherwise leave Start and Apply disabled.
    running_ = false;
    // ShowResult writes the message and the proposal first; EndTune adds its lines to that message
    // and then sets the buttons from the proposal. If RunTune did not run, report holds no result
    // to show.
    if (ran) ShowResult(report.result);
    EndTune(ran, "current loop", report.problem, report.result.outcome == TuneOutcome::Tuned,
            "The starting gains are back in the drive.", !form);
}

// Only asks: the flag is read by the cancelled callback, and Start, still on the stack, ends the
// tune and writes the final message. The button is disabled here so that one request shows as
// taken.
void TuneDialog::Stop() {
    if (!running_) return;
    stopAsked_ = true;
    message->setText("Stopping: the starting gains go back to the drive...");
    stop->setEnabled(false);
}

// Numbers come from the list's length, so they start at 1 as long as the list is cleared before
// each tune. A step that tripped over-current gets no overshoot or settling, only the gains that
// caused it.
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

// Fills the fit text, the plot and the table from a finished tune, and keeps the result as the
// proposal when it succeeded. Start has cleared the plot and the table, so what is not filled here
// stays blank.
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
        // The model counts only the delay beyond that first period: a model delay of 0 reads
        // "delay 1 sample" and one of 2 reads "delay 3 samples".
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
    // The loop does not stop at the first match, so the last verification run is the one plotted.
    // The pointer leads into result.runs and is good only while result is.
    const TuneRun* verification = nullptr;
    for (const TuneRun& run : result.runs)
        if (run.role == "verification") verification = &run;
    // The plot compares a measurement with a prediction at the same gains, so it needs both a
    // verification run and a model.
    if (tuned && verification && result.modelKnown)
        plot->Show(verification->outcome.amps,
                   SimulateModel(result.model, result.newKp, result.newKi, amps, kStepSamples),
                   amps);

    // The old gains' prediction is worked out here: the model is simulated at them and measured by
    // MeasureStep. The new gains' prediction comes ready in result.predicted.
    LoopStepMetrics oldPredicted;
    if (result.modelKnown)
        oldPredicted = MeasureStep(
            SimulateModel(result.model, result.oldKp, result.oldKi, amps, kStepSamples), amps);
    // Gives "4.0 % / 3.5 %" with a model and "4.0 %" without one, so that no prediction is shown
    // that nothing stands behind.
    const auto both = [&](const QString& measured, const QString& predicted) {
        return result.modelKnown ? measured + " / " + predicted : measured;
    };
    comparison->setItem(0, 0, Cell(QString::number(result.oldKp)));
    comparison->setItem(1, 0, Cell(QString::number(result.oldKi)));
    // Without a single run there is no baseline measurement, and the two cells stay empty rather
    // than showing zeros.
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
        // From here on Apply and Keep Old Gains have something to decide; the caller must still
        // run UpdateButtons, which EndTune does.
        proposal_ = result;
        FitHeight(comparison);
        message->setText(message->text() +
                         "\nThe starting gains are back in the drive: Apply sends the new ones.");
    } else {
        proposal_.reset();
    }
}

// Sends the proposed gains through the loop's window and uses the proposal up, so the same result
// cannot be applied twice. It tests the proposal, the window and running_ again, rather than
// relying on the button's state.
void TuneDialog::Apply() {
    if (loop_ == TuneLoop::Position) {
        Form3* position = PositionLoopWindow();
        if (!positionProposal_ || !position || running_) return;
        // A copy, since the reset on the next line destroys the proposal while its gains are still
        // needed.
        const PositionTuneResult result = *positionProposal_;
        positionProposal_.reset();
        UpdateButtons();
        position->ApplyGains(result.newGains);
        message->setText(QString("Applied: Kp %1, Ki %2, Kd %3 sent to the drive.")
                             .arg(result.newGains.kp)
                             .arg(result.newGains.ki)
                             .arg(result.newGains.kd));
        return;
    }
    Form1* form = CurrentLoopWindow();
    if (!proposal_ || !form || running_) return;
    const TuneResult result = *proposal_;
    // Dropped and the buttons updated before the gains are sent, so that a second click during the
    // exchange finds no proposal.
    proposal_.reset();
    UpdateButtons();
    form->ApplyGains(result.newKp, result.newKi);
    message->setText(
        QString("Applied: Kp %1, Ki %2 sent to the drive.").arg(result.newKp).arg(result.newKi));
}

// Sends nothing to the drive: it drops the proposal and names the old gains, which the end of the
// tune reported as already back. For that reason it needs no open window, unlike Apply.
void TuneDialog::KeepOldGains() {
    if (loop_ == TuneLoop::Position) {
        if (!positionProposal_ || running_) return;
        const PositionGains old = positionProposal_->oldGains;
        positionProposal_.reset();
        UpdateButtons();
        message->setText(QString("Kept the old gains: Kp %1, Ki %2, Kd %3 stay in the drive.")
                             .arg(old.kp)
                             .arg(old.ki)
                             .arg(old.kd));
        return;
    }
    if (!proposal_ || running_) return;
    const TuneResult result = *proposal_;
    proposal_.reset();
    UpdateButtons();
    message->setText(QString("Kept the old gains: Kp %1, Ki %2 stay in the drive.")
                         .arg(result.oldKp)
                         .arg(result.oldKi));
}

// Empty in two cases the callers tell apart by problem: without a window it is left untouched,
// while boxes that give no motion pass it to the window to fill in.
std::optional<PositionTunerSettings> TuneDialog::PositionTuneSettings(const Form3* form,
                                                                      QString* problem) const {
    if (!form) return std::nullopt;
    const auto motion = form->PulserMotionOfBoxes(problem);
    if (!motion) return std::nullopt;
    PositionTunerSettings settings;
    settings.start = form->GainsInForce();
    settings.motion = *motion;
    settings.budget = runBudget->value();
    settings.peakCurrent = peakCurrent->value();
    return settings;
}

// Shows what a tune would cost before it starts. The tuner made here is only asked for its figures
// and then dropped; no run takes place.
void TuneDialog::ShowPositionBudget() {
    QString problem;
    const auto settings = PositionTuneSettings(PositionLoopWindow(), &problem);
    if (!settings) {
        budget->setText(problem.isEmpty() ? QString("none: open the position loop window")
                                          : "none: " + problem);
        return;
    }
    const PositionTuner tuner(*settings);
    // Each run waits out the whole motion; the exchanges around it take about a third of a
    // second on the default link.
    const double seconds = tuner.Budget() * (MotionTicks(settings->motion) * 0.0005 + 0.35);
    // TraceTime counts in units of 100 ms, so 3 is shown as 300 ms; onBudget in StartPosition
    // converts its figure in the same way.
    budget->setText(QString("%1 pulser runs at most (about %2 s), trace time %3 ms")
                        .arg(tuner.Budget())
                        .arg(std::lround(seconds))
                        .arg(tuner.TraceTime() * 100));
}

// The position loop's counterpart of Start, with the same guards, callbacks and order at the end.
// It differs in reading the motion from the window's pulser boxes, which can refuse the start.
void TuneDialog::StartPosition() {
    QPointer<Form3> form = PositionLoopWindow();
    if (running_ || !form) return;
    if (DriveHeldElsewhere() || !form->MayTune()) {
        message->setText(
            "The drive is busy: another window is capturing or running the pulser, or the "
            "position loop window is talking to the drive. Stop it there, then Start again.");
        return;
    }
    QString problem;
    const auto settings = PositionTuneSettings(form, &problem);
    // Comes before the clearing below, so that a wrong box costs the user neither the last
    // proposal nor its table.
    if (!settings) {
        message->setText("Check the pulser boxes of the position loop window: " + problem);
        return;
    }
    positionProposal_.reset();
    stopAsked_ = false;
    steps->clear();
    positionComparison->clearContents();
    message->setText("Tuning...");
    running_ = true;
    UpdateButtons();

    QPointer<TuneDialog> self(this);
    PulserTuneReport report;
    // A first choice from the motion alone, so that onRun has a value to draw with; onBudget
    // replaces it with the trace time the tune really uses.
    int traceTime = ChooseTraceTime(settings->motion);
    const bool ran = form->RunTune([&] {
        PulserTuneRequest request;
        request.settings = *settings;
        // The same order as in Start: self before stopAsked_, and form before CloseRequested.
        request.cancelled = [&] {
            return !self || stopAsked_ || !form || form->CloseRequested() ||
                   !ProgramLink().MSComm1.PortOpen();
        };
        request.onBudget = [&](int runs, int chosen) {
            traceTime = chosen;
            if (self)
                budget->setText(QString("%1 pulser runs at most, trace time %2 ms")
                                    .arg(runs)
                                    .arg(chosen * 100));
        };
        request.onRun = [&](const PositionTuneRun& run) {
            if (form) form->ShowTuneRun(run, traceTime);
            if (self) AddRun(run);
        };
        report = TunePositionLoopOnDrive(ProgramLink(), request, false);
        if (!report.problem.isEmpty()) ReportLinkFailure(form, false, report.problem);
    });
    if (!self) return;
    running_ = false;
    // Must come before EndTune, which appends to the message written here and enables Apply from
    // the proposal set here.
    if (ran) ShowPositionResult(report.result);
    EndTune(ran, "position loop", report.problem,
            report.result.outcome == PositionTuneOutcome::Tuned,
            "The pulser is stopped and the starting gains are back in the drive.", !form);
}

// Ends the message of either loop's tune and sets the buttons. A link problem takes the place of
// the line on restored gains, since that line would claim more than is known after a failure; a
// successful tune gets neither, as its result text already tells where the gains are.
void TuneDialog::EndTune(bool ran, const QString& loop, const QString& problem, bool tuned,
                         const QString& restored, bool windowClosed) {
    // Replaces the "Tuning..." text instead of adding to it, since no result has been written in
    // this case.
    if (!ran) {
        message->setText(QString("The tune could not start: the %1 window is busy.").arg(loop));
        UpdateButtons();
        return;
    }
    if (!problem.isEmpty())
        message->setText(message->text() + "\n" + problem);
    else if (!tuned)
        message->setText(message->text() + "\n" + restored);
    if (windowClosed) message->setText(message->text() + "\nThe " + loop + " window was closed.");
    UpdateButtons();
    // Longer texts than the window was sized for: it grows rather than squeezing the plot.
    if (sizeHint().height() > height()) resize(width(), sizeHint().height());
}

// Lists one pulser run, numbered like the steps in AddStep. Any role but "baseline" reads as a
// candidate, and ringing and oscillation are mentioned only when the score has them.
void TuneDialog::AddRun(const PositionTuneRun& run) {
    const int number = steps->count() + 1;
    QString line = QString(
                       "Run %1 (%2): Kp %3, Ki %4, Kd %5; RMS following error %6 pulses, "
                       "peak current %7 A")
                       .arg(number)
                       .arg(run.role == "baseline" ? "gains in force" : "candidate")
                       .arg(run.gains.kp)
                       .arg(run.gains.ki)
                       .arg(run.gains.kd)
                       .arg(run.score.rmsError, 0, 'f', 2)
                       .arg(run.score.peakAmps, 0, 'f', 2);
    if (run.score.ringing) line += QString(", ringing %1").arg(run.score.ringing);
    if (run.score.sustained) line += ", oscillating";
    steps->addItem(line);
    steps->scrollToBottom();
}

// Fills the position table and keeps a successful result as the proposal. The old gains are shown
// after any tune, the new column only after a successful one.
void TuneDialog::ShowPositionResult(const PositionTuneResult& result) {
    message->setText(QString::fromStdString(result.message));
    const auto gains = [&](int column, const PositionGains& g) {
        positionComparison->setItem(0, column, Cell(QString::number(g.kp)));
        positionComparison->setItem(1, column, Cell(QString::number(g.ki)));
        positionComparison->setItem(2, column, Cell(QString::number(g.kd)));
    };
    const auto score = [&](int column, const PulserRunScore& s) {
        positionComparison->setItem(3, column, Cell(QString::number(s.rmsError, 'f', 2)));
        positionComparison->setItem(4, column, Cell(QString::number(s.peakAmps, 'f', 2)));
    };
    gains(0, result.oldGains);
    // The baseline's score is shown only if at least two runs were used and no stop reason was
    // given. A tune ended after its first run therefore leaves those two cells blank, though the
    // old gains still stand above them.
    const bool judged = result.runsUsed >= 2 && result.reason == PositionStopReason::None;
    if (judged) score(0, result.baseline);
    if (result.outcome == PositionTuneOutcome::Tuned) {
        gains(1, result.newGains);
        score(1, result.best);
        positionProposal_ = result;
        message->setText(message->text() +
                         "\nThe starting gains are back in the drive: Apply sends the new ones.");
    } else {
        positionProposal_.reset();
    }
    // The rows may have grown with their new texts, and without scroll bars the last one would be
    // cut off.
    FitHeight(positionComparison);
}
