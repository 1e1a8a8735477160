// servolyn-monkey: plays random user events against the whole program, in-process and offscreen,
// on the virtual clock and the simulated drive with random link faults. The same seed plays the
// same events: every choice comes from one std::mt19937, the windows' timers tick only when an
// event ticks them, and time passes only on the virtual clock.
//
//   servolyn-monkey [minutes] [seed] [events]
//
// `minutes` is wall time, checked between events only; `events` replays a run's first N events
// exactly. A hang (one event taking more than kHangVirtualMinutes of virtual time, or
// kHangWallSeconds of wall time) ends the program with its seed and event number and exit code 3.
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "link/drive_link.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scaled_surface.h"
#include "platform/serial_port.h"
#include "shell/main_window.h"
#include "sim/simulated_port.h"
#include "tests/support/test_support.h"

namespace {

constexpr int64_t kHangVirtualMinutes = 10;
constexpr int kHangWallSeconds = 300;
constexpr double kFaultProbability = 0.05;

uint32_t seed = 0;
std::atomic<long> eventNumber{0};
std::atomic<long> wallEventStartSeconds{0};
int64_t virtualEventStartUs = 0;

long WallSeconds() {
    return long(std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// Which event a crash, an abort or a sanitizer report came from, to replay it.
void ReportFault() {
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "monkey: FAULT at event %ld, seed %u: replay with "
                                "servolyn-monkey 1 %u %ld\n",
                                eventNumber.load(), seed, seed, eventNumber.load());
    if (n > 0) (void)!write(2, line, size_t(n));
}

void OnSignal(int signal) {
    ReportFault();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

[[noreturn]] void ReportHang(const char* clock) {
    std::fprintf(stderr,
                 "monkey: HANG at event %ld (%s), seed %u: replay with servolyn-monkey 1 %u %ld\n",
                 eventNumber.load(), clock, seed, seed, eventNumber.load());
    std::fflush(stderr);
    std::_Exit(3);
}

// The program's own timers (children of its windows, not of Qt's widgets).
bool ProgramTimer(QTimer* timer) {
    const QObject* owner = timer->parent();
    return owner && owner->metaObject()->className()[0] != 'Q' && timer->interval() > 0;
}

class Monkey {
  public:
    Monkey(QTemporaryDir& dir, TestDrive& fixture) : dir_(dir), fixture_(fixture), random_(seed) {
        SetMessageSink([this](const RecordedMessage& message) { return Answer(message); });
        StartProgram();
    }
    ~Monkey() {
        main_.reset();
        ProcessDeferredDeletes();
        SetMessageSink({});
    }

    long requests = 0;  // received by the drive
    long messages = 0;  // message boxes shown
    long starts = 0;    // Exits answered by starting over

    QByteArray Digest() { return hash_.result().toHex().left(16); }

    // One event: its choices, the handling, then the timers it started held for ticks of ours.
    void Play() {
        AnswerNextQuestions();
        // An event with nothing to act on is drawn again, so that every event does something.
        QString what;
        for (int attempt = 0; attempt < 8 && (what.isEmpty() || what.endsWith(": none")); ++attempt)
            what = PlayOne();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            HoldTimers();
        }
        ProcessDeferredDeletes();
        if (!main_ || !main_->isVisible()) {
            what += " | exited: started over";
            ++starts;
            StartProgram();
        }
        hash_.addData(what.toUtf8());
        hash_.addData(QByteArray::number(qlonglong(fixture_.requests().size())));
        // The folder's name differs from run to run; what the messages say of it does not count.
        for (const RecordedMessage& m : Recorder().messages)
            hash_.addData(QString(m.text + m.details).replace(dir_.path(), "DIR").toUtf8());
        requests += long(fixture_.requests().size());
        messages += long(Recorder().messages.size());
        fixture_.ClearLog();
        Recorder().messages.clear();
        Recorder().fileRequests.clear();
        Recorder().openedDocuments.clear();
        if (qEnvironmentVariableIsSet("MONKEY_VERBOSE"))
            std::printf("%ld %s\n", eventNumber.load(), qPrintable(what)), std::fflush(stdout);
    }

    // Timers started inside a wait are held there too, so that no tick depends on the machine.
    void HoldTimers() {
        if (!main_) return;
        for (QTimer* timer : main_->findChildren<QTimer*>()) {
            if (!timer->isActive() || !ProgramTimer(timer)) continue;
            timer->stop();
            if (!held_.contains(timer)) held_.push_back(timer);
        }
    }

  private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    int Weighted(std::initializer_list<double> weights) {
        return std::discrete_distribution<int>(weights)(random_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

    QString PlayOne() {
        switch (Weighted({25, 15, 15, 8, 10, 4, 15, 5, 2, 1})) {
            case 0:
                return ClickButton();
            case 1:
                return TriggerAction();
            case 2:
                return TypeText();
            case 3:
                return PressKey();
            case 4:
                return DragOnPlot();
            case 5:
                return CloseToolWindow();
            case 6:
                return TickTimer();
            case 7:
                return PassTime();
            case 8:
                return PullOrPlug();
            default:
                return ExitProgram();
        }
    }

    void StartProgram() {
        main_.reset();
        ProcessDeferredDeletes();
        ProgramLink().MSComm1.Close();
        ResetTestedState();
        held_.clear();
        main_ = std::make_unique<MDIForm1>();
        main_->resize(1024, 768);
        main_->show();
        main_->activateWindow();
        QCoreApplication::processEvents();
        HoldTimers();
    }

    template <typename T>
    QList<T*> Usable() {
        QList<T*> usable;
        for (T* w : main_->findChildren<T*>())
            if (w->isVisible() && w->isEnabled()) usable.push_back(w);
        return usable;
    }

    // A window first, then one of its widgets: a window with many boxes is not chosen more often.
    template <typename T>
    T* PickByWindow(const QList<T*>& widgets) {
        QList<QWidget*> windows;
        for (T* w : widgets) {
            QWidget* frame = Frame(w);
            if (!windows.contains(frame)) windows.push_back(frame);
        }
        QWidget* window = windows[Pick(windows.size())];
        QList<T*> inside;
        for (T* w : widgets)
            if (Frame(w) == window) inside.push_back(w);
        return inside[Pick(inside.size())];
    }
    static QWidget* Frame(QWidget* w) {
        while (w->parentWidget() && !qobject_cast<QMdiSubWindow*>(w)) w = w->parentWidget();
        return w;
    }

    static QString Name(const QObject* o) {
        return QStringLiteral("%1/%2").arg(o->parent() ? o->parent()->objectName() : QString(),
                                           o->objectName());
    }

    // File dialogs the event may show: a name inside the folder (one a folder, one missing) or
    // Cancel.
    void AnswerNextQuestions() {
        auto& r = Recorder();
        r.fileAnswers.clear();
        static const char* kFiles[] = {"a.tpf", "b.tpf", "trace.csv", "sub", "missing.tpf"};
        for (int i = 0; i < 2; ++i)
            if (Chance(0.8))
                r.fileAnswers.push_back(dir_.filePath(kFiles[Pick(std::size(kFiles))]));
            else
                r.fileAnswers.push_back(std::nullopt);
    }

    // A message box gets any of its own buttons, as from a user.
    MessageAnswer Answer(const RecordedMessage& message) {
        Recorder().messages.push_back(message);
        switch (message.buttons) {
            case MessageButtons::Ok:
                return MessageAnswer::Ok;
            case MessageButtons::YesNo:
                return Chance(0.5) ? MessageAnswer::Yes : MessageAnswer::No;
            case MessageButtons::YesNoCancel: {
                static constexpr MessageAnswer kAnswers[] = {MessageAnswer::Yes, MessageAnswer::No,
                                                             MessageAnswer::Cancel};
                return kAnswers[Pick(3)];
            }
            case MessageButtons::OkCancel:
                return Chance(0.5) ? MessageAnswer::Ok : MessageAnswer::Cancel;
        }
        return MessageAnswer::Ok;
    }

    QString ClickButton() {
        // The toolbar's buttons are its actions, which TriggerAction plays.
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* button : Usable<QAbstractButton>())
            if (!qobject_cast<QToolButton*>(button) ||
                !qobject_cast<QToolButton*>(button)->defaultAction())
                buttons.push_back(button);
        if (buttons.isEmpty()) return "click: none";
        QAbstractButton* button = PickByWindow(buttons);
        const QString what = "click " + Name(button) + " '" + button->text() + "'";
        button->click();
        return what;
    }

    QString TriggerAction() {
        QList<QAction*> actions;
        for (QAction* a : main_->findChildren<QAction*>())
            if (a->isEnabled() && a->isVisible() && !a->isSeparator() && !a->menu() &&
                !a->objectName().isEmpty() && a != main_->exit)
                actions.push_back(a);
        if (actions.isEmpty()) return "action: none";
        QAction* action = actions[Pick(actions.size())];
        const QString what = "action " + action->objectName();
        action->trigger();
        return what;
    }

    QString RandomText() {
        static const char* kPieces[] = {"0", "1", "5", "9",     "12",    "250", "-",   ".",   "e",
                                        "+", " ", "x", "65535", "65536", "-1",  "1e9", "0.5", ","};
        QString text;
        if (Chance(0.03)) return QString(Pick(2000) + 1, QChar('0' + Pick(10)));
        for (int n = Pick(5); n >= 0; --n) text += kPieces[Pick(std::size(kPieces))];
        return text;
    }

    QString TypeText() {
        QList<QWidget*> boxes;
        for (QLineEdit* e : Usable<QLineEdit>())
            if (!qobject_cast<QAbstractSpinBox*>(e->parentWidget())) boxes.push_back(e);
        for (QAbstractSpinBox* s : Usable<QAbstractSpinBox>()) boxes.push_back(s);
        if (boxes.isEmpty()) return "type: none";
        QWidget* box = PickByWindow(boxes);
        const QString text = RandomText();
        box->setFocus();
        if (Chance(0.7)) QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
        static constexpr Qt::Key kEnds[] = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape,
                                            Qt::Key_unknown};
        const Qt::Key end = kEnds[Pick(std::size(kEnds))];
        if (end != Qt::Key_unknown) QTest::keyClick(box, end);
        return QStringLiteral("type '%1' (%2 chars) into %3, key %4")
            .arg(text.left(20))
            .arg(text.size())
            .arg(Name(box))
            .arg(int(end));
    }

    QString PressKey() {
        QList<QWidget*> targets;
        for (QWidget* w : Usable<QWidget>())
            if (w->focusPolicy() != Qt::NoFocus) targets.push_back(w);
        if (targets.isEmpty()) return "key: none";
        QWidget* target = PickByWindow(targets);
        static constexpr Qt::Key kKeys[] = {Qt::Key_Return, Qt::Key_Enter,  Qt::Key_Escape,
                                            Qt::Key_Space,  Qt::Key_Up,     Qt::Key_Down,
                                            Qt::Key_Tab,    Qt::Key_Delete, Qt::Key_Backspace,
                                            Qt::Key_5,      Qt::Key_Minus,  Qt::Key_PageDown};
        const Qt::Key key = kKeys[Pick(std::size(kKeys))];
        target->setFocus();
        QTest::keyClick(target, key);
        return QStringLiteral("key %1 on %2").arg(int(key)).arg(Name(target));
    }

    QPointF RandomPoint(QWidget* w) {
        // Now and then outside the widget, as a drag that leaves it.
        const double margin = Chance(0.2) ? 0.5 : 0.0;
        auto along = [&](int size) {
            return std::uniform_real_distribution<double>(-margin * size,
                                                          (1 + margin) * size)(random_);
        };
        return {along(w->width()), along(w->height())};
    }

    QString DragOnPlot() {
        QList<QWidget*> plots;
        for (QWidget* w : Usable<QWidget>())
            if (dynamic_cast<ScaledSurface*>(w)) plots.push_back(w);
        if (plots.isEmpty()) return "drag: none";
        QWidget* plot = plots[Pick(plots.size())];
        static constexpr Qt::MouseButton kButtons[] = {Qt::LeftButton, Qt::RightButton,
                                                       Qt::MiddleButton};
        const Qt::MouseButton button = kButtons[Pick(std::size(kButtons))];
        const Qt::KeyboardModifiers modifiers =
            Chance(0.3) ? Qt::ShiftModifier : (Chance(0.1) ? Qt::ControlModifier : Qt::NoModifier);
        auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held) {
            const QPointF at = RandomPoint(plot);
            QMouseEvent event(type, at, plot->mapToGlobal(at), b, held, modifiers);
            QCoreApplication::sendEvent(plot, &event);
        };
        const int moves = Pick(6);
        send(QEvent::MouseButtonPress, button, button);
        for (int i = 0; i < moves && plot; ++i) send(QEvent::MouseMove, Qt::NoButton, button);
        if (plot && !Chance(0.05)) send(QEvent::MouseButtonRelease, button, Qt::NoButton);
        return QStringLiteral("drag on %1, button %2, %3 moves")
            .arg(Name(plot))
            .arg(int(button))
            .arg(moves);
    }

    QString CloseToolWindow() {
        const auto frames = main_->ClientArea()->subWindowList();
        if (frames.isEmpty()) return "close: none";
        QMdiSubWindow* frame = frames[Pick(frames.size())];
        const QString what = "close " + (frame->widget() ? frame->widget()->objectName() : "?");
        frame->close();
        return what;
    }

    QString TickTimer() {
        held_.removeAll(nullptr);
        if (held_.isEmpty()) return "tick: none";
        // The tool windows' timers mostly; the status bar's clock now and then.
        QList<QTimer*> windows;
        for (QTimer* t : held_)
            if (t->parent() != main_.get()) windows.push_back(t);
        const bool clock = windows.isEmpty() || Chance(0.1);
        if (clock && windows.isEmpty() && !Chance(0.1)) return "tick: none";
        QTimer* timer = clock ? held_[Pick(held_.size())].data() : windows[Pick(windows.size())];
        const QString what = "tick " + Name(timer);
        if (timer->isSingleShot()) held_.removeAll(timer);
        QMetaObject::invokeMethod(timer, "timeout");
        return what;
    }

    QString PassTime() {
        const int64_t us = std::uniform_int_distribution<int64_t>(0, 30'000'000)(random_);
        AdvanceVirtualClock(us);
        return QStringLiteral("time passes: %1 us").arg(us);
    }

    // A pulled adapter or cable is mostly plugged back soon, as a user does.
    QString PullOrPlug() {
        SimDrive& drive = fixture_.drive();
        if ((drive.Unplugged() || drive.AdapterGone()) && Chance(0.7)) {
            drive.Plug();
            return "plugged back";
        }
        switch (Pick(3)) {
            case 0:
                fixture_.drive().QueueFault(SimFault::AdapterPulled);
                return "the adapter is pulled out";
            case 1:
                fixture_.drive().QueueFault(SimFault::Unplugged);
                return "the cable is pulled out";
            default:
                fixture_.drive().Plug();
                return "plugged back";
        }
    }

    // Rarer than the other actions: each Exit ends what the events have built up.
    QString ExitProgram() {
        if (Chance(0.5)) {
            main_->close();
            return "close the main window";
        }
        if (!main_->exit->isEnabled()) return "exit: disabled";
        main_->exit->trigger();
        return "action exit";
    }

    QTemporaryDir& dir_;
    TestDrive& fixture_;
    std::mt19937 random_;
    std::unique_ptr<MDIForm1> main_;
    QList<QPointer<QTimer>> held_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

}  // namespace

// The offscreen platform says at every child window that it cannot raise it.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith("This plugin does not support")) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

int main(int argc, char* argv[]) {
    qInstallMessageHandler(QuietPlatform);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An Exit starts the program over: the last window closed must not end the run.
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    const double minutes = args.value(1, "2").toDouble();
    seed = args.size() > 2 ? args[2].toUInt() : std::random_device{}();
    const long replayEvents = args.size() > 3 ? args[3].toLong() : -1;
    std::printf("monkey: seed %u, %s\n", seed,
                replayEvents >= 0 ? qPrintable(QStringLiteral("%1 events").arg(replayEvents))
                                  : qPrintable(QStringLiteral("%1 minutes").arg(minutes)));
    std::fflush(stdout);

    std::signal(SIGABRT, OnSignal);
    std::signal(SIGSEGV, OnSignal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(ReportFault);
#endif

    QTemporaryDir dir;
    // Remembered settings (the Metrics window's) go to the run's own folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    QDir(dir.path()).mkdir("sub");  // a file name that is a folder
    TestDrive fixture;
    // Every run starts at the same virtual time, where the simulated drive's cycles begin.
    AdvanceVirtualClock(60'000'000 - NowMicroseconds());
    ResetSimulatedDrive();
    fixture.drive().SetRandomFaults(seed, kFaultProbability);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!done && WallSeconds() - wallEventStartSeconds > kHangWallSeconds)
                ReportHang("wall clock");
        }
    });

    long events = 0;
    {
        Monkey monkey(dir, fixture);
        ObservePauses([&monkey](int32_t) {
            if (NowMicroseconds() - virtualEventStartUs > kHangVirtualMinutes * 60'000'000)
                ReportHang("virtual clock");
            monkey.HoldTimers();
        });
        const long end = WallSeconds() + long(minutes * 60);
        while (replayEvents >= 0 ? events < replayEvents : WallSeconds() < end) {
            eventNumber = ++events;
            wallEventStartSeconds = WallSeconds();
            virtualEventStartUs = NowMicroseconds();
            monkey.Play();
        }
        ObservePauses(nullptr);
        std::printf("monkey: %ld requests to the drive, %ld message boxes, %ld starts over\n",
                    monkey.requests, monkey.messages, monkey.starts);
        std::printf("monkey: seed %u, %ld events, digest %s: no crash, no hang\n", seed, events,
                    monkey.Digest().constData());
    }
    done = true;
    watchdog.join();
    return 0;
}
