// The position loop window on the simulated drive: what it reads when it opens, the writes of the
// Enter key and the options, the test run on the wire with its checks, stops and timer captures,
// the refused close, and the plot's check boxes, readout and zoom.
#include "position_loop/position_loop_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "link/protocol.h"
#include "link/registers.h"
#include "platform/clock.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_parameters.h"
#include "position_loop/pulser_entries.h"
#include "scope/trace_state.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {
// Function 3 reads `count` registers from `reg`; function 6 below writes one value. The third
// field therefore means a count in one and a value in the other.
Wire Read(int reg, int count = 1) { return {3, reg, count}; }
Wire Write(int reg, int value) { return {6, reg, value}; }

// The writes among the requests, reads of the trace status left out.
std::vector<Wire> Writes(const std::vector<Wire>& wire) {
    // Status polls depend on how long a trace takes, so a test that compares an exact sequence
    // filters them out here and checks the reads by count or position.
    std::vector<Wire> writes;
    for (const Wire& w : wire)
        if (w.function == 6) writes.push_back(w);
    return writes;
}

// Looks at the whole log since it was last cleared, so a request sent earlier also counts. Tests
// that use it as a trigger clear the log first when the same request may already be there.
bool Sent(TestDrive& fixture, const Wire& wanted) { return Count(fixture, wanted) > 0; }

int CommunicationErrors(TestDrive& fixture) {
    return fixture.CountMessages(kCommunicationErrorText);
}

// The colours carry no alpha, so a pixel is masked with 0xFFFFFF before it is compared.
constexpr unsigned kBlue = 0x0000FF;
constexpr unsigned kGreen = 0x00FF00;
constexpr unsigned kRed = 0xFF0000;

// The samples of `trace` shown at view level `level` that have no pixel of `colour` within one
// pixel of where they belong on the scale `top`, `height` of their group: none when the trace
// runs through every one of them.
QList<int> SamplesOffTheTrace(const QImage& canvas, const PositionPlotView& view, int level,
                              const std::vector<float>& trace, float top, float height,
                              QRgb colour) {
    const int left = view.ViewLeft[size_t(level)], width = view.ViewWidth[size_t(level)];
    QList<int> off;
    // The view covers `width` intervals and therefore one more sample than that, and it may reach
    // past the end of the trace, so the loop is also bounded by the last sample there is.
    for (int i = left; i <= std::min(left + width, int(trace.size()) - 1); ++i) {
        // The height is negative because values grow upwards. With top 1320 and height -2640, a
        // value of 660 gives -660 / -2640, a quarter of the way down the canvas.
        const QPoint at = QPointF((i - left) * double(canvas.width()) / width,
                                  (trace[size_t(i)] - top) * double(canvas.height()) / height)
                              .toPoint();
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx)
                found = canvas.rect().contains(at + QPoint(dx, dy)) &&
                        (canvas.pixel(at + QPoint(dx, dy)) & 0xFFFFFF) == colour;
        if (!found) off << i;
    }
    return off;
}

// The box is cleared by code, but the text arrives as key events, so it passes through the
// window's key filter. Without Return the text stays in the box and is not written.
void TypeInto(QLineEdit* box, const QString& text) {
    box->clear();
    QTest::keyClicks(box, text);
}

