// The current loop tuning window on the simulated drive: its layout, the gains read on opening,
// the clamps and exchanges of Enter and Start on the wire, the plot and its mouse rules, a dead
// link, and closing while an action is still talking to the drive.
#include "current_loop/current_loop_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "current_loop/step_plot.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/geometry.h"
#include "scope/trace_state.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {
const QRgb kTraceColour = qRgb(0x1C, 0xF9, 0x69);
const QRgb kDragBoxColour = qRgb(0x17, 0x20, 0x03);
const QRgb kZeroLineColour = qRgb(0x27, 0x14, 0x64);
const QRgb kStepLineColour = qRgb(0xF3, 0x51, 0x21);

// The colour is found within a pixel of `where` (lines fall on whole pixels).
bool ColourNear(const QImage& image, QPointF where, QRgb colour) {
    const QPoint p = where.toPoint();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(p + QPoint(dx, dy)) &&
                image.pixel(p + QPoint(dx, dy)) == colour)
                return true;
    return false;
}

// The dotted rectangle with opposite corners `a` and `b` (pixels): each side starts with a dot.
bool DragBoxAt(const QImage& image, QPointF a, QPointF b) {
    for (QPointF corner : {a, b, QPointF(a.x(), b.y()), QPointF(b.x(), a.y())})
        if (!ColourNear(image, corner, kDragBoxColour)) return false;
    return true;
}

// A left-button drag on the plot from one point to another, in plot units.
void Drag(StepPlot* plot, QPointF from, QPointF to) {
    const QPointF a = plot->ToPixels(from), b = plot->ToPixels(to);
    SendMouse(plot, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
    SendMouse(plot, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, b);
    SendMouse(plot, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, b);
}
}  // namespace

class CurrentLoopWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestDrive> fixture;
    MDIForm1* main = nullptr;

    Form1* Open() {
        ShowCurrentLoopWindow();
        return CurrentLoopWindow();
    }
    // Milliseconds from each request to the next (virtual clock).
    std::vector<int> Gaps() {
        std::vector<int> gaps;
        const auto& log = fixture->requests();
        for (size_t i = 1; i < log.size(); ++i)
            gaps.push_back(int((log[i].timeUs - log[i - 1].timeUs) / 1000));
        return gaps;
    }
    void Enter(QLineEdit* box, const QString& text) {
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void Start(Form1* form, const QString& kp, const QString& ki, const QString& amps) {
        form->Text1[0]->setText(kp);
        form->Text1[1]->setText(ki);
        form->Text1[2]->setText(amps);
        form->Command1->click();
    }

  private slots:
    void init() {
        fixture = std::make_unique<TestDrive>();
        main = ConnectedMainWindow(*fixture);
    }
    void cleanup() {
        delete main;
        ProcessDeferredDeletes();
        fixture.reset();
    }

    void layoutAndLoad() {
        fixture->drive().State().regs[Reg::CurrentKp] = 40000;  // unsigned, not -25536
        fixture->drive().State().regs[Reg::CurrentKi] = 7;
        main->Toolbar1[4]->trigger();
        Form1* form = CurrentLoopWindow();
        QVERIFY(form && form->isVisible());
        QCOMPARE(form->windowTitle(), QString("Current Loop Tuning "));
        QCOMPARE(form->size(), TwipsRect(0, 0, 6705, 3990).size());
        const auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        QVERIFY(frame);
        QVERIFY(!(frame->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(frame->windowFlags() & Qt::WindowMaximizeButtonHint));

        QCOMPARE(form->Picture1->geometry(), TwipsRect(70, 30, 6560, 3090));
        QCOMPARE(form->Command1->geometry(), TwipsRect(4680, 3405, 975, 375));
        QCOMPARE(form->Command1->text(), QString("Start"));
        const QStringList captions = {"Kp:", "Ki:", "Step(A):"};
        const int labelLefts[] = {120, 1320, 2640}, labelWidths[] = {375, 375, 735},
                  boxLefts[] = {480, 1680, 3480};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(form->Label1[i]->text(), captions[i]);
            QCOMPARE(form->Label1[i]->geometry(),
                     TwipsRect(labelLefts[i], 3480, labelWidths[i], 255));
            QCOMPARE(form->Text1[i]->geometry(), TwipsRect(boxLefts[i], 3465, 735, 330));
            QCOMPARE(form->Text1[i]->accessibleName(), captions[i]);
            QCOMPARE(form->Text1[i]->objectName(), QStringLiteral("Text1_%1").arg(i));
            QCOMPARE(form->Text1[i]->font().family(), QString("Arial"));
            QCOMPARE(form->Text1[i]->font().pointSize(), 9);
            QCOMPARE(form->Label1[i]->font().pointSize(), 9);
        }
        QVERIFY(!form->Picture1->accessibleName().isEmpty());
        QCOMPARE(form->DataSource->interval(), 100);
        QVERIFY(!form->DataSource->isActive());

        // Load: Kp then Ki, one register each, with the long wait before the poll and after.
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{{3, 0, 1}, {3, 1, 1}}));
        QCOMPARE(Gaps(), std::vector<int>{23});  // 7 bytes, 1 + 7 ms wait, 1 ms poll, 7 ms after
        QCOMPARE(form->Text1[0]->text(), QString("40000"));
        QCOMPARE(form->Text1[1]->text(), QString("7"));
        QCOMPARE(form->Text1[2]->text(), QString());
        QCOMPARE(form->CurrentKp, 40000.0f);
        QCOMPARE(Shared().ToolWindowOpen, kTrue);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(form->Command1->isEnabled() && form->Text1[0]->isEnabled());

        // Opening it again shows the same window without reading again.
        fixture->ClearLog();
        main->I_test->trigger();
        QCOMPARE(CurrentLoopWindow(), form);
        QVERIFY(fixture->requests().empty());
    }

    void clamps_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("onStart");  // false: Enter in the box
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reg");  // -1: nothing sent
        QTest::addColumn<int>("value");

        QTest::newRow("Kp 0 on Enter") << 0 << "0" << false << "1" << 0 << 1;
        QTest::newRow("Kp 0 on Start") << 0 << "0" << true << "1" << 0 << 1;
        QTest::newRow("Ki 0 on Enter") << 1 << "0" << false << "1" << 1 << 1;
        QTest::newRow("Ki 0 on Start stays 0") << 1 << "0" << true << "0" << 1 << 0;
        QTest::newRow("Kp 70000 on Enter") << 0 << "70000" << false << "65535" << 0 << 65535;
        QTest::newRow("Ki 70000 on Start") << 1 << "70000" << true << "65535" << 1 << 65535;
        QTest::newRow("Kp without a number") << 0 << "." << false << "1" << 0 << 1;
        // Only a value not greater than 0 becomes 1; a fraction goes out rounded, ties to even.
        QTest::newRow("Kp 0.4 on Enter goes out as 0") << 0 << "0.4" << false << "0" << 0 << 0;
        QTest::newRow("Kp 0.5 on Start goes out as 0") << 0 << "0.5" << true << "0" << 0 << 0;
        QTest::newRow("Ki 0.6 on Enter goes out as 1") << 1 << "0.6" << false << "1" << 1 << 1;
        QTest::newRow("Ki 2.5 shows what is sent") << 1 << "2.5" << false << "2" << 1 << 2;
        QTest::newRow("Kp 1234.6 on Start") << 0 << "1234.6" << true << "1235" << 0 << 1235;
        QTest::newRow("step 7 on Start") << 2 << "7" << true << "5" << 4 << 5120;
        QTest::newRow("step 2.5 on Start") << 2 << "2.5" << true << "2.5" << 4 << 2560;
        QTest::newRow("step empty on Start") << 2 << "" << true << "0" << 4 << 0;
        QTest::newRow("step 7 on Enter sends nothing") << 2 << "7" << false << "5" << -1 << 0;
    }

    void clamps() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(bool, onStart);
        QFETCH(QString, shown);
        QFETCH(int, reg);
        QFETCH(int, value);

        Form1* form = Open();
        fixture->ClearLog();
        if (onStart) {
            QStringList texts = {"600", "200", "1"};
            texts[box] = typed;
            Start(form, texts[0], texts[1], texts[2]);
        } else {
            Enter(form->Text1[box], typed);
        }
        QCOMPARE(form->Text1[box]->text(), shown);
        std::vector<Wire> sent;
        for (const Wire& w : Requests(*fixture))
            if (w.function == 6 && w.reg == reg) sent.push_back(w);
        if (reg < 0) {
            QVERIFY(fixture->requests().empty());
        } else {
            QCOMPARE(sent.size(), size_t(1));
            QCOMPARE(sent[0].value, value);
            QCOMPARE(int(fixture->drive().State().regs[reg]), value);
        }
        if (!onStart) QCOMPARE(int(Requests(*fixture).size()), reg < 0 ? 0 : 1);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(fixture->messages().empty());
    }

    void keyFilter() {
        Form1* form = Open();
        fixture->ClearLog();
        QLineEdit* box = form->Text1[2];
        box->clear();
        QTest::keyClicks(box, "1a-2.5e+");
        QCOMPARE(box->text(), QString("12.5"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), QString("12."));
        QTest::keyClick(box, Qt::Key_Left);  // keys that type nothing still move
        QTest::keyClick(box, Qt::Key_Delete);
        QCOMPARE(box->text(), QString("12"));
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        QVERIFY(fixture->requests().empty());
    }

    // Tab and Shift+Tab are no typed characters: they move the focus through the controls in
    // screen order, never reach the key filter and so flash no status text.
    void tabMovesTheFocus_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("cycle");  // focus after each press, from the first
        const QStringList forward = {"Text1_0", "Text1_1", "Text1_2", "Command1"};
        const QStringList backward = {"Text1_0", "Command1", "Text1_2", "Text1_1"};
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << forward;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << backward;
        QTest::newRow("Backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << backward;
    }

    void tabMovesTheFocus() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, cycle);
        Form1* form = Open();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        form->findChild<QWidget*>(cycle[0])->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget()->objectName(), cycle[0]);
        fixture->ClearLog();
        // A flash would end on "Ready"; this text shows that none came.
        const QString untouched = "status before the key";
        SetStatusText(untouched);
        for (int press = 1; press <= cycle.size(); ++press) {
            QTest::keyClick(main->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(QApplication::focusWidget()->objectName(), cycle[press % cycle.size()]);
            QCOMPARE(StatusText(), untouched);
        }
        QVERIFY(fixture->requests().empty());
    }

    void startOnTheWireAndPlot() {
        Form1* form = Open();
        fixture->ClearLog();
        Enter(form->Text1[0], "610");
        Enter(form->Text1[1], "190");
        Start(form, "600", "200", "1");
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{{6, 0, 610},
                                                        {6, 1, 190},
                                                        {6, 0, 600},
                                                        {6, 1, 200},
                                                        {6, 4, 1024},
                                                        {6, 2, 1},
                                                        {3, 5, 200}}));
        // Every exchange waits 7 ms before its poll and 7 ms after its success.
        QCOMPARE(Gaps(), (std::vector<int>{23, 23, 23, 23, 23, 23}));
        QVERIFY(fixture->messages().empty());
        QVERIFY(form->Command1->isEnabled());
        QCOMPARE(StatusText(), QString(kStatusReady));
        QVERIFY(form->DataSource->isActive());
        const StepViews& views = form->Picture1->views;
        QCOMPARE(views.ViewLevel, int16_t(0));
        QCOMPARE(views.Top(), 3.0f);
        QCOMPARE(views.Height(), -6.0f);
        QCOMPARE(views.Width(), int16_t(199));
        const auto block = fixture->drive().ReadRegisters(Reg::CurrentStepSamples, 200, 0);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(form->StepResponse[i], float(int16_t(block[i])) / 1.024f / 1000.0f);
        QVERIFY(form->StepResponse[199] > 0.98f && form->StepResponse[199] < 1.02f);

        // The first tick draws the trace, the zero line and the step line.
        QCOMPARE(PixelsOf(form->Picture1->Surface(), kTraceColour), 0);
        form->DataSource_Timer();
        const QImage surface = form->Picture1->Surface();
        QVERIFY(PixelsOf(surface, kTraceColour) > 100);
        // The trace runs through every sample, on the view's scale: the rise and the overshoot,
        // wherever the zero and step lines drawn after it do not cover it.
        int onTheTrace = 0;
        for (int i = 0; i < 200; ++i) {
            const float amps = form->StepResponse[i];
            if (std::abs(amps) < 0.1f || std::abs(amps - 1) < 0.1f) continue;
            QVERIFY2(ColourNear(surface, form->Picture1->ToPixels({double(i), amps}), kTraceColour),
                     qPrintable(QStringLiteral("sample %1, %2 A").arg(i).arg(amps)));
            ++onTheTrace;
        }
        QVERIFY(onTheTrace >= 3);
        QVERIFY(ColourNear(surface, form->Picture1->ToPixels({2, 1}), kStepLineColour));
        QVERIFY(ColourNear(surface, form->Picture1->ToPixels({190, 0}), kZeroLineColour));
        QVERIFY(!ColourNear(surface, form->Picture1->ToPixels({100, 2}), kStepLineColour));
    }

    void responseFollowsTheGains() {
        Form1* form = Open();
        Start(form, "600", "0", "2");
        QVERIFY(form->StepResponse[199] < 0.9f * 2);  // no integral action: an error remains
        Start(form, "600", "200", "2");
        QVERIFY(std::abs(form->StepResponse[199] - 2) < 0.02f);
        Start(form, "65535", "200", "0.5");
        // A far too high Kp swings below zero; signed samples stay negative amperes.
        QVERIFY(*std::min_element(form->StepResponse.begin(), form->StepResponse.end()) < 0);
    }

    void zeroStepView() {
        Form1* form = Open();
        Start(form, "600", "200", "");
        QCOMPARE(fixture->drive().State().regs[Reg::CurrentStepAmplitude], uint16_t(0));
        QCOMPARE(form->Picture1->views.Top(), 0.2f);
        QCOMPARE(form->Picture1->views.Height(), -0.4f);
        form->DataSource_Timer();
        // Zero step: the step line lies on the zero line, drawn over it, across the middle.
        const QImage surface = form->Picture1->Surface();
        QVERIFY(ColourNear(surface, form->Picture1->ToPixels({100, 0}), kStepLineColour));
    }

    void zoomWithTheMouse() {
        Form1* form = Open();
        Start(form, "600", "200", "1");
        form->DataSource_Timer();
        StepPlot* plot = form->Picture1;

        // While the left button is held the dotted rectangle follows the pointer.
        const QPointF a = plot->ToPixels({10, 1.5}), b = plot->ToPixels({60, 0.5});
        SendMouse(plot, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
        SendMouse(plot, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, b);
        form->DataSource_Timer();
        QVERIFY(PixelsOf(plot->Surface(), kDragBoxColour) > 20);
        QVERIFY(DragBoxAt(plot->Surface(), a, b));
        SendMouse(plot, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, b);
        QCOMPARE(plot->views.ViewLevel, int16_t(1));
        QVERIFY(std::abs(plot->views.Top() - 1.5f) < 0.05f);
        QVERIFY(std::abs(plot->views.Height() + 1.0f) < 0.05f);
        QCOMPARE(plot->views.Left(), int16_t(10));
        QCOMPARE(plot->views.Width(), int16_t(50));
        form->DataSource_Timer();
        QVERIFY(PixelsOf(plot->Surface(), kDragBoxColour) > 20);  // kept until a free move
        // It now frames the zoomed view: its corner at the top left of the surface.
        QVERIFY(ColourNear(plot->Surface(), {0, 0}, kDragBoxColour));
        SendMouse(plot, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, b);
        form->DataSource_Timer();
        QCOMPARE(PixelsOf(plot->Surface(), kDragBoxColour), 0);
        // The step line at 1 A now lies in the middle of the zoomed view.
        QVERIFY(ColourNear(plot->Surface(), plot->ToPixels({12, 1}), kStepLineColour));

        // A drag that leaves the surface is clamped to the view's edges.
        Drag(plot, {50, 1.2}, {500, -40});
        QCOMPARE(plot->views.ViewLevel, int16_t(2));
        QCOMPARE(plot->views.Left(), int16_t(50));
        QCOMPARE(plot->views.Width(), int16_t(10));
        QVERIFY(std::abs(plot->views.Top() + plot->views.Height() - 0.5f) < 0.01f);

        // A click goes one level back; the right button goes to the full view.
        Drag(plot, {55, 1}, {55, 1});
        QCOMPARE(plot->views.ViewLevel, int16_t(1));
        SendMouse(plot, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
        QCOMPARE(plot->views.ViewLevel, int16_t(0));
        form->DataSource_Timer();
        QVERIFY(ColourNear(plot->Surface(), plot->ToPixels({2, 1}), kStepLineColour));
    }

    void mouseIgnoredWhileExchanging() {
        Form1* form = Open();
        Start(form, "600", "200", "1");
        StepPlot* plot = form->Picture1;
        Drag(plot, {10, 2}, {100, -1});
        QCOMPARE(plot->views.ViewLevel, int16_t(1));
        // Inside the Enter's exchange a right click and a drag reach the plot and change nothing.
        bool tried = false;
        QTimer::singleShot(0, this, [&] {
            tried = true;
            SendMouse(plot, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
            Drag(plot, {20, 1.5}, {80, 0});
        });
        Enter(form->Text1[0], "700");
        QVERIFY(tried);
        QCOMPARE(plot->views.ViewLevel, int16_t(1));
        QCOMPARE(plot->views.Left(), int16_t(10));
        // Afterwards the plot answers again.
        SendMouse(plot, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
        QCOMPARE(plot->views.ViewLevel, int16_t(0));
    }

    void minimisedIsNotRedrawn() {
        Form1* form = Open();
        Start(form, "600", "200", "1");
        form->DataSource_Timer();
        const QImage before = form->Picture1->Surface();
        Enter(form->Text1[2], "2");  // moves the step line at the next redraw
        form->parentWidget()->showMinimized();
        form->DataSource_Timer();
        QCOMPARE(form->Picture1->Surface(), before);
        form->parentWidget()->showNormal();
        form->DataSource_Timer();
        QVERIFY(form->Picture1->Surface() != before);
    }

    void deadLinkOnStart() {
        Form1* form = Open();
        Start(form, "600", "200", "1");
        form->DataSource_Timer();
        form->DataSource_Timer();  // the first tick draws the trace thinner
        const auto response = form->StepResponse;
        const QImage plotted = form->Picture1->Surface();
        fixture->ClearLog();
        fixture->QueueNoReplies(12);
        Start(form, "900", "300", "2");

        QCOMPARE(Requests(*fixture), std::vector<Wire>(12, Wire{6, 0, 900}));
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QCOMPARE(int(fixture->messages().size()), 1);
        QVERIFY(!form->Command1->isEnabled());  // until the window is opened again
        QVERIFY(form->isVisible());
        QCOMPARE(StatusText(), QString(kStatusReady));
        QCOMPARE(ProgramLink().LinkIdle, kTrue);
        // The earlier plot stays: data, view and timer.
        QCOMPARE(form->StepResponse, response);
        QCOMPARE(form->Picture1->views.Top(), 3.0f);
        QVERIFY(form->DataSource->isActive());
        QCOMPARE(form->Text1[2]->text(), QString("2"));  // still shows what it asked for
        form->DataSource_Timer();
        QCOMPARE(PixelsOf(form->Picture1->Surface(), kTraceColour),
                 PixelsOf(plotted, kTraceColour));
    }

    void deadLinkOnBlockRead() {
        Form1* form = Open();
        Start(form, "600", "200", "1");
        const auto response = form->StepResponse;
        fixture->ClearLog();
        for (int i = 0; i < 4; ++i) fixture->drive().QueueFault(SimFault::None);
        for (int i = 0; i < 12; ++i) fixture->drive().QueueFault(SimFault::BadCrc);
        Start(form, "600", "200", "3");
        QCOMPARE(int(Requests(*fixture).size()), 4 + 12);
        QCOMPARE(Requests(*fixture).back(), (Wire{3, 5, 200}));
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 13);  // 12 from the link
        QCOMPARE(form->StepResponse, response);
        QCOMPARE(form->Picture1->views.Top(), 3.0f);
        QVERIFY(!form->Command1->isEnabled());
    }

    void deadLinkOnLoad() {
        fixture->QueueNoReplies(12);
        Form1* form = Open();
        QCOMPARE(Requests(*fixture), std::vector<Wire>(12, Wire{3, 0, 1}));
        QCOMPARE(fixture->CountMessages(kCommunicationErrorText), 1);
        QCOMPARE(form->Text1[0]->text(), QString());
        QVERIFY(form->Command1->isEnabled());
        QCOMPARE(Shared().ToolWindowOpen, kTrue);
    }

    void closeWritesStepModeOff() {
        Form1* form = Open();
        QPointer<Form1> alive = form;
        fixture->ClearLog();
        CloseByUser(form);
        ProcessDeferredDeletes();
        QVERIFY(!alive);
        QCOMPARE(Requests(*fixture), (std::vector<Wire>{{6, 2, 0}}));
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        QCOMPARE(StatusText(), QString(kStatusReady));
        QVERIFY(fixture->messages().empty());
    }

    void closeWaitsForTheAction_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("lastBeforeClose");  // register of the action's last request
        QTest::newRow("Start") << "start" << 5;
        QTest::newRow("Enter") << "enter" << 0;
        QTest::newRow("opening") << "load" << 1;
    }

    void closeWaitsForTheAction() {
        QFETCH(QString, action);
        QFETCH(int, lastBeforeClose);
        Form1* form = action == "load" ? nullptr : Open();
        fixture->ClearLog();
        bool closedInside = false;
        QTimer::singleShot(0, this, [&] {
            Form1* open = CurrentLoopWindow();
            QVERIFY(open && open->Busy());
            CloseByUser(open);
            closedInside = open->isVisible();  // refused for now
        });
        if (action == "start")
            Start(form, "600", "200", "1");
        else if (action == "enter")
            Enter(form->Text1[0], "650");
        else
            form = Open();
        QVERIFY(closedInside);
        QPointer<Form1> alive = form;
        ProcessDeferredDeletes();
        QVERIFY(!alive);
        const auto wire = Requests(*fixture);
        QVERIFY(wire.size() >= 2);
        QCOMPARE(wire.back(), (Wire{6, 2, 0}));
        QCOMPARE(wire[wire.size() - 2].reg, lastBeforeClose);
        QCOMPARE(Shared().ToolWindowOpen, kFalse);
        QVERIFY(fixture->messages().empty());
    }
};

QTEST_MAIN(CurrentLoopWindowTest)
#include "current_loop_window_test.moc"
