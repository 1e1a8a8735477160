// Every window action that exchanges with the drive, against every way the simulated drive can
// answer wrongly, on the virtual clock. A fault that breaks every exchange of an action must end
// it exactly as a dead drive does (the same requests, so the same retries, the same messages and
// the same window left open), plus the message a garbled reply shows; a fault that touches none
// of its exchanges must change nothing. Every run ends in bounded time with the link free, and a
// save never leaves a file that holds anything but the whole set as the drive has it.
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <map>
#include <optional>

#include "config/file_commands.h"
#include "config/parameter_file.h"
#include "config/parameter_set.h"
#include "link/connect_dialog.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "shell/status.h"
#include "tests/support/test_support.h"
#include "tests/support/window_actions.h"

namespace {
constexpr int64_t kStartUs = 1'000'000'000;
// Far beyond the slowest action on a dead drive (Download to Drive: 12 attempts of 1.5 s): a run
// that gets here is taken to hang.
constexpr int64_t kHangUs = 600'000'000;

// A fault that spares an action's first exchanges can end it at a later one: what the healthy run
// did up to there, then one failed series of the longest exchange (12 attempts at the 600-register
// trace block, 0.7 s each), on top of what the dead run did.
constexpr int64_t kFailedSeriesUs = 12 * 700'000;

struct FaultKind {
    const char* name;
    SimFault fault;
    bool timesOut;  // the reply is not complete when it is first polled
    bool shown;     // ReadReply itself shows the communication error for it
    bool reads;     // it garbles replies to reads
    bool writes;    // it garbles replies to writes
};

const FaultKind kFaults[] = {
    {"no reply", SimFault::NoReply, true, false, true, true},
    {"bad CRC", SimFault::BadCrc, false, true, true, true},
    {"wrong address", SimFault::WrongAddress, false, true, true, true},
    {"wrong function", SimFault::WrongFunction, false, true, true, true},
    {"short reply", SimFault::ShortReply, true, false, true, true},
    {"surplus byte", SimFault::SurplusByte, false, false, true, true},
    {"wrong byte count", SimFault::WrongByteCount, false, false, true, false},
    {"wrong echo", SimFault::WrongEcho, false, false, false, true},
    {"late reply", SimFault::LateReply, true, false, true, true},
};

struct Outcome {
    QStringList requests;  // frames as hex
    std::vector<int> functions;
    QStringList messages;  // "title: text"
    QString open;
    QString status;
    int16_t linkIdle = 0;
    bool portOpen = false;
    int64_t elapsedUs = 0;
    int savedFiles = 0;
    int wholeSavedFiles = 0;
};

QString OpenWindows(MDIForm1& window) {
    QStringList open;
    for (QMdiSubWindow* child : window.ClientArea()->subWindowList())
        if (child->widget() && child->widget()->isVisible()) open << child->widget()->windowTitle();
    open.sort();
    return open.join(", ");
}

// A saved file is whole when it holds all 14 entries, each the value the drive's register has.
bool WholeSet(const QString& path, SimDrive& drive) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const ParsedParameterFile parsed = ParseParameterFile(file.readAll());
    if (!parsed.complete) return false;
    for (int entry = 0; entry < kParameterCount; ++entry)
        if (parsed.entries[size_t(entry)].value !=
            float(drive.State().regs[size_t(kParameterRegisterOrder[size_t(entry)])]))
            return false;
    return true;
}

// One action from a fresh start, with `fault` on every reply from the action on.
Outcome RunWithFault(const Action& action, std::optional<SimFault> fault) {
    TestDrive fixture;
    AdvanceVirtualClock(kStartUs - NowMicroseconds());
    QTemporaryDir dir;
    auto window = std::make_unique<MDIForm1>();
    window->show();
    if (action.connect) {
        ShowConnectDialog();
        ConnectDialog()->openPort->click();
    }
    Scene scene{fixture, *window, dir};
    action.setup(scene);
    if (fault)
        for (int i = 0; i < 5000; ++i) fixture.drive().QueueFault(*fault);
    fixture.ClearLog();
    const size_t messagesBefore = fixture.messages().size();

    Outcome outcome;
    const int64_t start = NowMicroseconds();
    ObservePauses([start](int32_t) {
        if (NowMicroseconds() - start > kHangUs) qFatal("an action still waits after 10 minutes");
    });
    action.act(scene);
    // A scope whose load failed keeps the link until its err timer closes it.
    if (Form5* scope = ScopeWindow(); scope && scope->err->isActive()) scope->ErrTick();
    ObservePauses(nullptr);
    outcome.elapsedUs = NowMicroseconds() - start;
    ProcessDeferredDeletes();

    for (const SimRequest& request : fixture.requests()) {
        outcome.requests << Hex(request.frame);
        outcome.functions.push_back(request.function);
    }
    for (size_t i = messagesBefore; i < fixture.messages().size(); ++i)
        outcome.messages << fixture.messages()[i].title + ": " + fixture.messages()[i].text;
    outcome.open = OpenWindows(*window);
    outcome.status = StatusText();
    outcome.linkIdle = ProgramLink().LinkIdle;
    outcome.portOpen = ProgramLink().MSComm1.PortOpen();
    for (const QString& name : QDir(dir.path()).entryList({"*.tpf"}, QDir::Files)) {
        if (name == "given.tpf") continue;  // the file Open reads
        ++outcome.savedFiles;
        outcome.wholeSavedFiles += WholeSet(dir.filePath(name), fixture.drive());
    }

    StopRunningWindows();
    window.reset();
    ProcessDeferredDeletes();
    QFile::remove(DefaultParameterFilePath());
    return outcome;
}

