// The scope window on the simulated drive: its load, Start and Stop, captures on the wire, the
// ways a dead or stuck drive ends it, closes refused while it waits, the check boxes and zooming
// with the mouse.
#include "scope/scope_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "scope/scope_plot.h"
#include "scope/scope_redraw.h"
#include "scope/trace_model.h"
#include "scope/trace_state.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "sim/trace_recorder.h"
#include "tests/support/test_support.h"

namespace {
const Wire kReadResolution{3, Reg::EncoderResolution, 1};
const Wire kSelectChannels{6, Reg::TraceChannelSelect, 145};
const Wire kArm{6, Reg::TraceBlock, 200};
const Wire kReadStatus{3, Reg::TraceStatus, 1};
const Wire kReadBlock{3, Reg::TraceBlock, 600};

int CommunicationErrorBoxes(TestDrive& fixture) {
    int n = 0;
    for (const auto& m : fixture.messages())
        n += m.text == kCommunicationErrorText && m.title == kCommunicationErrorTitle &&
             m.icon == MessageIcon::Error;
    return n;
}

QStringList Texts(const std::array<QLabel*, 11>& labels) {
    QStringList texts;
    for (QLabel* label : labels) texts << label->text();
    return texts;
}
QStringList SplitTexts(const char* texts) { return QString::fromLatin1(texts).split(' '); }

// The rows of `column` that show `colour`, top to bottom.
std::vector<int> RowsOf(const QImage& picture, int column, unsigned colour) {
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        if ((picture.pixel(column, y) & 0xFFFFFF) == colour) rows.push_back(y);
    return rows;
}

// Once the drive has answered a status poll with 1, its recorder holds a known trace instead of
// the motor's: following error 7 counts (-20 at sample 3), velocity 100 counts a sample (-40 at
// sample 5), current 1024 counts (512 at sample 199). At 4000 counts a revolution and 2000 ms
// the full view is +-100 pulses, +-400 r/min and +-2 A, and the flat parts lie 28, 150 and 200
// plot units above the centre line.
void PlantTraceAtCompletion(TestDrive& fixture) {
    PlantTraceWhenRecorded(fixture, [](int k, MotionSnapshot& s) {
        s.position += k == 5 ? -40 : 100;
        s.followingError = k == 3 ? -20 : 7;
        s.current = k == 199 ? 512 : 1024;
    });
}
}  // namespace

class ScopeWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> mainWindow;

    Form5* Open() {
        mainWindow->Scope->trigger();
        return ScopeWindow();
    }

    // Opens the scope, starts it with the given trace time and clears the log.
    Form5* Started(int traceTimeIndex = 12) {
        Form5* form = Open();
        form->Combo1->setCurrentIndex(traceTimeIndex);
        form->Command1->click();
        fixture->ClearLog();
        return form;
    }

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        mainWindow.reset(ConnectedMainWindow(*fixture));
    }
    void cleanup() {
        if (Form5* form = ScopeWindow()) {
            form->Command1->text() == "Stop" ? form->Command1->click() : void();
            ProgramLink().LinkIdle = kTrue;
        }
        mainWindow.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }

    void loadReadsResolutionAndSelectsChannels() {
        fixture->drive().State().regs[Reg::EncoderResolution] = 2500;
        Form5* form = Open();
        QVERIFY(form);
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{kReadResolution, kSelectChannels}));
        QCOMPARE(TraceSettings().EncoderResolution, 2500.0f);
        QCOMPARE(form->windowTitle(), QStringLiteral("Scope"));
        QCOMPARE(Shared().ToolWindowOpen, kTrue);
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(fixture->messages().empty());
        QCOMPARE(form->Stopped, kFalse);
        QCOMPARE(form->HasTrace, kFalse);
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->Timer1->interval(), 50);
        QVERIFY(!form->err->isActive());
        QCOMPARE(form->err->interval(), 1000);

        QCOMPARE(form->Combo1->count(), 15);
        QCOMPARE(form->Combo1->currentText(), QStringLiteral("2000ms"));
        QCOMPARE(form->Combo1->itemText(0), QStringLiteral("100ms"));
        QCOMPARE(form->Combo1->itemData(0).toInt(), 1);
        QCOMPARE(form->Combo1->itemText(9), QStringLiteral("1000ms"));
        QCOMPARE(form->Combo1->itemText(10), QStringLiteral("1200ms"));
        QCOMPARE(form->Combo1->itemData(10).toInt(), 12);
        QCOMPARE(form->Combo1->itemText(14), QStringLiteral("3000ms"));
        QCOMPARE(form->Combo1->itemData(14).toInt(), 30);

        QCOMPARE(Texts(form->Label3).first(), QStringLiteral("-2.000"));
        QCOMPARE(Texts(form->Label3).last(), QStringLiteral("2.000"));
        QCOMPARE(Texts(form->Label4).last(), QStringLiteral("2000"));
        QCOMPARE(Texts(form->Label5).first(), QStringLiteral("-200"));
        QCOMPARE(Texts(form->Label6).last(), QStringLiteral("400"));

        // Opening it again shows the same window without asking the drive.
        fixture->ClearLog();
        QCOMPARE(Open(), form);
        QVERIFY(fixture->requests().empty());
    }

    void layout() {
        Form5* form = Open();
        QCOMPARE(form->size(), QSize(TwipsToPixels(11970), TwipsToPixels(7725)));
        QCOMPARE(form->parentWidget()->pos(), QPoint(0, 0));
        QCOMPARE(form->Picture1->geometry(), TwipsRect(1080, 360, 9015, 6000));
        QCOMPARE(form->Frame1->geometry(), TwipsRect(0, 7080, 11895, 615));
        QCOMPARE(form->Combo1->geometry(), TwipsRect(8040, 217, 1455, 300));
        QCOMPARE(form->Command1->geometry(), TwipsRect(9720, 173, 1575, 375));
        QCOMPARE(form->Command1->text(), QStringLiteral("Start"));
        QCOMPARE(form->Label2->text(), QStringLiteral("Trace Time:"));
        QCOMPARE(form->Check1[1]->text(), QStringLiteral("Measured Current"));
        QCOMPARE(form->Check1[2]->text(), QStringLiteral("Measured Velocity"));
        QCOMPARE(form->Check1[3]->text(), QStringLiteral("Following Error"));
        for (int i = 1; i <= 3; ++i) QVERIFY(form->Check1[i]->isChecked());
        QCOMPARE(form->Check1[2]->pos(), QPoint(TwipsToPixels(2400), TwipsToPixels(240)));
        QCOMPARE(form->Label3[1]->pos(), QPoint(TwipsToPixels(120), TwipsToPixels(5652)));
        QCOMPARE(form->Label4[3]->pos(), QPoint(TwipsToPixels(3720), TwipsToPixels(6480)));
        QCOMPARE(form->Label5[9]->pos(), QPoint(TwipsToPixels(11280), TwipsToPixels(840)));
        QCOMPARE(form->Label5[10]->pos(), QPoint(TwipsToPixels(11280), TwipsToPixels(360)));
        QCOMPARE(form->Label6[10]->pos(), QPoint(TwipsToPixels(10440), TwipsToPixels(360)));
        QCOMPARE(form->Label9->text(), QStringLiteral("Cur (A)"));
        QCOMPARE(form->Label8->text(), QStringLiteral("Time (ms)"));
        QCOMPARE(form->Label10->text(), QStringLiteral("Vel (r/min)"));
        QCOMPARE(form->Label11->text(), QStringLiteral("Pos (p)"));
        QCOMPARE(form->Label3[0]->palette().color(QPalette::WindowText), QColor(0xFF0000));
        QCOMPARE(form->Label6[0]->palette().color(QPalette::WindowText), QColor(0x008000));
        QCOMPARE(form->Label5[0]->palette().color(QPalette::WindowText), QColor(0xFF80FF));
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w->objectName().startsWith("qt_")) continue;  // the combo box's own parts
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(!w->objectName().isEmpty(), qPrintable(w->accessibleName()));
        }
        QVERIFY(form->findChild<QLabel*>("Label3_10"));
        QVERIFY(form->findChild<QCheckBox*>("Check1_3"));

        // The grid: black with a grey top row and dark green lines every 20 pixels.
        const QImage grid = ScopeGridPicture();
        QCOMPARE(grid.size(), QSize(719, 400));
        QCOMPARE(QColor(grid.pixel(5, 0)), QColor(0x808080));
        QCOMPARE(QColor(grid.pixel(19, 5)), QColor(0x3E5341));
        QCOMPARE(QColor(grid.pixel(699, 5)), QColor(0x3E5341));
        QCOMPARE(QColor(grid.pixel(5, 380)), QColor(0x3E5341));
        QCOMPARE(QColor(grid.pixel(18, 5)), QColor(Qt::black));
        QCOMPARE(QColor(grid.pixel(5, 21)), QColor(Qt::black));
        QCOMPARE(form->Picture1->Picture().copy(0, 0, 601, 400), grid.copy(0, 0, 601, 400));
    }

    void startWritesTheTraceTime_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("traceTime");
        QTest::newRow("100ms") << 0 << 1;
        QTest::newRow("2000ms") << 12 << 20;
        QTest::newRow("3000ms") << 14 << 30;
    }
    void startWritesTheTraceTime() {
        QFETCH(int, index);
        QFETCH(int, traceTime);
        Form5* form = Started(index);
        QCOMPARE(fixture->drive().State().regs[Reg::TraceTime], uint16_t(traceTime));
        QCOMPARE(TraceSettings().TraceTime, float(traceTime));
        QCOMPARE(form->Trace.ScopeLevels[0].TimeTick, float(traceTime * 10));
        QCOMPARE(form->Command1->text(), QStringLiteral("Stop"));
        QCOMPARE(form->Command1->accessibleName(), QStringLiteral("Stop"));
        for (int i = 1; i <= 3; ++i) QVERIFY(!form->Check1[i]->isEnabled());
        QVERIFY(!form->Combo1->isEnabled());
        QVERIFY(!form->Label2->isEnabled());
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->Stopped, kFalse);

        form->Command1->click();
        QVERIFY(fixture->requests().empty());  // Stop needs no drive
        QCOMPARE(form->Command1->text(), QStringLiteral("Start"));
        QVERIFY(form->Check1[1]->isEnabled());
        QVERIFY(form->Combo1->isEnabled());
        QVERIFY(form->Label2->isEnabled());
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->Stopped, kTrue);
    }

    void oneCapture() {
        Form5* form = Started();
        PlantTraceAtCompletion(*fixture);
        form->Timer1Tick();

        const auto wire = Requests(*fixture);
        QVERIFY(wire.size() >= 3);
        QCOMPARE(wire.front(), kArm);
        QCOMPARE(wire.back(), kReadBlock);
        for (size_t i = 1; i + 1 < wire.size(); ++i) QCOMPARE(wire[i], kReadStatus);
        // The block is read once the 2000 ms trace is complete; the polls are two waits apart.
        const auto& log = fixture->requests();
        QVERIFY(log.back().timeUs - log.front().timeUs >= 2'000'000);
        QVERIFY(log.back().timeUs - log[log.size() - 2].timeUs < 2 * 60'000 + 10'000);
        for (size_t i = 2; i + 1 < log.size(); ++i)
            QVERIFY(log[i].timeUs - log[i - 1].timeUs >= 2 * 52'000);
        // Arming is followed by two waits of 52 ms before the first poll; the block gets a wait
        // of 12060 / 38 + 5 = 322 ms, then its short wait of 32 ms, 322 ms and 367 ms more.
        QVERIFY(log[1].timeUs - log[0].timeUs >= 2 * 52'000);
        const int64_t afterBlock = NowMicroseconds() - log.back().timeUs;
        QVERIFY2(afterBlock >= 1'040'000 && afterBlock <= 1'060'000,
                 qPrintable(QString::number(afterBlock)));

        QCOMPARE(form->HasTrace, kTrue);
        QCOMPARE(form->ScopeLevel, int16_t(0));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(Texts(form->Label4),
                 SplitTexts("0 200 400 600 800 1000 1200 1400 1600 1800 2000"));
        QCOMPARE(Texts(form->Label3),
                 SplitTexts("-2.000 -1.600 -1.200 -0.800 -0.400 0 0.400 0.800 1.200 1.600 2.000"));
        QCOMPARE(Texts(form->Label6), SplitTexts("-400 -320 -240 -160 -80 0 80 160 240 320 400"));
        QCOMPARE(Texts(form->Label5), SplitTexts("-100 -80 -60 -40 -20 0 20 40 60 80 100"));
        QCOMPARE(form->Trace.ScopeLevels[0].Width, 199.0f);
        // Mid-plot every trace is flat, at its height above the centre row 200: 400 plot units
        // take 200 pixels.
        const QImage picture = form->Picture1->Picture();
        QCOMPARE(RowsOf(picture, 300, kCurrentColor), std::vector<int>{100});
        QCOMPARE(RowsOf(picture, 300, kVelocityColor), std::vector<int>{125});
        QCOMPARE(RowsOf(picture, 300, kFollowingErrorColor), std::vector<int>{186});

        // The next tick captures again.
        fixture->ClearLog();
        form->Timer1Tick();
        QCOMPARE(Requests(*fixture).front(), kArm);
        QCOMPARE(Requests(*fixture).back(), kReadBlock);
    }

    // The traces end at the last sample, just short of the surface's right edge.
    void tracesEndAtTheLastSample() {
        Form5* form = Started();
        form->Timer1Tick();
        const QImage picture = form->Picture1->Picture();
        const int lastColumn = int(std::floor(form->Picture1->ToPixels(QPointF(199, 0)).x()));
        auto redInColumn = [&](int x) {
            for (int y = 0; y < picture.height(); ++y)
                if ((picture.pixel(x, y) & 0xFFFFFF) == kCurrentColor) return true;
            return false;
        };
        QVERIFY(redInColumn(0));
        QVERIFY(redInColumn(lastColumn - 1));
        for (int x = lastColumn + 2; x < picture.width(); ++x) QVERIFY(!redInColumn(x));
    }

    void stopWhileWaitingForTheTrace() {
        Form5* form = Started();
        form->Timer1Tick();
        const QStringList labels = Texts(form->Label3) + Texts(form->Label5);
        const QImage picture = form->Picture1->Picture();
        fixture->ClearLog();
        DoWhen([&] { return Count(*fixture, kReadStatus) == 2; }, [&] { form->Command1->click(); });
        form->Timer1Tick();
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{kArm, kReadStatus, kReadStatus}));
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(form->Stopped, kTrue);
        QCOMPARE(form->Command1->text(), QStringLiteral("Start"));
        QCOMPARE(Texts(form->Label3) + Texts(form->Label5), labels);
        QCOMPARE(form->Picture1->Picture(), picture);
        QVERIFY(fixture->messages().empty());
    }

    // Stop pressed while Start writes the trace time: the timer still starts, and its first tick
    // arms a trace, then ends at its stop check.
    void stopWhileStartWritesTheTraceTime() {
        Form5* form = Open();
        fixture->ClearLog();
        DoWhen(
            [&] {
                return Count(*fixture, Wire{6, Reg::TraceTime, 20}) == 1;
            },
            [&] { form->Command1->click(); });
        form->Command1->click();
        QVERIFY(form->Timer1->isActive());
        form->Timer1Tick();
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{Wire{6, Reg::TraceTime, 20}, kArm}));
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(form->Stopped, kTrue);
        QCOMPARE(form->HasTrace, kFalse);
        QCOMPARE(form->Command1->text(), QStringLiteral("Start"));
    }

    // Start pressed again while the stopped capture is still in a wait: the old capture ends at
    // its stop check, then Start writes the new trace time.
    void restartWhileTheOldCaptureWinds() {
        Form5* form = Started();
        DoWhen([&] { return Count(*fixture, kReadStatus) == 1; },
               [&] {
                   form->Command1->click();
                   form->Combo1->setCurrentIndex(0);
                   form->Command1->click();
               });
        form->Timer1Tick();
        QCOMPARE(Requests(*fixture),
                 (std::vector<Wire>{kArm, kReadStatus, Wire{6, Reg::TraceTime, 1}}));
        QCOMPARE(form->HasTrace, kFalse);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->Command1->text(), QStringLiteral("Stop"));
    }

    void statusThatNeverReachesOne() {
        Form5* form = Started();
        QPointer<Form5> guard(form);
        // A trace that would take 65535 ticks a sample never completes in time.
        fixture->drive().WriteRegister(Reg::TraceTime, 65535, NowMicroseconds());
        form->Timer1Tick();
        QCOMPARE(Count(*fixture, kReadStatus), 802);
        QCOMPARE(Count(*fixture, kReadBlock), 0);
        QCOMPARE(CommunicationErrorBoxes(*fixture), 1);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        ProcessDeferredDeletes();
        QVERIFY(!guard);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
    }

    // A capture's status polls and its block read draw on one budget of twelve failures; the
    // block read retries at once until the budget is spent.
    void pollsAndBlockShareOneFailureBudget_data() {
        QTest::addColumn<int>("pollFailures");
        QTest::addColumn<int>("blockFailures");
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("eleven failures leave the block its last attempt") << 6 << 5 << false;
        QTest::newRow("the twelfth failure, on the block, ends the window") << 6 << 6 << true;
        QTest::newRow("twelve failures of the block alone") << 0 << 12 << true;
    }
    void pollsAndBlockShareOneFailureBudget() {
        QFETCH(int, pollFailures);
        QFETCH(int, blockFailures);
        QFETCH(bool, givesUp);
        Form5* form = Started();
        QPointer<Form5> guard(form);
        fixture->drive().QueueFault(SimFault::None);  // the arming write
        fixture->QueueNoReplies(pollFailures);
        // Once a poll has read 1, the next requests are the block reads.
        DoWhen(
            [&] {
                return !LinkInExchange(ProgramLink()) && Requests(*fixture).back() == kReadStatus &&
                       ProgramLink().ReplyValues.size() == 1 && ProgramLink().ReplyValues[0] == 1;
            },
            [&] { fixture->QueueNoReplies(blockFailures); });
        form->Timer1Tick();
        const auto wire = Requests(*fixture);
        QCOMPARE(Count(wire, kReadBlock), blockFailures + (givesUp ? 0 : 1));
        QVERIFY(Count(wire, kReadStatus) > pollFailures);
        QCOMPARE(CommunicationErrorBoxes(*fixture), givesUp ? 1 : 0);
        ProcessDeferredDeletes();
        QCOMPARE(guard.isNull(), givesUp);
        if (!givesUp) QCOMPARE(form->HasTrace, kTrue);
    }

    void deadLinkAtLoad_data() {
        QTest::addColumn<bool>("resolutionAnswers");
        QTest::addColumn<int>("messagesAtLoad");
        QTest::newRow("no drive") << false << 0;
        QTest::newRow("only the channel selection fails") << true << 1;
    }
    void deadLinkAtLoad() {
        QFETCH(bool, resolutionAnswers);
        QFETCH(int, messagesAtLoad);
        if (resolutionAnswers) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(12);
        Form5* form = Open();
        QPointer<Form5> guard(form);
        std::vector<Wire> expected(12, resolutionAnswers ? kSelectChannels : kReadResolution);
        if (resolutionAnswers) expected.insert(expected.begin(), kReadResolution);
        QCOMPARE(Requests(*fixture), expected);
        QCOMPARE(CommunicationErrorBoxes(*fixture), messagesAtLoad);
        QVERIFY(form->err->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kFalse);

        // Until err fires, the window cannot be closed.
        CloseByUser(form);
        ProcessDeferredDeletes();
        QVERIFY(guard);
        QVERIFY(form->isVisible());

        form->ErrTick();
        QCOMPARE(CommunicationErrorBoxes(*fixture), messagesAtLoad + 1);
        QVERIFY(!form->err->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        ProcessDeferredDeletes();
        QVERIFY(!guard);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
    }

    // Twelve unanswered requests end the window: at Start, or when arming a trace.
    void deadLinkWhileRunning_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("trace time write at Start") << true;
        QTest::newRow("arming a trace") << false;
    }
    void deadLinkWhileRunning() {
        QFETCH(bool, atStart);
        Form5* form = Open();
        QPointer<Form5> guard(form);
        if (!atStart) form->Command1->click();
        fixture->ClearLog();
        fixture->QueueNoReplies(12);
        if (atStart) {
            form->Command1->click();
            QCOMPARE(Requests(*fixture), std::vector<Wire>(12, Wire{6, Reg::TraceTime, 20}));
        } else {
            form->Timer1Tick();
            QCOMPARE(Requests(*fixture), std::vector<Wire>(12, kArm));
        }
        QCOMPARE(CommunicationErrorBoxes(*fixture), 1);
        ProcessDeferredDeletes();
        QVERIFY(!guard);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
    }

    void closeRefusedDuringACapture() {
        Form5* form = Started();
        QPointer<Form5> guard(form);
        DoWhen([&] { return Count(*fixture, kReadStatus) == 1; }, [&] { CloseByUser(form); });
        form->Timer1Tick();
        ProcessDeferredDeletes();
        QVERIFY(guard);
        QCOMPARE(Count(*fixture, kReadBlock), 1);  // the capture ran to its end
        QCOMPARE(Shared().ToolWindowOpen, kTrue);

        form->Command1->click();
        CloseByUser(form);
        ProcessDeferredDeletes();
        QVERIFY(!guard);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
    }

    // A tick that comes due while a capture waits does not start a second one.
    void tickDuringACapture() {
        Form5* form = Started();
        // Between two exchanges of the capture, when the link itself is free.
        DoWhen([&] { return Count(*fixture, kReadStatus) == 1 && !LinkInExchange(ProgramLink()); },
               [&] { form->Timer1Tick(); });
        form->Timer1Tick();
        QCOMPARE(Count(*fixture, kArm), 1);
        QCOMPARE(Count(*fixture, kReadBlock), 1);
    }

    void checkBoxesChooseTheTraces() {
        Form5* form = Started();
        PlantTraceAtCompletion(*fixture);
        form->Timer1Tick();
        form->Command1->click();
        const QStringList labels = Texts(form->Label3);
        form->Check1[1]->click();
        form->Check1[2]->click();
        QCOMPARE(form->Trace.TraceMeasuredCurrent, kFalse);
        QCOMPARE(form->Trace.TraceMeasuredVelocity, kFalse);
        QCOMPARE(PixelsOf(form->Picture1->Picture(), kCurrentColor), 0);
        QCOMPARE(PixelsOf(form->Picture1->Picture(), kVelocityColor), 0);
        QCOMPARE(RowsOf(form->Picture1->Picture(), 300, kFollowingErrorColor),
                 std::vector<int>{186});
        form->Check1[3]->click();
        // Nothing but the grid stays.
        QCOMPARE(form->Picture1->Picture(), ScopeGridPicture().copy(form->Picture1->rect()));
        QCOMPARE(Texts(form->Label3), labels);

        // The next capture keeps to the boxes.
        form->Check1[1]->click();
        form->Command1->click();
        PlantTraceAtCompletion(*fixture);
        form->Timer1Tick();
        QCOMPARE(form->Trace.TraceMeasuredCurrent, kTrue);
        QCOMPARE(form->Trace.TraceFollowingError, kFalse);
        QCOMPARE(RowsOf(form->Picture1->Picture(), 300, kCurrentColor), std::vector<int>{100});
        QCOMPARE(PixelsOf(form->Picture1->Picture(), kFollowingErrorColor), 0);
        QCOMPARE(PixelsOf(form->Picture1->Picture(), kVelocityColor), 0);
    }

    // Before any trace, a check box relabels the axes with spans of 0.
    void checkBoxBeforeTheFirstTrace() {
        Form5* form = Open();
        form->Check1[2]->click();
        QCOMPARE(Texts(form->Label3), QStringList(11, "0.000"));
        QCOMPARE(Texts(form->Label6), QStringList(11, "0"));
        QCOMPARE(Texts(form->Label4),
                 QString("0 100 200 300 400 500 600 700 800 900 1000").split(' '));
    }

    // Stopped before the first trace: a click or a drag on the plot relabels the full view for
    // the spans there are, as a check box click does, and zooms nothing.
    void plotClickAfterAStopWithoutATrace() {
        Form5* form = Started();
        form->Command1->click();  // Stop before any tick
        QCOMPARE(form->Label3[0]->text(), QString("-2.000"));
        ScopePlot* plot = form->Picture1;
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(form->ScopeLevel, int16_t(0));
        QCOMPARE(Texts(form->Label3), QStringList(11, "0.000"));
        QCOMPARE(Texts(form->Label5), QStringList(11, "0"));
        QCOMPARE(Texts(form->Label4),
                 QString("0 200 400 600 800 1000 1200 1400 1600 1800 2000").split(' '));
        QVERIFY(fixture->requests().empty());
    }

    void zoomWithTheMouse() {
        Form5* form = Started();
        PlantTraceAtCompletion(*fixture);
        form->Timer1Tick();
        ScopePlot* plot = form->Picture1;
        auto at = [&](double sample, double units) {
            return plot->ToPixels(QPointF(sample, units)).toPoint();
        };
        // While running, a drag does nothing.
        QTest::mousePress(plot, Qt::LeftButton, {}, at(40, 100));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, at(80, -100));
        QCOMPARE(form->ScopeLevel, int16_t(0));

        form->Command1->click();
        const QStringList fullView =
            Texts(form->Label3) + Texts(form->Label4) + Texts(form->Label5) + Texts(form->Label6);
        QTest::mousePress(plot, Qt::LeftButton, {}, at(40, 100));
        QTest::mouseMove(plot, at(80, -100));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, at(80, -100));
        QCOMPARE(form->ScopeLevel, int16_t(1));
        const ScopeView& one = form->Trace.ScopeLevels[1];
        QCOMPARE(one.Left, 40.0f);
        QCOMPARE(one.Width, 40.0f);
        QCOMPARE(one.Top, 100.0f);
        QCOMPARE(Texts(form->Label4), SplitTexts("400 440 480 520 560 600 640 680 720 760 800"));
        // A quarter of the full view's height: +-0.5 A, +-25 pulses, +-100 r/min.
        QCOMPARE(Texts(form->Label3), SplitTexts("-0.500 -0.400 -0.300 -0.200 -0.100 0.000 0.100 "
                                                 "0.200 0.300 0.400 0.500"));
        QCOMPARE(Texts(form->Label5), SplitTexts("*-25* *-20* *-15* *-10* *-5* *0* *5* *10* *15* "
                                                 "*20* *25*"));
        QCOMPARE(Texts(form->Label6), SplitTexts("*-100* *-80* *-60* *-40* *-20* *0* *20* *40* "
                                                 "*60* *80* *100*"));
        QCOMPARE(plot->ScaleLeft(), 40.0);
        QCOMPARE(plot->ScaleWidth(), 40.0);
        QVERIFY(!plot->RectangleShown());

        // A second rectangle inside the first level; position labels gain a decimal.
        QTest::mousePress(plot, Qt::LeftButton, {}, at(50, 80));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, at(60, 40));
        QCOMPARE(form->ScopeLevel, int16_t(2));
        QVERIFY(form->Label5[10]->text().contains(QRegularExpression(R"(^\*-?\d+\.\d\*$)")));
        QCOMPARE(form->Label4[0]->text(), QStringLiteral("500"));

        // Clicks go back one level at a time, to the full view's labels.
        QTest::mouseClick(plot, Qt::LeftButton, {}, at(55, 60));
        QCOMPARE(form->ScopeLevel, int16_t(1));
        QTest::mouseClick(plot, Qt::LeftButton, {}, at(55, 60));
        QCOMPARE(form->ScopeLevel, int16_t(0));
        QCOMPARE(
            Texts(form->Label3) + Texts(form->Label4) + Texts(form->Label5) + Texts(form->Label6),
            fullView);
    }
};

QTEST_MAIN(ScopeWindowTest)
#include "scope_window_test.moc"
