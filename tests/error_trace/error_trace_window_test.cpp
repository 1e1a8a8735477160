// The error tracing window on the simulated drive: what it reads and shows, the blink pass, the
// clear buttons on the wire, a dead link, and closes that arrive while the window is waiting.
#include "error_trace/error_trace_window.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "error_trace/indicator_shape.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {
// The fields are function, register and a last value: the number of registers for a read (3), the
// value written for a write (6). Both clears write to the register at which the history starts,
// and only the value tells them apart: 0 for the current error, 1 for all.
const Wire kReadHistory{3, Reg::ErrorHistory, 10};
const Wire kClearCurrent{6, Reg::ErrorHistory, 0};
const Wire kClearAll{6, Reg::ErrorHistory, 1};

// Hides and shows of indicators, with the virtual time at which they happened.
struct BlinkEvent {
    int index;
    bool shown;
    int64_t ms;
};

// An event filter on each indicator of one form. It must be created after the form is open, and it
// records what a blink pass does without changing it. A test can set onEvent to act at an exact
// point of the pass, since the call is made from inside the hide or show.
class BlinkLog : public QObject {
  public:
    explicit BlinkLog(Form4* form) : form_(form) {
        for (int index = 0; index < kIndicatorSlots; ++index)
            if (form->Shape1[index]) {
                // Slots without an indicator hold a null pointer and are skipped. The filter is
                // later handed only the widget, so the hash is what leads back from the widget to
                // its slot.
                form->Shape1[index]->installEventFilter(this);
                index_[form->Shape1[index]] = index;
            }
    }
    std::vector<BlinkEvent> events;
    std::function<void(const BlinkEvent&)> onEvent;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the indicator's own hides and shows, not those of the whole window closing.
        if (form_ && form_->isVisible() &&
            (event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
            // The event is stored before onEvent runs, so a handler that looks at the log finds
            // the current event already there.
            events.push_back({index_.value(watched), event->type() == QEvent::Show, NowMs()});
            if (onEvent) onEvent(events.back());
        }
        // False passes the event on to the indicator; true would swallow it and disturb the pass
        // being watched.
        return false;
    }

  private:
    // Turns null when the form is destroyed, which lets eventFilter ignore late events instead of
    // asking a deleted form whether it is visible.
    QPointer<QWidget> form_;
    QHash<QObject*, int> index_;
};

bool IsRed(Form4* form, int row, int column) {
    return form->Shape1[IndicatorIndex(row, column)]->FillColour() == QColor(Qt::red);
}

int CommunicationErrors(TestDrive& fixture) {
    int n = 0;
    // Text and title must both match. Callers also compare the total number of messages where no
    // other message may appear.
    for (const auto& m : fixture.messages())
        n += m.text == kCommunicationErrorText && m.title == kCommunicationErrorTitle;
    return n;
}
}  // namespace

// Qt Test carries table values as QVariant, so the std::vector<Wire> columns used below need a
// declared metatype.
Q_DECLARE_METATYPE(Wire)
Q_DECLARE_METATYPE(std::vector<Wire>)

class ErrorTraceWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDrive> fixture;
    // Declared after the fixture and therefore destroyed before it, the same order that cleanup()
    // follows.
    std::unique_ptr<MDIForm1> mainWindow;

    // Words go to record 0 first, the newest; records beyond the list keep what the drive already
    // holds. The window learns of them only when it reads, so the tests call this before Open().
    void SetHistory(std::initializer_list<uint16_t> words) {
        int c = 0;
        for (uint16_t word : words) fixture->drive().State().errors.Set(c++, word);
    }

    // Child window frames of the main window that hold (or held) an error tracing window.
    int ErrorTraceFrames() {
        // A frame whose widget is already gone is counted too. An empty frame left behind by a
        // closed window would otherwise go unnoticed.
        int n = 0;
        for (QMdiSubWindow* frame : mainWindow->ClientArea()->subWindowList())
            n += !frame->widget() || qobject_cast<Form4*>(frame->widget());
        return n;
    }

    // The first read of the history happens inside trigger(), and events are handled while it
    // waits. The result can therefore be a window that has already closed but is not yet deleted,
    // or null.
    Form4* Open() {
        mainWindow->ErrCheck->trigger();
        return ErrorTracingWindow();
    }

  private slots:
    // Qt Test calls this before each test function and again for each row of its data table, so
    // faults, messages and history do not carry over.
    void init() {
        fixture = std::make_unique<TestDrive>();
        mainWindow.reset(ConnectedMainWindow(*fixture));
    }
    void cleanup() {
        // The main window goes first, then the deletions Qt has postponed, and the simulated drive
        // last, so that nothing is torn down after the drive it was connected to.
        mainWindow.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }

    void opensWithTheDrivesHistory() {
        // Record 4 has only bit 5 and record 5 only a high-byte bit, so both must look the same as
        // a record without errors.
        SetHistory({0x0041, 0x0041, 0x0000, 0x00FF, 0x0020, 0x0100, 0x0010});
        const QString status = StatusText();
        Form4* form = Open();
        QVERIFY(form);
        QCOMPARE(Requests(*fixture), std::vector<Wire>{kReadHistory});
        QCOMPARE(form->windowTitle(), QStringLiteral("Error Tracing"));
        QCOMPARE(Shared().ToolWindowOpen, kTrue);
        QVERIFY(form->Timer1->isActive());
        QCOMPARE(form->Timer1->interval(), 200);
        QVERIFY(fixture->messages().empty());
        // Its own exchanges leave the shared link flag and the status text alone.
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), status);

        const int expected[kErrorRecords] = {0b100001, 0b100001, 0, 0b111111, 0,
                                             0,        0b010000, 0, 0,        0};
        for (int column = 0; column < kErrorRecords; ++column)
            for (int row = 0; row < kErrorKinds; ++row) {
                // The shift binds tighter than the &: for column 6, 0b010000 >> 4 & 1 is 1, so row
                // 4 is red there.
                const bool red = expected[column] >> row & 1;
                QCOMPARE(IsRed(form, row, column), red);
                QCOMPARE(form->Shape1[IndicatorIndex(row, column)]->FillColour(),
                         red ? QColor(Qt::red) : QColor(Qt::green));
                // Columns are 480 twips apart and rows 360. The last indicator, row 5 of column 9,
                // lies at 1560 + 4320 = 5880 across and 120 + 1800 = 1920 down.
                QCOMPARE(form->Shape1[IndicatorIndex(row, column)]->geometry(),
                         TwipsRect(1560 + 480 * column, 120 + 360 * row, 255, 255));
            }

        // Drawn with the mask pen: red or green ANDed with the window's background, so that only
        // its red or green part shows.
        const QImage image = form->grab().toImage();
        // The background is sampled from the picture rather than assumed, because the expected
        // indicator colours depend on it. A background of (240, 240, 240) gives (240, 0, 0) for
        // red and (0, 240, 0) for green.
        const QRgb background = image.pixel(2, 2);
        const QPoint centreOfRed = form->Shape1[0]->geometry().center();
        const QPoint centreOfGreen = form->Shape1[IndicatorIndex(0, 2)]->geometry().center();
        QVERIFY(qRed(background) < 0xFF && qGreen(background) < 0xFF);  // else no mask to see
        QCOMPARE(QColor(image.pixel(centreOfRed)), QColor(qRed(background), 0, 0));
        QCOMPARE(QColor(image.pixel(centreOfGreen)), QColor(0, qGreen(background), 0));
    }

    void showsItsCaptionsAndButtons() {
        Form4* form = Open();
        const QStringList rows = {"Over Current", "Over Voltage",  "Low Voltage",
                                  "Phase Error",  "Encoder Error", "Following Error"};
        for (int row = 0; row < kErrorKinds; ++row) QCOMPARE(form->Label1[row]->text(), rows[row]);
        for (int column = 0; column < kErrorRecords; ++column)
            QCOMPARE(form->Label2[column]->text(), QString::number(column));
        QCOMPARE(form->Label2[10]->text(), QStringLiteral("Error Counter"));
        QCOMPARE(form->Command1[0]->text(), QStringLiteral("Clear Current Error"));
        QCOMPARE(form->Command1[1]->text(), QStringLiteral("Clear All"));
        // Each check prints the other name when it fails, so that a widget lacking one name can
        // still be found by the other.
        for (QWidget* w : form->findChildren<QWidget*>()) {
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(!w->objectName().isEmpty(), qPrintable(w->accessibleName()));
        }
        // A fixed child window that can be closed but neither minimised nor maximised.
        auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        // The window flags belong to the surrounding frame, not to the form inside it, so the
        // frame has to be fetched first.
        QVERIFY(frame);
        const Qt::WindowFlags flags = frame->windowFlags();
        QVERIFY(flags.testFlags(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(form->size(), QSize(TwipsToPixels(6360), TwipsToPixels(3255)));
        // Object names are the control name and its index: Shape1_150 is the slot of row 5, column
        // 9.
        QVERIFY(form->findChild<QPushButton*>("Command1_1"));
        QVERIFY(form->findChild<IndicatorShape*>("Shape1_150"));
        // Everything lies inside the window.
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(form->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }

    void blinkPass_data() {
        QTest::addColumn<int>("record0");
        QTest::addColumn<int>("record1");
        QTest::addColumn<std::vector<int>>("blinking");
        QTest::newRow("over current and following error in record 0")
            << 0x0041 << 0x0041 << std::vector<int>{0, 6};
        QTest::newRow("the same errors in record 1 only") << 0x0000 << 0x0041 << std::vector<int>{};
        QTest::newRow("every error in record 0")
            << 0x00FF << 0x0000 << std::vector<int>{0, 1, 2, 3, 4, 6};
    }
    // Timer1_Timer() is called directly and returns only when the pass is over. With all six
    // errors a pass lasts at least 6 x 200 = 1200 ms, far longer than the 200 ms timer interval,
    // so ticks during a pass are the normal case.
    void blinkPass() {
        QFETCH(int, record0);
        QFETCH(int, record1);
        QFETCH(std::vector<int>, blinking);
        SetHistory({uint16_t(record0), uint16_t(record1)});
        Form4* form = Open();
        // Drops the read made on opening, so that the last check sees only requests made by the
        // pass.
        fixture->ClearLog();
        BlinkLog log(form);
        // A tick that comes during the pass starts no second pass.
        log.onEvent = [form](const BlinkEvent&) { form->Timer1_Timer(); };
        const int64_t start = NowMs();
        form->Timer1_Timer();

        // One hide and one show for each blinking indicator: slots 0 and 6 give 4 events. A nested
        // pass would add more.
        QCOMPARE(int(log.events.size()), 2 * int(blinking.size()));
        int64_t at = start;
        for (size_t i = 0; i < blinking.size(); ++i) {
            const BlinkEvent& dark = log.events[2 * i];
            const BlinkEvent& lit = log.events[2 * i + 1];
            QCOMPARE(dark.index, blinking[i]);
            QVERIFY(!dark.shown);
            QCOMPARE(lit.index, blinking[i]);
            QVERIFY(lit.shown);
            // One after another, each dark for 200 ms.
            QVERIFY(dark.ms >= at);
            // The upper limit leaves the clock one millisecond of slack.
            QVERIFY(lit.ms - dark.ms >= 200 && lit.ms - dark.ms <= 201);
            at = lit.ms;
        }
        QVERIFY(!form->Busy());
        QVERIFY(form->Timer1->isActive());
        QVERIFY(fixture->requests().empty());  // blinking asks nothing of the drive
    }

    // A tick in the middle of another exchange skips its pass rather than delay that reply.
    void noPassInsideAnotherExchange() {
        SetHistory({0x0041});
        Form4* form = Open();
        BlinkLog log(form);
        bool tickedInExchange = false;
        // A zero timer cannot fire until events are next handled, which is while TryExchange below
        // waits for its reply. The flag proves that the tick really came at that moment; without
        // it an empty log would show little.
        QTimer::singleShot(0, form, [&] {
            tickedInExchange = LinkInExchange(ProgramLink());
            form->Timer1_Timer();
        });
        QVERIFY(TryExchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1));
        QVERIFY(tickedInExchange);
        QVERIFY(log.events.empty());
        // The same tick outside an exchange does blink: two indicators with two events each. The
        // skipped pass has not blocked later ones.
        form->Timer1_Timer();
        QCOMPARE(int(log.events.size()), 4);
    }

    void clearButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<std::vector<Wire>>("wire");
        QTest::addColumn<int>("redRowsOfRecord0");
        QTest::addColumn<int>("redRowsOfRecord1");
        // Only record 0 is emptied, so the low voltage in record 1 stays, as 0b000100. Clear All
        // empties that one as well.
        QTest::newRow("Clear Current Error: one write, two reads")
            << 0 << std::vector<Wire>{kClearCurrent, kReadHistory, kReadHistory} << 0 << 0b000100;
        QTest::newRow("Clear All: one write, one read")
            << 1 << std::vector<Wire>{kClearAll, kReadHistory} << 0 << 0;
    }
    void clearButtons() {
        QFETCH(int, button);
        QFETCH(std::vector<Wire>, wire);
        QFETCH(int, redRowsOfRecord0);
        QFETCH(int, redRowsOfRecord1);
        // A low voltage, then a following error with an over current.
        fixture->drive().State().errors.Record(0x0004);
        // The error recorded last becomes record 0 and moves the earlier one to record 1. The
        // check after opening confirms this order, on which the expected rows rest.
        fixture->drive().State().errors.Record(0x0041);
        Form4* form = Open();
        QVERIFY(IsRed(form, 0, 0) && IsRed(form, 5, 0) && IsRed(form, 2, 1));
        fixture->ClearLog();

        QTest::mouseClick(form->Command1[button], Qt::LeftButton);
        QVERIFY2(Requests(*fixture) == wire, qPrintable(Describe(Requests(*fixture))));
        for (int row = 0; row < kErrorKinds; ++row) {
            QCOMPARE(IsRed(form, row, 0), bool(redRowsOfRecord0 >> row & 1));
            QCOMPARE(IsRed(form, row, 1), bool(redRowsOfRecord1 >> row & 1));
        }
        QVERIFY(fixture->messages().empty());
        QCOMPARE(ErrorTracingWindow(), form);
        QVERIFY(form->isVisible());
    }

    void deadLinkClosesTheWindow_data() {
        QTest::addColumn<int>("button");  // -1: at open
        QTest::addColumn<int>("goodExchanges");
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<std::vector<Wire>>("wire");
        // A request without a reply is sent five times before it counts as failed, so one failed
        // read shows up as five equal requests.
        const std::vector<Wire> fiveReads(5, kReadHistory);
        QTest::newRow("no reply at open: five attempts") << -1 << 0 << false << fiveReads;
        // The expected list is empty because no request reaches a drive that is unplugged, unlike
        // one that merely stays silent.
        QTest::newRow("drive unplugged at open") << -1 << 0 << true << std::vector<Wire>{};
        QTest::newRow("Clear All, write fails: no read")
            << 1 << 0 << false << std::vector<Wire>(5, kClearAll);
        // The write succeeds and its first read fails: 1 + 5 = 6 requests. A second read would add
        // more.
        std::vector<Wire> clearThenFailedReads{kClearCurrent};
        clearThenFailedReads.insert(clearThenFailedReads.end(), fiveReads.begin(), fiveReads.end());
        QTest::newRow("Clear Current Error, first read fails: no second read")
            << 0 << 1 << false << clearThenFailedReads;
    }
    void deadLinkClosesTheWindow() {
        QFETCH(int, button);
        QFETCH(int, goodExchanges);
        QFETCH(bool, unplugged);
        QFETCH(std::vector<Wire>, wire);
        SetHistory({0x0041});
        QPointer<Form4> form;
        // Faults are used up in the order they are queued, so the None entries must come first to
        // let the good exchanges through. Six silent replies are one more than the five attempts
        // need; a sixth attempt would fail too and be seen in the request list.
        auto breakLink = [&] {
            for (int i = 0; i < goodExchanges; ++i) fixture->drive().QueueFault(SimFault::None);
            fixture->QueueNoReplies(6);
            if (unplugged) fixture->drive().QueueFault(SimFault::Unplugged);
        };
        // For a failure at open the link must be broken beforehand, since Open() already does the
        // read. For the buttons it is broken after a good open, with the log cleared so that only
        // the click's requests are compared.
        if (button < 0) {
            breakLink();
            form = Open();
        } else {
            form = Open();
            fixture->ClearLog();
            breakLink();
            QTest::mouseClick(form->Command1[button], Qt::LeftButton);
        }
        QVERIFY2(Requests(*fixture) == wire, qPrintable(Describe(Requests(*fixture))));
        // The user is told once, not once per attempt, and the next line rules out a message of
        // another kind.
        QCOMPARE(CommunicationErrors(*fixture), 1);
        QCOMPARE(int(fixture->messages().size()), 1);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        // Closing only schedules the deletion. Once the postponed deletions have run, the guarded
        // pointer must be null and no frame, not even an empty one, may remain.
        ProcessDeferredDeletes();
        QVERIFY(form.isNull());
        QVERIFY(!ErrorTracingWindow());
        QCOMPARE(ErrorTraceFrames(), 0);
    }

    void closeDuringABlinkPass() {
        SetHistory({0x0041});
        QPointer<Form4> form = Open();
        BlinkLog log(form);
        bool refusedAtFirst = false;
        // The close is started by a zero timer instead of directly from the hide event. It then
        // runs while the pass waits out the dark time, as a real click would.
        log.onEvent = [&](const BlinkEvent& e) {
            if (e.index == 0 && !e.shown)
                QTimer::singleShot(0, form, [&] {
                    CloseByUser(form);
                    // The window must still be visible with the close only noted, because
                    // Timer1_Timer() is still running on it.
                    refusedAtFirst = form && form->isVisible() && form->ClosePending();
                });
        };
        form->Timer1_Timer();
        QVERIFY(refusedAtFirst);
        // Closed once the indicator being blinked was shown again; the next one never blinked.
        QCOMPARE(int(log.events.size()), 2);
        QVERIFY(log.events[1].index == 0 && log.events[1].shown);
        QVERIFY(!form->isVisible());
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        ProcessDeferredDeletes();
        QVERIFY(form.isNull());
        QCOMPARE(ErrorTraceFrames(), 0);
    }

    void closeDuringTheRead() {
        SetHistory({0x0041});
        bool refusedAtFirst = false;
        // The timer is tied to the main window because the form does not exist yet. It fires while
        // Open() waits for the reply, when ErrorTracingWindow() already returns the new form.
        QTimer::singleShot(0, mainWindow.get(), [&] {
            Form4* form = ErrorTracingWindow();
            if (!form) return;
            CloseByUser(form);
            refusedAtFirst = form->isVisible() && form->ClosePending();
        });
        QPointer<Form4> form = Open();
        QVERIFY(refusedAtFirst);
        // The close request neither repeats the read nor adds another; the window goes once that
        // single read is over.
        QCOMPARE(Requests(*fixture), std::vector<Wire>{kReadHistory});
        QVERIFY(!form->isVisible());
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        ProcessDeferredDeletes();
        QVERIFY(form.isNull());
    }

    void closeAfterTheRead_data() {
        QTest::addColumn<bool>("passFirst");
        QTest::newRow("idle after a blink pass: closes at once") << true;
        QTest::newRow("before the first pass: closes with that pass") << false;
    }
    void closeAfterTheRead() {
        QFETCH(bool, passFirst);
        SetHistory({0x0041});
        QPointer<Form4> form = Open();
        if (passFirst) form->Timer1_Timer();
        CloseByUser(form);
        // Without a finished pass the close is only noted and the window stays visible; the tick
        // below then carries it out. After a pass the window is idle and closes at once.
        QCOMPARE(form->isVisible(), !passFirst);
        if (!passFirst) {
            form->Timer1_Timer();
            QVERIFY(!form->isVisible());
        }
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        ProcessDeferredDeletes();
        QVERIFY(form.isNull());
    }

    // A clear that fails for good inside a blink pass: the window must outlive the pass, which
    // closes it once its indicator is shown again.
    void linkFailureInsideABlinkPass() {
        SetHistory({0x0041});
        QPointer<Form4> form = Open();
        fixture->ClearLog();
        BlinkLog log(form);
        bool stillOpenAfterFailure = false;
        log.onEvent = [&](const BlinkEvent& e) {
            if (e.index == 0 && !e.shown)
                QTimer::singleShot(0, form, [&] {
                    // All five attempts of the Clear All click go unanswered, so the failure is
                    // complete before the click returns, while the interrupted pass is still
                    // waiting underneath.
                    fixture->QueueNoReplies(6);
                    QTest::mouseClick(form->Command1[1], Qt::LeftButton);
                    // Runs postponed deletions in the middle of the pass. If the failure had
                    // already scheduled the form for deletion, it would vanish here and the check
                    // on the next line would catch it.
                    ProcessDeferredDeletes();
                    stillOpenAfterFailure = !form.isNull() && form->isVisible();
                });
        };
        form->Timer1_Timer();
        QVERIFY(stillOpenAfterFailure);
        QCOMPARE(Requests(*fixture), std::vector<Wire>(5, kClearAll));
        QCOMPARE(CommunicationErrors(*fixture), 1);
        // Slot 0 went dark and came back; slot 6, though still red, was not reached because the
        // window closed first.
        QCOMPARE(int(log.events.size()), 2);
        QVERIFY(log.events[1].shown);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        ProcessDeferredDeletes();
        QVERIFY(form.isNull());
    }

    // A clear during a pass recolours the indicators the pass has yet to reach.
    void clearDuringABlinkPass() {
        SetHistory({0x0041});
        Form4* form = Open();
        BlinkLog log(form);
        // The click and its whole exchange, one write and one read, run inside the dark time of
        // slot 0. The pass must therefore look at the colour of slot 6 when it gets there, not at
        // a list made when it began.
        log.onEvent = [&](const BlinkEvent& e) {
            if (e.index == 0 && !e.shown)
                QTimer::singleShot(0, form,
                                   [&] { QTest::mouseClick(form->Command1[1], Qt::LeftButton); });
        };
        form->Timer1_Timer();
        QCOMPARE(int(log.events.size()), 2);  // following error no longer red: not blinked
        // Slot 0 is shown again even though it has turned green meanwhile; otherwise the cleared
        // indicator would stay hidden.
        QVERIFY(log.events[1].index == 0 && log.events[1].shown);
        QVERIFY(!IsRed(form, 0, 0) && !IsRed(form, 5, 0));
        QVERIFY(form->isVisible());
    }

    void menuShowsTheOpenWindowAgain() {
        Form4* form = Open();
        fixture->ClearLog();
        // A second trigger returns the same form, sends no new read and adds no second frame, so
        // the window keeps showing what it read the first time.
        QCOMPARE(Open(), form);
        QVERIFY(fixture->requests().empty());
        QCOMPARE(ErrorTraceFrames(), 1);
    }
};

QTEST_MAIN(ErrorTraceWindowTest)
#include "error_trace_window_test.moc"