// The action on a healthy drive and on a dead one, run once each.
const Outcome& Reference(int action, bool dead) {
    static std::map<std::pair<int, bool>, Outcome> cache;
    const auto key = std::make_pair(action, dead);
    auto found = cache.find(key);
    if (found == cache.end())
        found =
            cache
                .emplace(key, RunWithFault(Actions()[size_t(action)],
                                           dead ? std::optional(SimFault::NoReply) : std::nullopt))
                .first;
    return found->second;
}

bool Garbles(const FaultKind& fault, int function) {
    return function == kReadRegisters ? fault.reads : fault.writes;
}

QStringList Without(QStringList messages, const QString& message) {
    messages.removeAll(message);
    return messages;
}

const QString kCommunicationError =
    QString(kCommunicationErrorTitle) + ": " + kCommunicationErrorText;
}  // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT

  private slots:
    void everyActionAgainstEveryFault_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("fault");
        for (int a = 0; a < int(Actions().size()); ++a)
            for (int f = 0; f < int(std::size(kFaults)); ++f)
                QTest::newRow(
                    qPrintable(QString("%1, %2").arg(Actions()[size_t(a)].name, kFaults[f].name)))
                    << a << f;
    }
    void everyActionAgainstEveryFault() {
        QFETCH(int, action);
        QFETCH(int, fault);
        const FaultKind& kind = kFaults[fault];
        const Outcome& healthy = Reference(action, false);
        const Outcome& dead = Reference(action, true);
        const Outcome got = RunWithFault(Actions()[size_t(action)], kind.fault);

        // Whatever the fault: bounded time, a bounded number of requests, the link free again,
        // the window ended as on one drive or the other, and no file from a partial read.
        QVERIFY2(got.elapsedUs <= healthy.elapsedUs + dead.elapsedUs + kFailedSeriesUs,
                 qPrintable(QString("%1 ms").arg(got.elapsedUs / 1000)));
        QVERIFY(got.requests.size() <= healthy.requests.size() + dead.requests.size());
        QCOMPARE(got.linkIdle, kTrue);
        QVERIFY2(got.open == healthy.open || got.open == dead.open, qPrintable(got.open));
        QVERIFY(got.portOpen == healthy.portOpen || got.portOpen == dead.portOpen);
        QCOMPARE(got.wholeSavedFiles, got.savedFiles);

        // Which of the action's exchanges the fault breaks, on either drive.
        int garbled = 0;
        int total = 0;
        for (const Outcome* reference : {&healthy, &dead})
            for (int function : reference->functions) {
                ++total;
                garbled += Garbles(kind, function);
            }
        // The presence test of the connect dialog takes any reply complete within ten short
        // waits, whatever its checks find.
        const bool presenceTest = QString(Actions()[size_t(action)].name) == "connect";

        const Outcome* expected = nullptr;
        if (garbled == 0 || (presenceTest && !kind.timesOut))
            expected = &healthy;
        else if (garbled == total && (kind.fault != SimFault::LateReply || presenceTest))
            expected = &dead;
        // A late reply is caught by a long enough wait (the store command's second) or answers
        // a later attempt, and a fault that breaks only some exchanges ends the action part-way:
        // their runs are held to the bounds above.
        if (!expected) return;

        QCOMPARE(got.requests, expected->requests);
        QCOMPARE(got.open, expected->open);
        QCOMPARE(got.status, expected->status);
        QCOMPARE(got.portOpen, expected->portOpen);
        QCOMPARE(got.savedFiles, expected->savedFiles);
        QCOMPARE(Without(got.messages, kCommunicationError),
                 Without(expected->messages, kCommunicationError));
        const int shownByReadReply = kind.shown && garbled > 0 ? int(got.requests.size()) : 0;
        QCOMPARE(got.messages.count(kCommunicationError),
                 expected->messages.count(kCommunicationError) + shownByReadReply);
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
