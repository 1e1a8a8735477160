// Every window action, with a healthy drive and with a dead one, as the drive and the user see it:
// the requests on the wire, the length of every wait, the messages shown, and what is left open.
// Each is compared with a log recorded from the tool as released (tests/golden/), so that a change
// of structure can be shown to change no byte and no wait. SERVOLYN_UPDATE_GOLDEN=1 rewrites them.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <set>

#include "config/file_commands.h"
#include "current_loop/current_loop_window.h"
#include "error_trace/error_trace_window.h"
#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {
// The virtual clock starts at the same instant for every action, so that the drive's model runs
// through the same ticks.
constexpr int64_t kStartUs = 1'000'000'000;

// Requests, waits and messages in the order they happened. Requests and messages are taken
// whenever a wait starts, which is where they fall between two waits.
class ActionLog {
  public:
    explicit ActionLog(TestDrive& fixture) : fixture_(fixture) {
        fixture_.ClearLog();
        messagesSeen_ = fixture_.messages().size();
        ObservePauses([this](int32_t ms) {
            TakeNew();
            if (!lines_.isEmpty() && lastWait_ == ms) {
                ++repeats_;
                lines_.last() = QStringLiteral("wait %1 x%2").arg(ms).arg(repeats_);
            } else {
                lines_ << QStringLiteral("wait %1").arg(ms);
                lastWait_ = ms;
                repeats_ = 1;
            }
        });
    }
    ~ActionLog() { ObservePauses(nullptr); }

    QString Finish(MDIForm1& window) {
        TakeNew();
        ObservePauses(nullptr);
        ProcessDeferredDeletes();
        QStringList open;
        for (QMdiSubWindow* child : window.ClientArea()->subWindowList())
            if (child->widget() && child->widget()->isVisible())
                open << child->widget()->windowTitle();
        open.sort();
        lines_ << "open: " + open.join(", ");
        lines_ << "status: " + StatusText();
        lines_ << QStringLiteral("LinkIdle: %1").arg(LinkIdle);
        lines_ << QStringLiteral("port: %1").arg(MSComm1().PortOpen() ? "open" : "closed");
        return lines_.join('\n') + '\n';
    }

  private:
    void TakeNew() {
        const auto& requests = fixture_.requests();
        for (; requestsSeen_ < requests.size(); ++requestsSeen_)
            Add("> " + Hex(requests[requestsSeen_].frame));
        const auto& messages = fixture_.messages();
        for (; messagesSeen_ < messages.size(); ++messagesSeen_)
            Add("! " + messages[messagesSeen_].title + ": " + messages[messagesSeen_].text);
    }
    void Add(const QString& line) {
        lines_ << line;
        lastWait_ = -1;
    }

    TestDrive& fixture_;
    QStringList lines_;
    size_t requestsSeen_ = 0;
    size_t messagesSeen_ = 0;
    int32_t lastWait_ = -1;
    int repeats_ = 0;
};

struct Scene {
    TestDrive& fixture;
    MDIForm1& window;
    QTemporaryDir& dir;
};

// Timers run on the wall clock: the actions below tick them by hand, so that where a tick falls
// does not depend on how fast the machine is.
void StopWindowTimers() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QTimer* timer : top->findChildren<QTimer*>())
            if (timer->objectName() == "Timer1" || timer->objectName() == "DataSource")
                timer->stop();
}

void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

