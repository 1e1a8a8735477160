#include "current_loop/current_loop_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "current_loop/step_plot.h"
#include "link/exchange.h"
#include "link/link_turns.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/child_window.h"
#include "platform/geometry.h"
#include "platform/numbers.h"
#include "scope/trace_state.h"
#include "shell/shared_state.h"
#include "shell/status.h"

namespace {
QPointer<Form1> window;

constexpr int kAttempts = 12;
constexpr int kRedrawMs = 100;

// One exchange whose reply the action needs: up to 12 attempts; `take` copies from the reply at
// once, before the wait that follows, because another action may use the link inside that wait.
bool ExchangeAndTake(uint8_t function, float reg, float countOrValue, bool waitAfter,
                     const std::function<void()>& take) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (TryExchange(function, reg, countOrValue, ReplyWait::Long)) {
            if (take) take();
            if (waitAfter) LongWait();
            return true;
        }
    }
    return false;
}

bool WriteRegister(uint16_t reg, float value) {
    return Exchange(kWriteRegister, reg, value, kAttempts, ReplyWait::Long).has_value();
}

QFont BoxFont() {
    QFont font("Arial");
    font.setPointSize(9);
    return font;
}
}  // namespace

Form1* CurrentLoopWindow() { return window; }

Form1::Form1() {
    setObjectName("Form1");
    setWindowTitle("Current Loop Tuning ");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixels(6705), TwipsToPixels(3990));

    Picture1 = new StepPlot(this);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(TwipsRect(70, 30, 6560, 3090));
    Picture1->setAccessibleName("Current step response");
    Picture1->setAccessibleDescription(
        "Measured current of the last step test against sample number, with the zero line and "
        "the step amplitude");
    Picture1->acceptsMouse = [this] { return LinkIdle != kFalse && !Busy(); };

    struct Entry {
        const char* caption;
        int labelLeft, labelWidth, boxLeft;
    };
    static const Entry entries[3] = {
        {"Kp:", 120, 375, 480}, {"Ki:", 1320, 375, 1680}, {"Step(A):", 2640, 735, 3480}};
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(entries[i].caption, this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setGeometry(TwipsRect(entries[i].labelLeft, 3480, entries[i].labelWidth, 255));
        Label1[i]->setFont(BoxFont());
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->setGeometry(TwipsRect(entries[i].boxLeft, 3465, 735, 330));
        Text1[i]->setFont(BoxFont());
        Text1[i]->setAccessibleName(entries[i].caption);
        Label1[i]->setBuddy(Text1[i]);
        Text1[i]->installEventFilter(this);
    }

    Command1 = new QPushButton("Start", this);
    Command1->setObjectName("Command1");
    Command1->setGeometry(TwipsRect(4680, 3405, 975, 375));
    Command1->setAccessibleName("Start");
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // Tab follows the screen: the three boxes from left to right, then Start.
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Text1[2]);
    setTabOrder(Text1[2], Command1);

    DataSource = new QTimer(this);
    DataSource->setObjectName("DataSource");
    DataSource->setInterval(kRedrawMs);
    DataSource->setTimerType(Qt::PreciseTimer);
    connect(DataSource, &QTimer::timeout, this, &Form1::DataSource_Timer);
}

void Form1::BeginAction() { ++busy_; }

void Form1::EndAction() {
    // Last statement of every action: a close asked for meanwhile is carried out here.
    if (--busy_ > 0 || !closePending_) return;
    closePending_ = false;
    CloseWindow();
}

void Form1::CloseWindow() {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        close();
}

void Form1::Form_Load() {
    ToolWindowOpen = kTrue;
    SetStatusText(kStatusCommunicating);
    LinkIdle = kFalse;
    // Until the gains are read, a Start or an Enter would send empty boxes as gains.
    for (QLineEdit* box : Text1) box->setEnabled(false);
    Command1->setEnabled(false);
    BeginAction();
    WhenLinkFree(this, [this] { LoadGains(); });
}

