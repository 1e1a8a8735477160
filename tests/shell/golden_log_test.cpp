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
#include "tests/support/window_actions.h"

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
        lines_ << QStringLiteral("LinkIdle: %1").arg(ProgramLink().LinkIdle);
        lines_
            << QStringLiteral("port: %1").arg(ProgramLink().MSComm1.PortOpen() ? "open" : "closed");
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

// What the drive does during the action: answer, stay silent, or garble two of its replies.
enum DriveBehaviour { Healthy, Dead, Garbled };

// The actions whose replies are garbled once by a bad CRC and once by a wrong address: the link's
// own message for a garbled reply shows in these.
const std::set<QString>& GarbledActions() {
    static const std::set<QString> names{"current_loop_start", "file_open", "scope_capture"};
    return names;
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
        QTest::addColumn<int>("drive");
        QTest::addColumn<bool>("fast");
        for (int i = 0; i < int(Actions().size()); ++i) {
            const QString name = Actions()[size_t(i)].name;
            QTest::newRow(qPrintable(name)) << i << int(Healthy) << false;
            QTest::newRow(qPrintable(name + "_dead")) << i << int(Dead) << false;
            QTest::newRow(qPrintable(name + " on the fast link")) << i << int(Healthy) << true;
            QTest::newRow(qPrintable(name + "_dead on the fast link")) << i << int(Dead) << true;
            if (GarbledActions().count(name)) {
                QTest::newRow(qPrintable(name + "_garbled")) << i << int(Garbled) << false;
                QTest::newRow(qPrintable(name + "_garbled on the fast link"))
                    << i << int(Garbled) << true;
            }
        }
    }
    void windowActions() {
        QFETCH(int, action);
        QFETCH(int, drive);
        QFETCH(bool, fast);
        const Action& a = Actions()[size_t(action)];
        const QString name = QString(a.name) + (drive == Dead      ? "_dead"
                                                : drive == Garbled ? "_garbled"
                                                                   : "");

        TestDrive fixture;
        SetFastLink(ProgramLink(), fast);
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
        if (drive == Dead) fixture.QueueNoReplies(5000);  // requests still reach the wire
        if (drive == Garbled) {
            // The second reply of the action fails its CRC, the fourth comes from another address.
            for (SimFault fault :
                 {SimFault::None, SimFault::BadCrc, SimFault::None, SimFault::WrongAddress})
                fixture.drive().QueueFault(fault);
        }
        QString log;
        {
            ActionLog recorder(fixture);
            a.act(scene);
            log = recorder.Finish(*window);
        }
        // Leave nothing running for the next row.
        StopRunningWindows();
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