QString WriteParameterFile(QTemporaryDir& dir) {
    const QString path = dir.filePath("given.tpf");
    QFile::remove(path);
    QFile::copy(QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf"), path);
    QFile file(path);
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return path;
}

struct Action {
    const char* name;
    bool connect;                       // the drive connected before the action
    std::function<void(Scene&)> setup;  // not logged; the drive is still healthy here
    std::function<void(Scene&)> act;    // logged
};

Form1* CurrentLoop(Scene& s) {
    s.window.I_test->trigger();
    return CurrentLoopWindow();
}
Form3* PositionLoop(Scene& s) {
    s.window.P_test->trigger();
    return PositionLoopWindow();
}
Form5* Scope(Scene& s) {
    s.window.Scope->trigger();
    return ScopeWindow();
}
Form4* ErrorTracing(Scene& s) {
    s.window.ErrCheck->trigger();
    return ErrorTracingWindow();
}
void Nothing(Scene&) {}

const std::vector<Action>& Actions() {
    static const std::vector<Action> actions = {
        {"connect", false, Nothing,
         [](Scene& s) {
             s.window.mnuConnect->trigger();
             ConnectDialog()->openPort->click();
         }},
        {"current_loop_load", true, Nothing, [](Scene& s) { CurrentLoop(s); }},
        {"current_loop_enter_kp", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { Type(CurrentLoopWindow()->Text1[0], "750"); }},
        {"current_loop_enter_ki", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { Type(CurrentLoopWindow()->Text1[1], "180"); }},
        {"current_loop_start", true,
         [](Scene& s) {
             CurrentLoop(s);
             CurrentLoopWindow()->Text1[2]->setText("2");
         },
         [](Scene&) { CurrentLoopWindow()->Command1->click(); }},
        {"current_loop_close", true, [](Scene& s) { CurrentLoop(s); },
         [](Scene&) { CloseByUser(CurrentLoopWindow()); }},
        {"position_loop_load", true, Nothing, [](Scene& s) { PositionLoop(s); }},
        {"position_loop_enter_kp", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[0], "55"); }},
        {"position_loop_enter_limit", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[7], "900"); }},
        {"position_loop_enter_resolution", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) { Type(PositionLoopWindow()->Text1[8], "2500"); }},
        {"position_loop_option", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             Form3* form = PositionLoopWindow();
             form->Option1[0]->setChecked(true);  // "Rising"
             form->Option1_GotFocus(0);
         }},
        {"position_loop_start_parameter", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             PositionLoopWindow()->Command1[1]->click();
             StopWindowTimers();
         }},
        {"position_loop_start_pulser", true, [](Scene& s) { PositionLoop(s); },
         [](Scene&) {
             PositionLoopWindow()->Command1[0]->click();
             StopWindowTimers();
         }},
        {"position_loop_capture_tick", true,
         [](Scene& s) {
             Form3* form = PositionLoop(s);
             form->Text1[13]->setText("3");  // Repeat Times: the run goes on after Start
             form->Command1[1]->click();
             StopWindowTimers();
             AdvanceVirtualClock(20'000'000);  // a tick captures once two cycles have passed
         },
         [](Scene&) { PositionLoopWindow()->DataSource_Timer(); }},
        {"position_loop_stop", true,
         [](Scene& s) {
             Form3* form = PositionLoop(s);
             form->Text1[13]->setText("3");
             form->Command1[1]->click();
             StopWindowTimers();
         },
         [](Scene&) { PositionLoopWindow()->Command1[1]->click(); }},
        {"scope_load", true, Nothing, [](Scene& s) { Scope(s); }},
        {"scope_start", true, [](Scene& s) { Scope(s); },
         [](Scene&) {
             ScopeWindow()->Command1->click();
             StopWindowTimers();
         }},
        {"scope_capture", true,
         [](Scene& s) {
             Scope(s)->Command1->click();
             StopWindowTimers();
         },
         [](Scene&) { ScopeWindow()->Timer1Tick(); }},
        {"scope_stop", true,
         [](Scene& s) {
             Form5* scope = Scope(s);
             scope->Command1->click();
             StopWindowTimers();
             scope->Timer1Tick();
         },
         [](Scene&) {
             ScopeWindow()->Command1->click();
             ScopeWindow()->Timer1Tick();
         }},
        {"error_tracing_load", true, Nothing, [](Scene& s) { ErrorTracing(s); }},
        {"error_tracing_blink", true,
         [](Scene& s) {
             s.fixture.drive().State().errors.Set(0, 0x0001);  // record 0 holds an error
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Timer1_Timer(); }},
        {"error_tracing_clear_current", true,
         [](Scene& s) {
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Command1[0]->click(); }},
        {"error_tracing_clear_history", true,
         [](Scene& s) {
             ErrorTracing(s);
             StopWindowTimers();
         },
         [](Scene&) { ErrorTracingWindow()->Command1[1]->click(); }},
        {"file_save", true, Nothing,
         [](Scene& s) {
             Recorder().fileAnswers.push_back(s.dir.filePath("saved.tpf"));
             s.window.mnuSave->trigger();
         }},
        {"file_save_as", true, Nothing,
         [](Scene& s) {
             Recorder().fileAnswers.push_back(s.dir.filePath("saved_as.tpf"));
             s.window.mnuSaveAs->trigger();
         }},
        {"file_open", true, Nothing,
         [](Scene& s) {
             Recorder().fileAnswers.push_back(WriteParameterFile(s.dir));
             s.window.nmuFileOpen->trigger();
         }},
        {"file_download", true, Nothing, [](Scene& s) { s.window.mnuDownloadToDrive->trigger(); }},
        {"file_reset", true,
         [](Scene&) {
             QFile::remove(DefaultParameterFilePath());
             QFile::copy(QStringLiteral(SERVOLYN_SOURCE_DIR "/resources/Default.tpf"),
                         DefaultParameterFilePath());
         },
         [](Scene& s) { s.window.mnuReset->trigger(); }},
    };
    return actions;
}

QString GoldenPath(const QString& name) {
    return QStringLiteral(SERVOLYN_SOURCE_DIR "/tests/golden/") + name + ".log";
}
}  // namespace