void Form1::LoadGains() {
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        uint16_t gain = 0;
        ok = ExchangeAndTake(kReadRegisters, i == 0 ? Reg::CurrentKp : Reg::CurrentKi, 1, true,
                             [&gain] { gain = ReplyWord(); });
        if (!ok) break;
        (i == 0 ? CurrentKp : CurrentKi) = gain;
        Text1[i]->setText(QString::number(gain));
    }
    if (ok) {
        SetStatusText(kStatusReady);
        LinkIdle = kTrue;
    } else {
        ReportLinkFailure(this, false);
    }
    for (QLineEdit* box : Text1) box->setEnabled(true);
    Command1->setEnabled(true);
    EndAction();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < 3; ++i) {
            if (watched != Text1[i]) continue;
            auto* key = static_cast<QKeyEvent*>(event);
            // Tab and Shift+Tab move the focus before the box sees a key; they type nothing.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Keys that type nothing (arrows, Delete, Home) move and edit as in any box.
            const QString text = key->text();
            if (!enter && key->key() != Qt::Key_Backspace && (text.isEmpty() || text == QChar(127)))
                return false;
            return Text1_KeyPress(i, key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::Text1_KeyPress(int index, QKeyEvent* event) {
    SetStatusText(kStatusCommunicating);
    LinkIdle = kFalse;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || unloading_) {
        const bool passes = !enter && NumericKeyPasses(event);
        SetStatusText(kStatusReady);
        LinkIdle = kTrue;
        return !passes;
    }
    const double typed = LeadingNumber(Text1[index]->text());
    if (index == 2) {
        // The amplitude goes to the drive with the next step test.
        StepAmps = ClampStepAmps(typed);
        Text1[2]->setText(ShortestText(StepAmps));
        SetStatusText(kStatusReady);
        LinkIdle = kTrue;
        return true;
    }
    const float gain = ClampGainOnEnter(typed);
    (index == 0 ? CurrentKp : CurrentKi) = gain;
    Text1[index]->setText(ShortestText(gain));
    BeginAction();
    WhenLinkFree(this, [this, index, gain] { CommitGain(index, gain); });
    return true;
}

void Form1::CommitGain(int index, float value) {
    if (WriteRegister(index == 0 ? Reg::CurrentKp : Reg::CurrentKi, value)) {
        SetStatusText(kStatusReady);
        LinkIdle = kTrue;
    } else {
        ReportLinkFailure(this, false);
    }
    EndAction();
}

void Form1::Command1_Click() {
    if (unloading_) return;
    Command1->setEnabled(false);
    SetStatusText(kStatusCommunicating);
    LinkIdle = kFalse;
    BeginAction();
    WhenLinkFree(this, [this] { RunStepTest(); });
}

void Form1::RunStepTest() {
    // A failure leaves the plot, its view and the timer as they were, and Start disabled until
    // the window is opened again.
    const auto fail = [this] {
        ReportLinkFailure(this, false);
        EndAction();
    };

    CurrentKp = ClampGainOnEnter(LeadingNumber(Text1[0]->text()));
    Text1[0]->setText(ShortestText(CurrentKp));
    if (!WriteRegister(Reg::CurrentKp, CurrentKp)) return fail();

    CurrentKi = ClampKiOnStart(LeadingNumber(Text1[1]->text()));
    Text1[1]->setText(ShortestText(CurrentKi));
    if (!WriteRegister(Reg::CurrentKi, CurrentKi)) return fail();

    StepAmps = ClampStepAmps(LeadingNumber(Text1[2]->text()));
    Text1[2]->setText(ShortestText(StepAmps));
    StepCounts = StepCountsOf(StepAmps);
    // The long wait, not the short one: an 8-byte echo needs 2 ms on the wire at 38400 baud
    // alone, so a reply could never be complete at the first poll after a 1 ms wait.
    if (!WriteRegister(Reg::CurrentStepAmplitude, StepCounts)) return fail();

    if (!WriteRegister(Reg::CurrentStepTest, 1)) return fail();

    std::vector<float> samples;
    if (!ExchangeAndTake(kReadRegisters, Reg::CurrentStepSamples, kStepSamples, false,
                         [&samples] { samples = ReplyValues; }) ||
        samples.size() != size_t(kStepSamples))
        return fail();

    HalfRange = HalfRangeOf(StepAmps);
    ResetToFullView(Picture1->views, HalfRange);
    TraceSamples = kStepSamples;
    for (int i = 0; i < kStepSamples; ++i) StepResponse[i] = CountsToAmps(samples[i]);
    if (!DataSource->isActive()) DataSource->start();

    SetStatusText(kStatusReady);
    LinkIdle = kTrue;
    Command1->setEnabled(true);
    EndAction();
}

bool Form1::Minimised() const {
    const QWidget* frame = parentWidget();
    return (frame && frame->isMinimized()) || isMinimized();
}

void Form1::DataSource_Timer() {
    // Never inside Start or an Enter of this window: the tick waits for the next one.
    if (Busy() || Minimised()) return;
    Picture1->Redraw(StepResponse, StepAmps);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->ignore();  // the unload's own exchange is still running
        return;
    }
    if (busy_ > 0) {
        // Never destroyed inside one of its own waits: the close follows when the action ends.
        closePending_ = true;
        event->ignore();
        return;
    }
    if (LinkInExchange()) {
        // Another window holds the link: the unload's write waits its turn.
        event->ignore();
        if (!closeQueued_) {
            closeQueued_ = true;
            WhenLinkFree(this, [this] {
                closeQueued_ = false;
                CloseWindow();
            });
        }
        return;
    }
    unloading_ = true;
    Form_Unload();
    event->accept();
}

void Form1::Form_Unload() {
    ToolWindowOpen = kFalse;
    DataSource->stop();
    // Ends step test mode. The long wait, for the reason given in the step test.
    if (ExchangeAndTake(kWriteRegister, Reg::CurrentStepTest, 0, false, {}))
        SetStatusText(kStatusReady);
    else
        ReportLinkFailure(this, false);
}

void ShowCurrentLoopWindow() {
    if (window) {
        BringChildWindowToFront(window);
        return;
    }
    window = new Form1();
    QMdiSubWindow* frame = AddChildWindow(window, kFixedDialogFlags);
    MoveChildWindow(window, 0, 0);
    if (frame) frame->show();
    window->show();
    window->Form_Load();
}