void Enter(QLineEdit* box, const QString& text) {
    TypeInto(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The order is part of the expectation: eight parameters, the signal settings, and last the write
// that stops the pulser. A read that fails ends the sequence, so that write then does not go out.
const std::vector<Wire> kLoadRequests = {
    Read(Reg::PositionKp),          Read(Reg::PositionKi),        Read(Reg::PositionKd),
    Read(Reg::MotorPolePairs),      Read(Reg::GearNumerator),     Read(Reg::GearDenominator),
    Read(Reg::FollowingErrorLimit), Read(Reg::EncoderResolution), Read(Reg::SignalSettings),
    Write(Reg::PulserCommand, 0),
};

// What a Start with the pulser entries at their start values and unchanged parameters sends
// before its capture.
const std::vector<Wire> kStartWrites = {
    Write(Reg::PulserVelocity, 3333),  Write(Reg::PulserAcceleration, 10),
    Write(Reg::PulserDistanceHigh, 0), Write(Reg::PulserDistanceLow, 40000),
    Write(Reg::PulserDwell, 100),      Write(Reg::PulserRepeat, 1),
    Write(Reg::TraceTime, 12),         Write(Reg::TraceChannelSelect, 145),
    Write(Reg::TraceBlock, 200),       Write(Reg::PulserCommand, 2),
};
}  // namespace

// Drives the real window against a simulated drive that logs the requests and messages. A test
// usually opens the window, clears the log, acts, and compares the requests and the window's
// state. A click on Start returns after the capture, so whatever must happen in the middle is
// registered with DoWhen beforehand: its action runs once its condition holds, while the click is
// still waiting. Time is moved by a virtual clock where a test needs a cycle to pass.
class PositionLoopWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // The simulated drive has to exist before the main window, which connects to it.
    void init() {
        fixture = std::make_unique<TestDrive>();
        mainWindow.reset(ConnectedMainWindow(*fixture));
    }
    // A test may end with a run held, which leaves the link marked busy, and closing is refused in
    // that state. The link is therefore marked idle and the window deleted directly. The main
    // window and pending deletes go next and the drive last, in reverse order of creation.
    void cleanup() {
        if (Form3* form = PositionLoopWindow()) {
            ProgramLink().LinkIdle = kTrue;
            delete form;
        }
        mainWindow.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }

    void loadReadsTheDriveInOrder() {
        // The registers must be set before Open(), because the window reads them while it opens.
        DriveState& drive = fixture->drive().State();
        drive.regs[Reg::PositionKp] = 65535;
        drive.regs[Reg::PositionKi] = 12;
        drive.regs[Reg::GearNumerator] = 3;
        drive.regs[Reg::EncoderResolution] = 2500;
        drive.regs[Reg::SignalSettings] = 6;
        // The pulser entries come from the program's settings and not from the drive, so this
        // value shows up in box 9 without a read.
        PositionSettings().PulserEntryVelocity = 1500;
        Form3* form = Open();

        QCOMPARE(Describe(Requests(*fixture)), Describe(kLoadRequests));
        QCOMPARE(form->windowTitle(), QString("Position Loop Tuning"));
        QCOMPARE(form->Text1[0]->text(), QString("65535"));
        QCOMPARE(form->Text1[1]->text(), QString("12"));
        // Not set above: 400 is what the simulated drive holds for Kd by itself.
        QCOMPARE(form->Text1[2]->text(), QString("400"));
        QCOMPARE(form->Text1[5]->text(), QString("3"));
        QCOMPARE(form->Text1[8]->text(), QString("2500"));
        QCOMPARE(TraceSettings().EncoderResolution, 2500.0f);
        QCOMPARE(PositionSettings().PositionKp, 65535.0f);
        QVERIFY(form->Option1[1]->isChecked());  // "Falling"
        QVERIFY(form->Option1[2]->isChecked());  // "Pulse and Direction"
        QVERIFY(form->Option1[5]->isChecked());  // "Positive"
        QStringList pulser;
        for (int i = 9; i <= 13; ++i) pulser << form->Text1[size_t(i)]->text();
        QCOMPARE(pulser, QStringList({"1500", "100", "40000", "50", "1"}));
        QCOMPARE(form->Combo1->currentText(), QString("1.2s"));
        QCOMPARE(form->SSTab1Tabs->currentIndex(), 0);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(Shared().ToolWindowOpen, kTrue);
        // Opening the window does not turn the plot on; it stays off until Start or Stop is
        // pressed.
        QCOMPARE(form->PlotActive, kFalse);
    }

    void layoutAsDesigned() {
        Form3* form = Open();
        QStringList tabs;
        for (int i = 0; i < form->SSTab1Tabs->count(); ++i) tabs << form->SSTab1Tabs->tabText(i);
        QCOMPARE(tabs,
                 QStringList({"Parameter", "Internal Pulser", "Scope Setting", "Singal Setting"}));
        QStringList panels;
        // The panels alternate between value and unit, with the values at the even indexes, where
        // the readout later writes.
        for (int i = 1; i <= 9; ++i) panels << form->StatusBar1[size_t(i)]->text();
        QCOMPARE(panels,
                 QStringList({"", "Cur:", "mA", "Vel:", "r/min", "Pos:", "p", "Time:", "ms"}));
        QCOMPARE(form->Combo1->count(), 15);
        QCOMPARE(form->Combo1->itemText(0), QString("100ms"));
        // The choice's data is not its index: the fifteenth item carries 30. The start choice,
        // 1.2s, is sent to the drive as 12.
        QCOMPARE(form->Combo1->itemData(14).toInt(), 30);
        for (int i : {1, 4, 6}) QVERIFY(form->Check1[size_t(i)]->isChecked());
        for (int i : {7, 8}) {
            QVERIFY(!form->Check1[size_t(i)]->isChecked());
            QVERIFY(!form->Check1[size_t(i)]->isEnabled());
        }
        QVERIFY(!form->Option1[3]->isEnabled());  // "CW/CCW" cannot be chosen
        for (QPushButton* button : form->Command1) QCOMPARE(button->text(), QString("Start"));
        QCOMPARE(form->Text1[7]->accessibleName(), QString("Following Error Limit:"));
        QCOMPARE(form->Frame1->title(), QString("Pulse Active Edge"));
        // The timer that repeats the capture stays off until a run has delivered its first trace.
        QVERIFY(!form->DataSource->isActive());
        // Only the shown tab's controls are visible.
        QVERIFY(form->Text1[0]->isVisible());
        QVERIFY(!form->Text1[9]->isVisible());
        form->SSTab1Tabs->setCurrentIndex(1);
        QVERIFY(form->Text1[9]->isVisible());
        QVERIFY(!form->Text1[0]->isVisible());
    }

    void aFailedReadEndsTheLoad() {
        // The three empty faults let the reads of Kp, Ki and Kd through. The twelve lost replies
        // then use up the attempts of the fourth read, the pole pairs, so one failure is reported
        // and the load stops there.
        for (int i = 0; i < 3; ++i) fixture->drive().QueueFault(SimFault::None);
        fixture->QueueNoReplies(12);
        Form3* form = Open();
        QCOMPARE(CommunicationErrors(*fixture), 1);
        QCOMPARE(form->Text1[2]->text(), QString("400"));
        QCOMPARE(form->Text1[4]->text(), QString());
        QCOMPARE(form->Text1[9]->text(), QString());
        // The options keep their design settings; the pulser is not touched.
        QVERIFY(form->Option1[0]->isChecked());
        QVERIFY(form->Option1[5]->isChecked());
        QVERIFY(form->Option1[3]->isChecked());
        QVERIFY(!Sent(*fixture, Write(Reg::PulserCommand, 0)));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
    }

    void startAndOptionsDuringTheLoadWaitForIt() {
        fixture->drive().State().regs[Reg::SignalSettings] = 6;
        bool pressed = false;
        // The Kd read is the third of nine, so the press comes while the load still has parameters
        // to read. The window pointer is checked too, as the action uses it.
        DoWhen([&] { return Sent(*fixture, Read(Reg::PositionKd)) && PositionLoopWindow(); },
               [&] {
                   Form3* form = PositionLoopWindow();
                   form->Option1[0]->setChecked(true);  // "Rising"
                   // The handler is called directly, so the test does not depend on the window
                   // being active.
                   form->Option1_GotFocus(0);
                   form->Command1[1]->click();
                   pressed = true;
               });
        Form3* form = Open();
        QVERIFY(pressed);
        // The start is held back until the load is over and may still be pending when Open()
        // returns, so the test keeps handling events until the timer runs.
        QTRY_VERIFY(form->DataSource->isActive());
        const auto wire = Requests(*fixture);
        // The load ran to its end first; the option went out with the drive's other bits; the
        // run found every box as the drive holds it.
        std::vector<Wire> expected = {Write(Reg::PulserCommand, 0), Write(Reg::SignalSettings, 4)};
        expected.insert(expected.end(), kStartWrites.begin(), kStartWrites.end());
        const std::vector<Wire> loaded(wire.begin(), wire.begin() + 9);
        // The last load request is a write and is left out here; it comes back as the first entry
        // of the expected writes. The option then sends 4, which is the drive's 6 without the
        // Falling bit.
        QCOMPARE(Describe(loaded), Describe({kLoadRequests.begin(), kLoadRequests.end() - 1}));
        QCOMPARE(Describe(Writes(wire)), Describe(expected));
        QVERIFY(form->Option1[0]->isChecked());
        QCOMPARE(form->Text1[1]->text(), QString("10"));
    }

    void enterClampsAndWrites_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("sent");
        QTest::newRow("Kp 0") << 0 << "0"
                              << "1" << int(Reg::PositionKp) << 1;
        QTest::newRow("Ki 0") << 1 << "0"
                              << "0" << int(Reg::PositionKi) << 0;
        // The box keeps 12.5, while the register takes a whole number: 12.5 rounds to the even 12.
        QTest::newRow("Kd fraction") << 2 << "12.5"
                                     << "12.5" << int(Reg::PositionKd) << 12;
        QTest::newRow("numerator 300") << 5 << "300"
                                       << "255" << int(Reg::GearNumerator) << 255;
        QTest::newRow("numerator 0") << 5 << "0"
                                     << "1" << int(Reg::GearNumerator) << 1;
        QTest::newRow("resolution 3") << 8 << "3"
                                      << "4" << int(Reg::EncoderResolution) << 4;
        QTest::newRow("resolution 100000") << 8 << "100000"
                                           << "65535" << int(Reg::EncoderResolution) << 65535;
        // An empty box counts as 0, which is allowed for the error limit.
        QTest::newRow("empty error limit") << 7 << ""
                                           << "0" << int(Reg::FollowingErrorLimit) << 0;
        QTest::newRow("pole pairs") << 4 << "8"
                                    << "8" << int(Reg::MotorPolePairs) << 8;
    }
    void enterClampsAndWrites() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, reg);
        QFETCH(int, sent);
        Form3* form = Open();
        fixture->ClearLog();
        Enter(form->Text1[size_t(box)], typed);
        QCOMPARE(form->Text1[size_t(box)]->text(), shown);
        // One request is expected: Enter writes its own register without reading it back or
        // sending the other boxes.
        QCOMPARE(Describe(Requests(*fixture)), Describe({Write(reg, sent)}));
        QCOMPARE(fixture->drive().State().regs[size_t(reg)], uint16_t(sent));
        QCOMPARE(StatusText(), QString(kStatusReady));  // not changed by the Enter key
    }

    void enterInAPulserBoxOnlyKeepsTheEntry() {
        Form3* form = Open();
        form->SSTab1Tabs->setCurrentIndex(1);
        fixture->ClearLog();
        Enter(form->Text1[10], "250.5");
        QCOMPARE(PositionSettings().PulserEntryAcceleration, 250.5f);
        QCOMPARE(form->Text1[10]->text(), QString("250.5"));
        // The pulser registers are written when a run starts, so Enter has nothing to send here.
        QVERIFY(fixture->requests().empty());
        // The entry outlives the window.
        form->close();
        // A closed window is deleted later, from the event loop. Without this step Open() could
        // meet the old window instead of building one that reads the kept entry.
        ProcessDeferredDeletes();
        form = Open();
        QCOMPARE(form->Text1[10]->text(), QString("250.5"));
    }

    void keyFilterLetsOnlyNumbersIn() {
        Form3* form = Open();
        // The minus sign, the letters and the space are dropped and the digits and the point stay.
        // Backspace is no character to filter and must still work.
        TypeInto(form->Text1[0], "-a1x.5 ");
        QCOMPARE(form->Text1[0]->text(), QString("1.5"));
        QTest::keyClick(form->Text1[0], Qt::Key_Backspace);
        QCOMPARE(form->Text1[0]->text(), QString("1."));
    }

    void optionsWriteOnFocus() {
        fixture->drive().State().regs[Reg::SignalSettings] = 6;
        Form3* form = Open();
        form->SSTab1Tabs->setCurrentIndex(3);
        // Focus events reach a widget in an active window, and the option's write hangs on the
        // focus, so the test waits for activation before it clears the log.
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow.get()));
        fixture->ClearLog();
        // Receiving the focus is enough to write, even if the button was selected before: the
        // value goes out again as 6.
        form->Option1[1]->setFocus(Qt::MouseFocusReason);  // "Falling", already selected
        QCOMPARE(Describe(Requests(*fixture)), Describe({Write(Reg::SignalSettings, 6)}));
        // The focus sends the write with the Falling bit cleared, 6 becoming 4. The click that
        // follows selects the button and must not send a second one.
        form->Option1[0]->setFocus(Qt::MouseFocusReason);  // "Rising", clicked
        form->Option1[0]->click();
        QVERIFY(form->Option1[0]->isChecked());
        QCOMPARE(Describe(Requests(*fixture)),
                 Describe({Write(Reg::SignalSettings, 6), Write(Reg::SignalSettings, 4)}));
        QCOMPARE(fixture->drive().State().regs[Reg::SignalSettings], uint16_t(4));
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
    }

    // Tab and Shift+Tab are no typed characters: they move the focus through the page shown in
    // screen order, then to the tab row. An option group is one stop, at its selected button;
    // arriving there writes the settings again, unchanged.
    void tabMovesTheFocus_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("settings");  // register 255 as the drive reports it
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("cycle");  // focus after each press, from the first

        // Backward: the same stops the other way round.
        const auto backward = [](QStringList cycle) {
            // The first stop is where the focus starts, so it keeps its place and the others are
            // reversed.
            std::reverse(cycle.begin() + 1, cycle.end());
            return cycle;
        };
        const int tab = Qt::Key_Tab, none = Qt::NoModifier, shift = Qt::ShiftModifier;
        const QStringList parameter = {"SSTab1Tabs", "Text1_0", "Text1_5", "Text1_8", "Text1_1",
                                       "Text1_6",    "Text1_4", "Text1_2", "Text1_7", "Command1_1"};
        const QStringList pulser = {"SSTab1Tabs", "Text1_9",  "Text1_10",  "Text1_11",
                                    "Text1_12",   "Text1_13", "Command1_0"};
        const QStringList scope = {"SSTab1Tabs", "Check1_1", "Check1_6",
                                   "Check1_4",   "Combo1",   "Command1_2"};
        // 6: "Positive", "Falling", "Pulse and Direction".
        const QStringList signal = {"SSTab1Tabs", "Option1_5", "Option1_1", "Option1_2"};
        // 1: "Negative", "Rising" and "CW/CCW", which cannot be chosen: that group has no stop.
        const QStringList signalCwCcw = {"SSTab1Tabs", "Option1_4", "Option1_0"};

        QTest::newRow("Parameter, Tab") << 0 << 6 << tab << none << parameter;
        QTest::newRow("Parameter, Shift+Tab") << 0 << 6 << tab << shift << backward(parameter);
        QTest::newRow("Internal Pulser, Tab") << 1 << 6 << tab << none << pulser;
        QTest::newRow("Internal Pulser, Backtab")
            << 1 << 6 << int(Qt::Key_Backtab) << shift << backward(pulser);
        QTest::newRow("Scope Setting, Tab") << 2 << 6 << tab << none << scope;
        QTest::newRow("Singal Setting, Tab") << 3 << 6 << tab << none << signal;
        QTest::newRow("Singal Setting, Shift+Tab") << 3 << 6 << tab << shift << backward(signal);
        // With CW/CCW selected, the command type group's checked button is disabled. The cycle is
        // then one stop shorter than with settings 6.
        QTest::newRow("Singal Setting with CW/CCW, Tab") << 3 << 1 << tab << none << signalCwCcw;
    }

    void tabMovesTheFocus() {
        QFETCH(int, page);
        QFETCH(int, settings);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, cycle);
        fixture->drive().State().regs[Reg::SignalSettings] = uint16_t(settings);
        Form3* form = Open();
        form->SSTab1Tabs->setCurrentIndex(page);
        mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow.get()));
        form->SSTab1Tabs->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget()->objectName(), cycle[0]);
        // Only an option's write may change this text; a flash would end on "Ready".
        const QString untouched = "status before the key";
        // There are as many presses as stops, so the last one has to wrap round to the tab row;
        // the modulo below turns the final index into 0.
        for (int press = 1; press <= cycle.size(); ++press) {
            fixture->ClearLog();
            SetStatusText(untouched);
            // The key goes to the native window rather than to a chosen widget, so Qt finds the
            // receiver itself from the current focus, as it does for a real key press.
            QTest::keyClick(mainWindow->windowHandle(), Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
            const QString arrived = cycle[press % cycle.size()];
            QCOMPARE(QApplication::focusWidget()->objectName(), arrived);
            // Arriving at an option writes the settings and ends on the ready text. Arriving
            // anywhere else must send nothing and leave the marker text alone.
            const bool option = arrived.startsWith("Option1_");
            QCOMPARE(Describe(Requests(*fixture)),
                     option ? Describe({Write(Reg::SignalSettings, settings)}) : QString());
            QCOMPARE(StatusText(), option ? QString(kStatusReady) : untouched);
        }
        QCOMPARE(form->SSTab1Tabs->currentIndex(), page);
        QCOMPARE(PositionSettings().SignalSettings, float(settings));
        QVERIFY(fixture->messages().empty());
    }

    void startRunsTheTestMotionAndPlots() {
        Form3* form = Open();
        fixture->ClearLog();
        form->Command1[0]->click();

        const auto wire = Requests(*fixture);
        // The start entries give 3333 from 1000 x 4000 / 1200, 10 for the acceleration, 0 and
        // 40000 as the distance halves, and 100 for the doubled interval. The channel selection
        // 145 is 1 + 16 + 128, the bits 0, 4 and 7 under which the traces are stored. The pulser
        // command 2 comes last, once motion and trace are set up.
        QCOMPARE(Describe(Writes(wire)), Describe(kStartWrites));
        // The capture closes the sequence with one read of three channels of 200 samples.
        QCOMPARE(wire.back(), Read(Reg::TraceBlock, 600));
        QVERIFY(Count(wire, Read(Reg::TraceStatus)) >= 1);
        for (QPushButton* button : form->Command1) QCOMPARE(button->text(), QString("Stop"));
        QVERIFY(!form->Combo1->isEnabled());
        // The pulser entries are locked while a run goes on, but the loop parameters stay open, as
        // tuning them during the motion is what the window is for.
        QVERIFY(!form->Text1[9]->isEnabled());
        QVERIFY(form->Text1[0]->isEnabled());
        QVERIFY(form->DataSource->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(form->PlotActive, kTrue);
        // The kept value is the unrounded 3333.33, although the drive received 3333.
        QCOMPARE(PositionSettings().PulserVelocity,
                 1000.0f * 4000.0f / 1200.0f);  // kept for the cycle estimate
        // The drive's test motion shows in every channel.
        QCOMPARE(form->Trace.ChannelTraces[4].size(), size_t(200));
        // The entry is 1000 r/min, so a peak above 900 shows that the motion was recorded and
        // converted to the right unit.
        QVERIFY(*std::max_element(form->Trace.ChannelTraces[4].begin(),
                                  form->Trace.ChannelTraces[4].end()) > 900);
        QVERIFY(form->Trace.FullSpan[SpanPosition][SpanError] > 0);
        QVERIFY(form->Trace.FullSpan[SpanCurrent][SpanMeasured] > 0);
        const QImage canvas = form->Picture1->Canvas();
        QVERIFY(PixelsOf(canvas, kBlue) > 50);
        QVERIFY(PixelsOf(canvas, kGreen) > 50);
        QVERIFY(PixelsOf(canvas, kRed) > 50);
        // Each channel, drawn alone, runs through every sample on its own group's scale.
        const PositionPlotView& view = form->View;
        // Pairs a channel's display flag with its buffer index, scale and colour, so one loop can
        // draw and check them in turn. The flag points into the window's own trace state.
        struct Shown {
            int16_t* flag;
            int channel;
            float top, height;
            QRgb colour;
        };
        const Shown channels[] = {
            {&form->Trace.TraceFollowingError, 0, view.PositionTop[0], view.PositionHeight[0],
             kBlue},
            {&form->Trace.TraceMeasuredVelocity, 4, view.VelocityTop[0], view.VelocityHeight[0],
             kGreen},
            {&form->Trace.TraceMeasuredCurrent, 7, view.CurrentTop[0], view.CurrentHeight[0], kRed},
        };
        for (const Shown& alone : channels) {
            // Comparing addresses picks out the current entry. The channels are drawn one at a
            // time because a later curve could cover pixels of an earlier one.
            for (const Shown& other : channels) *other.flag = &other == &alone ? kTrue : kFalse;
            form->RedrawPositionPlot();
            QCOMPARE(SamplesOffTheTrace(form->Picture1->Canvas(), view, 0,
                                        form->Trace.ChannelTraces[size_t(alone.channel)], alone.top,
                                        alone.height, alone.colour),
                     QList<int>());
        }
    }

    void startSyncsOnlyChangedParameters() {
        Form3* form = Open();
        // The first press starts a run and the second stops it, which leaves the window with
        // parameters that match the drive. What is typed afterwards is the whole difference.
        form->Command1[1]->click();
        form->Command1[1]->click();  // Stop
        QCOMPARE(form->Command1[2]->text(), QString("Start"));
        TypeInto(form->Text1[0], "500");  // Kp, without Enter
        TypeInto(form->Text1[1], "20");   // Ki is written as typed
        TypeInto(form->Text1[5], "300");  // clamped as Enter would
        fixture->ClearLog();
        form->Command1[2]->click();
        const auto writes = Writes(Requests(*fixture));
        // The changed parameters go out in the order of the parameter rows and ahead of the pulser
        // settings, so the motion runs with the new values.
        std::vector<Wire> expected = {Write(Reg::PositionKp, 500), Write(Reg::PositionKi, 20),
                                      Write(Reg::GearNumerator, 255)};
        expected.insert(expected.end(), kStartWrites.begin(), kStartWrites.end());
        QCOMPARE(Describe(writes), Describe(expected));
        QCOMPARE(form->Text1[5]->text(), QString("255"));
        QCOMPARE(PositionSettings().CamNumerator, 255.0f);

        // Nothing changed since: the next Start writes no parameter again.
        form->Command1[2]->click();
        fixture->ClearLog();
        // The press before the log was cleared stopped the run, so this one is a new Start.
        form->Command1[2]->click();
        QCOMPARE(Describe(Writes(Requests(*fixture))), Describe(kStartWrites));
    }

    void rejectedPulserValuesHoldTheRun_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reset");
        QTest::addColumn<int>("writtenBefore");  // writes of the pulser settings that went out
        QTest::newRow("velocity 0") << 9 << "0"
                                    << "Please enter a valid value for maximum speed"
                                    << "1" << 0;
        // 10 at resolution 4000 converts to exactly 1, which is not above the limit. The velocity
        // has been written by then, hence the count of 1.
        QTest::newRow("acceleration exactly 1") << 10 << "10"
                                                << "Please enter a valid acceleration value"
                                                << "10" << 1;
        QTest::newRow("distance too far") << 11 << "2147483647"
                                          << "Please enter a valid distance value"
                                          << "40000" << 2;
        // The distance is checked before either half is written, so two writes have gone out. An
        // interval comes after both halves and counts four.
        QTest::newRow("distance 0") << 11 << "0"
                                    << "Please enter a valid distance value"
                                    << "40000" << 2;
        // The interval is doubled to 40000 before the check, which is above the limit of 32767.
        QTest::newRow("interval too long") << 12 << "20000"
                                           << "Please enter a valid interval value value"
                                           << "50" << 4;
        QTest::newRow("repeat 40000") << 13 << "40000"
                                      << "WRONG_REPEAT_TIME_VALUE_MESSAGE"
                                      << "5" << 5;
    }
    void rejectedPulserValuesHoldTheRun() {
        QFETCH(int, box);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(QString, reset);
        QFETCH(int, writtenBefore);
        Form3* form = Open();
        // Setting the text by code skips the key filter and the Enter handling, so the value is
        // met by the check at Start.
        form->Text1[size_t(box)]->setText(entry);
        fixture->ClearLog();
        form->Command1[0]->click();

        QCOMPARE(fixture->messages().size(), size_t(1));
        QCOMPARE(fixture->messages()[0].text, message);
        QCOMPARE(fixture->messages()[0].title, QString("Vantorix Servolyn"));
        QCOMPARE(fixture->messages()[0].icon, MessageIcon::None);
        QCOMPARE(form->Text1[size_t(box)]->text(), reset);
        // Each setting is checked and written before the next is looked at, so the expected
        // traffic is the beginning of the normal start sequence.
        const std::vector<Wire> expected(kStartWrites.begin(),
                                         kStartWrites.begin() + writtenBefore);
        QCOMPARE(Describe(Requests(*fixture)), Describe(expected));
        // Held: the run is neither going nor over.
        QCOMPARE(form->Command1[0]->text(), QString("Stop"));
        QVERIFY(!form->Text1[9]->isEnabled());
        // The link stays marked busy in the held state, which is also why the window refuses to
        // close below.
        QCOMPARE(ProgramLink().LinkIdle, kFalse);
        QCOMPARE(StatusText(), QString(kStatusCommunicating));
        QVERIFY(!form->close());

        fixture->ClearLog();
        // The same button now acts as Stop: it sends the stop command, unlocks the entries and
        // marks the link idle again.
        form->Command1[0]->click();
        QCOMPARE(Describe(Requests(*fixture)), Describe({Write(Reg::PulserCommand, 0)}));
        QCOMPARE(form->Command1[0]->text(), QString("Start"));
        QVERIFY(form->Text1[9]->isEnabled());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
    }

    void stopDuringTheTraceWait() {
        Form3* form = Open();
        fixture->ClearLog();
        // Registered before the click, because the click does not return until the run has ended.
        // The first status read shows that the drive is running and the window is waiting for the
        // trace.
        DoWhen([&] { return Sent(*fixture, Read(Reg::TraceStatus)); },
               [&] { form->Command1[1]->click(); });
        form->Command1[0]->click();

        const auto wire = Requests(*fixture);
        QCOMPARE(Count(wire, Write(Reg::PulserCommand, 0)), 2);  // by Stop and by the stop check
        // The stopped run must leave the wait without fetching a trace.
        QCOMPARE(Count(wire, Read(Reg::TraceBlock, 600)), 0);
        QCOMPARE(wire.back(), Write(Reg::PulserCommand, 0));
        for (QPushButton* button : form->Command1) QCOMPARE(button->text(), QString("Start"));
        QVERIFY(!form->DataSource->isActive());
        QVERIFY(form->Combo1->isEnabled());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QVERIFY(!fixture->drive().State().motion.PulserRunning());
    }

    void aStartPressedWhileAStoppedRunWindsDownFollowsIt() {
        Form3* form = Open();
        fixture->ClearLog();
        DoWhen([&] { return Sent(*fixture, Read(Reg::TraceStatus)); },
               [&] {
                   form->Command1[1]->click();  // Stop, and Start as soon as it reads "Start"
                   // Nested on purpose: the second trigger is set after Stop was pressed, and it
                   // fires as soon as the caption changes, while the first run is still on its way
                   // out of the wait.
                   DoWhen([&] { return form->Command1[1]->text() == "Start"; },
                          [&] { form->Command1[1]->click(); });
               });
        form->Command1[0]->click();
        // The second run starts once the first has ended; it runs to its capture.
        QTRY_COMPARE(form->Command1[0]->text(), QString("Stop"));
        QTRY_VERIFY(form->DataSource->isActive());
        const auto wire = Requests(*fixture);
        // Two run commands but a single block read: the first run was stopped before its capture
        // and the second one reached it.
        QCOMPARE(Count(wire, Write(Reg::PulserCommand, 2)), 2);
        QCOMPARE(Count(wire, Read(Reg::TraceBlock, 600)), 1);
        QVERIFY(fixture->drive().State().motion.PulserRunning());
    }

    // Only the load holds a choice back until it ends: an option or a parameter's Enter handled
    // while Start waits for its trace goes out inside that wait, before the block is read.
    void choicesDuringAStartWaitGoOutInsideIt_data() {
        QTest::addColumn<int>("box");  // the box that gets "300" and Enter, or -1 for the option
        QTest::addColumn<int>("written");  // the register written, and what it receives
        QTest::addColumn<int>("value");
        QTest::newRow("option Rising") << -1 << int(Reg::SignalSettings) << 4;
        QTest::newRow("Enter in Kd") << 2 << int(Reg::PositionKd) << 300;
        // 300 typed into the numerator is clamped to 255 as usual, so the wait does not bypass the
        // limits.
        QTest::newRow("Enter in CAM Numerator") << 5 << int(Reg::GearNumerator) << 255;
    }

    void choicesDuringAStartWaitGoOutInsideIt() {
        QFETCH(int, box);
        QFETCH(int, written);
        QFETCH(int, value);
        fixture->drive().State().regs[Reg::SignalSettings] = 6;
        Form3* form = Open();
        fixture->ClearLog();
        DoWhen([&] { return Sent(*fixture, Read(Reg::TraceStatus)); },
               [&] {
                   if (box < 0) {
                       form->Option1[0]->setChecked(true);  // "Rising"
                       // The drive holds 6, so Rising sends 4. The handler is called directly, as
                       // the test does not give the button the focus.
                       form->Option1_GotFocus(0);
                   } else {
                       Enter(form->Text1[size_t(box)], "300");
                   }
               });
        form->Command1[0]->click();

        const auto wire = Requests(*fixture);
        // Gives the position of the first match, or the length of the log if there is none.
        const auto at = [&](const Wire& wanted) {
            return std::find(wire.begin(), wire.end(), wanted) - wire.begin();
        };
        QCOMPARE(Count(wire, Write(written, value)), 1);
        QVERIFY(at(Write(written, value)) < at(Read(Reg::TraceBlock, 600)));
        // A missing block read would sit at the length of the log and satisfy the comparison
        // above, so its presence is checked separately.
        QVERIFY(at(Read(Reg::TraceBlock, 600)) < std::ptrdiff_t(wire.size()));
        QVERIFY(form->DataSource->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
    }

    void seventeenNotReadyPollsGiveUp() {
        Form3* form = Open();
        fixture->ClearLog();
        // The drive keeps re-arming: its trace never completes.
        QTimer rearm;
        rearm.setInterval(0);
        connect(&rearm, &QTimer::timeout, [&] {
            // The recorder is armed again on each pass of the event loop, but not before the run
            // command is in the log, so the normal setup is undisturbed. The time is given in
            // steps of 500 microseconds.
            if (Sent(*fixture, Write(Reg::PulserCommand, 2)))
                fixture->drive().State().recorder.Arm(200, NowMicroseconds() / 500, 30);
        });
        rearm.start();
        const int64_t started = NowMs();
        form->Command1[0]->click();
        rearm.stop();

        const auto wire = Requests(*fixture);
        QCOMPARE(Count(wire, Read(Reg::TraceStatus)), 17);
        QCOMPARE(Count(wire, Read(Reg::TraceBlock, 600)), 0);
        // The trace lasts 1.2 s and each of the seventeen polls has to be given at least that
        // long, 20.4 s together on the program's clock.
        QVERIFY(NowMs() - started >= 17 * 1200);
        QCOMPARE(CommunicationErrors(*fixture), 1);
        // Giving up on the trace does not stop the motion: the button still reads Stop and the
        // link is idle, but the capture timer is not started.
        QCOMPARE(form->Command1[0]->text(), QString("Stop"));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QVERIFY(!form->DataSource->isActive());
    }

    void timerCapturesOncePerCycle() {
        Form3* form = Open();
        form->Command1[0]->click();
        // A cycle estimate of 1315 ms: the gate stays shut for 2630 ms after the last trace.
        form->LastCaptureTime = NowMs();
        fixture->ClearLog();
        // The clock takes microseconds: this is 2000 ms, short of twice the estimate of 1315 ms.
        // The next step brings it to 3000 ms, past the 2630.
        AdvanceVirtualClock(2000 * 1000);
        // The handler is called directly, so the result does not depend on when the timer would
        // fire.
        form->DataSource_Timer();
        QCOMPARE(form->CycleEstimate, 1315);
        QVERIFY(fixture->requests().empty());

        AdvanceVirtualClock(1000 * 1000);
        form->DataSource_Timer();
        const auto wire = Requests(*fixture);
        // A repeated capture arms the trace and reads it while the motion goes on, so there is no
        // run command among the requests.
        QCOMPARE(wire.front(), Write(Reg::TraceBlock, 200));
        QCOMPARE(wire.back(), Read(Reg::TraceBlock, 600));
        QCOMPARE(Count(wire, Write(Reg::PulserCommand, 2)), 0);
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
        // The gate now counts from the trace just found complete.
        QVERIFY(NowMs() - form->LastCaptureTime < 1000);
        fixture->ClearLog();
        // Right after a capture the gate is shut again and the tick must not touch the wire.
        form->DataSource_Timer();
        QVERIFY(fixture->requests().empty());
    }

    void aTickNeverNestsInStartOrAnExchange() {
        Form3* form = Open();
        // A time far in the past opens the gate, so what holds the tick back in this test is the
        // running Start and not the cycle time.
        form->LastCaptureTime = -1000000;
        std::vector<Wire> during;
        DoWhen([&] { return Sent(*fixture, Read(Reg::TraceStatus)); },
               [&] {
                   // The log's length is noted so that the requests made by the tick alone can be
                   // cut out, although Start's own are in the same log.
                   const size_t before = fixture->requests().size();
                   form->DataSource_Timer();
                   during = Requests(*fixture, before);
               });
        form->Command1[0]->click();
        QVERIFY(during.empty());
        QCOMPARE(Count(Requests(*fixture), Read(Reg::TraceBlock, 600)), 1);
    }

    void aFailedTickLeavesTheTimerOn() {
        Form3* form = Open();
        form->Command1[0]->click();
        // Ten seconds, well past the gate of 2630 ms, so the tick does try to capture.
        AdvanceVirtualClock(10'000'000);
        // Twelve lost replies use up the attempts of one request, so the first request of the tick
        // fails and one message follows.
        fixture->QueueNoReplies(12);
        form->DataSource_Timer();
        QCOMPARE(CommunicationErrors(*fixture), 1);
        QVERIFY(form->DataSource->isActive());
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        fixture->ClearLog();
        // The clock is not moved again: a failed capture leaves the gate open and the next tick
        // may try at once.
        form->DataSource_Timer();
        QCOMPARE(Requests(*fixture).back(), Read(Reg::TraceBlock, 600));
    }

    // Unlike the scope's, a run's block read does not draw on what the status polls left of their
    // twelve failures: it has twelve attempts of its own.
    void aTicksBlockReadHasAttemptsOfItsOwn_data() {
        QTest::addColumn<int>("pollFailures");
        QTest::addColumn<int>("blockFailures");
        QTest::addColumn<bool>("captured");
        QTest::newRow("eleven failed polls, then eleven failed block reads") << 11 << 11 << true;
        QTest::newRow("twelve failed block reads end the tick") << 0 << 12 << false;
    }
    void aTicksBlockReadHasAttemptsOfItsOwn() {
        QFETCH(int, pollFailures);
        QFETCH(int, blockFailures);
        QFETCH(bool, captured);
        Form3* form = Open();
        form->Command1[0]->click();
        AdvanceVirtualClock(10'000'000);
        fixture->ClearLog();
        // A tick starts with one write that arms the trace. It is let through so that the lost
        // replies fall on the status polls.
        fixture->drive().QueueFault(SimFault::None);  // the arming write
        fixture->QueueNoReplies(pollFailures);
        // Once a poll has read 1, the next requests are the block reads.
        DoWhen(
            [&] {
                // Each part is needed to hit the gap between poll and block read: no exchange
                // under way, the last request was a status read, and its reply was a single 1,
                // meaning the trace is complete.
                return !LinkInExchange(ProgramLink()) &&
                       Requests(*fixture).back() == Read(Reg::TraceStatus) &&
                       ProgramLink().ReplyValues.size() == 1 && ProgramLink().ReplyValues[0] == 1;
            },
            [&] { fixture->QueueNoReplies(blockFailures); });
        form->DataSource_Timer();
        const auto wire = Requests(*fixture);
        QCOMPARE(wire.front(), Write(Reg::TraceBlock, 200));
        QVERIFY(Count(wire, Read(Reg::TraceStatus)) > pollFailures);
        // Eleven failures leave a twelfth attempt that succeeds, so twelve reads are logged. With
        // twelve failures there are twelve as well, but the last one fails too and is reported.
        QCOMPARE(Count(wire, Read(Reg::TraceBlock, 600)), blockFailures + (captured ? 1 : 0));
        QCOMPARE(CommunicationErrors(*fixture), captured ? 0 : 1);
    }

    void closingIsRefusedWhileBusy() {
        Form3* form = Open();
        // Becomes null when the window is destroyed, which tells a refused close from a window
        // that is merely waiting for its deferred delete.
        QPointer<Form3> guard(form);
        // Starts as true, so the test also fails if the action never runs.
        bool closedDuringStart = true;
        DoWhen([&] { return Sent(*fixture, Read(Reg::TraceStatus)); },
               [&] { closedDuringStart = form->close(); });
        form->Command1[0]->click();
        QVERIFY(!closedDuringStart);
        // Runs pending deletes on purpose: the window must survive, so the refused close may not
        // have scheduled one.
        ProcessDeferredDeletes();
        QVERIFY(guard);

        // A Stop that is still inside its write also keeps the window.
        bool closedDuringStop = true;
        // The load has already logged a stop command. Without clearing the log the trigger would
        // fire before the Stop button is pressed.
        fixture->ClearLog();
        DoWhen([&] { return Sent(*fixture, Write(Reg::PulserCommand, 0)); },
               [&] { closedDuringStop = form->close(); });
        form->Command1[0]->click();
        QVERIFY(!closedDuringStop);

        // So does a parameter's write, though the link reads idle throughout.
        bool closedDuringEnter = true;
        DoWhen([&] { return Sent(*fixture, Write(Reg::PositionKd, 300)); },
               [&] {
                   QCOMPARE(ProgramLink().LinkIdle, kTrue);
                   // The window has to know about its own write here, as the link's idle mark does
                   // not show it.
                   closedDuringEnter = form->close();
               });
        Enter(form->Text1[2], "300");
        QVERIFY(!closedDuringEnter);

        QVERIFY(form->close());
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        ProcessDeferredDeletes();
        QVERIFY(!guard);
    }

    void checkBoxesChooseTheChannelsShown() {
        Form3* form = Open();
        form->Command1[0]->click();
        form->SSTab1Tabs->setCurrentIndex(2);
        // A zoom level is set so that the return to the full view after the click can be seen.
        form->View.ViewLevel = 3;
        form->Check1[1]->click();  // "Measured Current" off
        QCOMPARE(form->Trace.TraceMeasuredCurrent, kFalse);
        QCOMPARE(form->View.ViewLevel, int16_t(0));
        QCOMPARE(PixelsOf(form->Picture1->Canvas(), kRed), 0);
        QVERIFY(PixelsOf(form->Picture1->Canvas(), kGreen) > 50);

        // The next capture still reads every channel, then shows what the boxes say.
        form->Check1[6]->click();  // "Following Error" off
        // An emptied buffer that is full again after the tick proves that the hidden channel was
        // read. Its box hides the curve without narrowing the capture.
        form->Trace.ChannelTraces[0].clear();
        AdvanceVirtualClock(10'000'000);
        form->DataSource_Timer();
        QCOMPARE(form->Trace.ChannelTraces[0].size(), size_t(200));
        QCOMPARE(form->Trace.TraceFollowingError, kFalse);
        QCOMPARE(form->Trace.TraceMeasuredVelocity, kTrue);
        QCOMPARE(PixelsOf(form->Picture1->Canvas(), kBlue), 0);
    }

    void readoutUnderThePointer() {
        Form3* form = Open();
        form->Command1[0]->click();
        SetExampleScales(form);
        // The pointer is at sample 100 and at the top of the velocity scale. The other groups are
        // read at the same height: 900 x 1.1 = 990 mA, 1200 x 1.1 = 1320 r/min and 50 x 1.1 = 55
        // pulses. A trace time of 12 means 6 ms a sample, so the time is 600 ms.
        form->Picture1_MouseMove(0, 100, 1320);
        QCOMPARE(Panels(form), QStringList({"I:990", "V:1320", "P:55", "T:600"}));
        form->Picture1_MouseMove(0, 0, 0);
        QCOMPARE(Panels(form), QStringList({"I:0", "V:0", "P:0", "T:0"}));
        QCOMPARE(form->StatusBar1[3]->text(), QString("mA"));

        // A pointer event at the surface's top-left corner arrives in the dominant group's units.
        SendMouse(form->Picture1, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {0, 0});
        QCOMPARE(Panels(form), QStringList({"I:990", "V:1320", "P:55", "T:0"}));

        // Ignored while the window talks to the drive, and before any Start or Stop press.
        ProgramLink().LinkIdle = kFalse;
        form->Picture1_MouseMove(0, 100, 0);
        QCOMPARE(Panels(form)[0], QString("I:990"));
        ProgramLink().LinkIdle = kTrue;
        // The plot was active since Start. Turned off, it leaves the panels at their last values
        // instead of clearing them.
        form->PlotActive = kFalse;
        form->Picture1_MouseMove(0, 100, 0);
        QCOMPARE(Panels(form)[0], QString("I:990"));
    }

    void dragZoomsEveryGroup() {
        Form3* form = Open();
        form->Command1[0]->click();
        SetExampleScales(form);
        // The corner (20, 660) lies halfway between the zero line and the top of the velocity
        // scale, and the drag ends at the zero line, 100 samples further on.
        form->Picture1_MouseDown(1, 20, 660);
        form->Picture1_MouseMove(1, 120, 0);
        // The outline follows the pointer.
        const QRect top = form->Picture1->Line(0)->geometry();
        QCOMPARE(top.height(), 1);
        // On a scale from 1320 down to -1320, 660 is (1320 - 660) / 2640 = 1/4 of the height from
        // the top.
        QCOMPARE(top.top(), form->Picture1->height() / 4);
        form->Picture1_MouseUp(1, 120, 0);
        QCOMPARE(form->View.ViewLevel, int16_t(1));
        // The other groups are cut in the same proportion: the current's top goes from 990 to 495,
        // and the position's height of -110 shrinks to a quarter, -27.5.
        QCOMPARE(form->View.CurrentTop[1], 495.0f);
        QCOMPARE(form->View.PositionHeight[1], -27.5f);
        QCOMPARE(form->Picture1->ScaleTop(), 660.0f);
        QCOMPARE(form->Picture1->ScaleHeight(), -660.0f);
        QCOMPARE(form->Picture1->ScaleLeft(), 20.0f);
        QCOMPARE(form->Picture1->ScaleWidth(), 100.0f);
        // The frame is back on the edges.
        QCOMPARE(form->Picture1->Line(1)->geometry().top(), 0);
        form->Picture1_MouseMove(0, 20, 660);
        // The values at the new top-left corner: 27.5 pulses are shown as 28, and sample 20 x 6 ms
        // gives 120 ms.
        QCOMPARE(Panels(form), QStringList({"I:495", "V:660", "P:28", "T:120"}));

        // A click goes one level back, the right button to the full view.
        form->Picture1_MouseDown(1, 60, 300);
        // Released where it was pressed, the button counts as a click and not as an area to zoom
        // into.
        form->Picture1_MouseUp(1, 60, 300);
        QCOMPARE(form->View.ViewLevel, int16_t(0));
        form->Picture1_MouseDown(1, 20, 660);
        form->Picture1_MouseUp(1, 120, 0);
        form->Picture1_MouseDown(1, 30, 600);
        form->Picture1_MouseUp(1, 100, 100);
        QCOMPARE(form->View.ViewLevel, int16_t(2));
        // The view is at level 2 here, so a jump to level 0 shows that the right button skips the
        // level between. It acts on the press, without a release.
        form->Picture1_MouseDown(2, 50, 50);
        QCOMPARE(form->View.ViewLevel, int16_t(0));
        QCOMPARE(form->Picture1->ScaleHeight(), -2640.0f);
    }

    void zoomedViewsDrawOnlyTheSamplesThereAre() {
        Form3* form = Open();
        form->Command1[0]->click();
        SetExampleScales(form);
        // The left edge 1.5 becomes 2 and the right edge is held at 200, which leaves a width of
        // 198. The view thus ends one past the last sample, number 199, and drawing has to stop at
        // the data.
        form->Picture1_MouseDown(1, 1.5f, 1320);
        form->Picture1_MouseUp(1, 400, -5000);  // clamped: left 2, width 198
        QCOMPARE(form->View.ViewLeft[1], int16_t(2));
        QCOMPARE(form->View.ViewWidth[1], int16_t(198));
        QVERIFY(PixelsOf(form->Picture1->Canvas(), kGreen) > 50);
        // Samples 2 to 199 fill the view, on the zoomed velocity scale.
        QCOMPARE(SamplesOffTheTrace(form->Picture1->Canvas(), form->View, 1,
                                    form->Trace.ChannelTraces[4], form->View.VelocityTop[1],
                                    form->View.VelocityHeight[1], kGreen),
                 QList<int>());
    }

  private:
    // Opening runs the whole load, so the window returned has finished talking to the drive unless
    // a test arranged otherwise. The grab forces a layout and a first paint, so the surface has
    // its final size before a test uses pixels.
    Form3* Open() {
        ShowPositionLoopWindow();
        Form3* form = PositionLoopWindow();
        if (form) form->Picture1->grab();  // laid out and painted once
        return form;
    }

    // The example of +30/-50 pulses, +-1200 r/min and +-900 mA with the velocity group dominant.
    void SetExampleScales(Form3* form) {
        // The order matters: the scales are computed from the spans and the redraw uses the
        // scales. The trace time of 12 is set as well because the time readout depends on it.
        SetExamplePositionSpans(form->Trace);
        TraceSettings().TraceTime = 12;
        SetPlotScales(form->View, form->Trace);
        form->RedrawPositionPlot();
    }

    QStringList Panels(Form3* form) {
        // Picks the value panels in the order current, velocity, position and time; the units
        // stand in the panels between them.
        return {form->StatusBar1[2]->text(), form->StatusBar1[4]->text(),
                form->StatusBar1[6]->text(), form->StatusBar1[8]->text()};
    }

    // Declared ahead of the main window so that the drive is destroyed after it, should cleanup
    // not have run.
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> mainWindow;
};

// With the widgets module in use this creates a QApplication, which the windows need before they
// can be built.
QTEST_MAIN(PositionLoopWindowTest)
#include "position_loop_window_test.moc"