// The waits of a log, each as often as it was made.
std::multiset<int> WaitsOf(const QStringList& lines) {
    static const QRegularExpression wait(QStringLiteral("^wait (\\d+)(?: x(\\d+))?$"));
    std::multiset<int> waits;
    for (const QString& line : lines) {
        const auto match = wait.match(line);
        if (!match.hasMatch()) continue;
        const int times = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        for (int i = 0; i < times; ++i) waits.insert(match.captured(1).toInt());
    }
    return waits;
}

// The fast link sends the same requests in the same order (a status poll repeated until the drive
// is ready may be repeated more often, as each comes sooner), shows the same messages and ends in
// the same state as the default link; of the waits it keeps only some (the drive's processing
// times, the presence test), and adds none.
void CompareWithTheDefaultLink(const QString& golden, const QString& log) {
    auto linesOf = [](const QString& text, const char* pattern) {
        QStringList lines = text.split('\n').filter(QRegularExpression(pattern));
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
    };
    for (const char* kind : {"^> ", "^! ", "^(open|status|LinkIdle|port):"})
        QCOMPARE(linesOf(log, kind), linesOf(golden, kind));
    const std::multiset<int> defaultWaits = WaitsOf(golden.split('\n'));
    const std::multiset<int> fastWaits = WaitsOf(log.split('\n'));
    for (int ms : std::set<int>(fastWaits.begin(), fastWaits.end()))
        QVERIFY2(fastWaits.count(ms) <= defaultWaits.count(ms),
                 qPrintable(QStringLiteral("%1 waits of %2 ms, the default link makes %3")
                                .arg(fastWaits.count(ms))
                                .arg(ms)
                                .arg(defaultWaits.count(ms))));
}

class GoldenLogTest : public QObject {
    Q_OBJECT

  private slots:
    void windowActions_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<bool>("fast");
        for (int i = 0; i < int(Actions().size()); ++i) {
            const QString name = Actions()[size_t(i)].name;
            QTest::newRow(qPrintable(name)) << i << false << false;
            QTest::newRow(qPrintable(name + "_dead")) << i << true << false;
            QTest::newRow(qPrintable(name + " on the fast link")) << i << false << true;
            QTest::newRow(qPrintable(name + "_dead on the fast link")) << i << true << true;
        }
    }
    void windowActions() {
        QFETCH(int, action);
        QFETCH(bool, dead);
        QFETCH(bool, fast);
        const Action& a = Actions()[size_t(action)];
        const QString name = QString(a.name) + (dead ? "_dead" : "");

        TestDrive fixture;
        SetFastLink(fast);
        AdvanceVirtualClock(kStartUs - NowMicroseconds());
        QTemporaryDir dir;
        auto window = std::make_unique<MDIForm1>();
        window->show();
        if (a.connect) {
            ShowConnectDialog();
            ConnectDialog()->openPort->click();
        }
        Scene scene{fixture, *window, dir};
        a.setup(scene);
        if (dead) fixture.QueueNoReplies(5000);  // requests still reach the wire
        QString log;
        {
            ActionLog recorder(fixture);
            a.act(scene);
            log = recorder.Finish(*window);
        }
        // Leave nothing running for the next row.
        if (Form5* scope = ScopeWindow(); scope && scope->Command1->text() == "Stop")
            scope->Command1->click();
        if (Form3* form = PositionLoopWindow())
            for (QPushButton* button : {form->Command1[0], form->Command1[1]})
                if (button->text() == "Stop") button->click();
        StopWindowTimers();
        window.reset();
        ProcessDeferredDeletes();
        QFile::remove(DefaultParameterFilePath());

        QFile golden(GoldenPath(name));
        if (fast) {
            QVERIFY(golden.open(QIODevice::ReadOnly));
            CompareWithTheDefaultLink(QString::fromUtf8(golden.readAll()), log);
            return;
        }
        if (qEnvironmentVariableIsSet("SERVOLYN_UPDATE_GOLDEN")) {
            QDir().mkpath(QFileInfo(golden).absolutePath());
            QVERIFY(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
            golden.write(log.toUtf8());
            return;
        }
        QVERIFY2(golden.open(QIODevice::ReadOnly),
                 qPrintable("no golden log " + golden.fileName()));
        const QStringList expected = QString::fromUtf8(golden.readAll()).split('\n');
        const QStringList actual = log.split('\n');
        for (int i = 0; i < std::min(expected.size(), actual.size()); ++i)
            QVERIFY2(expected[i] == actual[i],
                     qPrintable(QStringLiteral("line %1: expected \"%2\", got \"%3\"")
                                    .arg(i + 1)
                                    .arg(expected[i], actual[i])));
        QCOMPARE(actual.size(), expected.size());
    }
};

QTEST_MAIN(GoldenLogTest)
#include "golden_log_test.moc"
