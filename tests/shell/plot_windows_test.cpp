// The scope and the position loop window open side by side: each plots its own last trace on
// its own scales, and each one's channel check boxes act on its own plot only.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "link/protocol.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_plot.h"
#include "scope/scope_redraw.h"
#include "scope/scope_window.h"
#include "shell/main_window.h"
#include "sim/trace_recorder.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"

namespace {
constexpr unsigned kPositionBlue = 0x0000FF;   // the position loop plot's following error
constexpr unsigned kPositionGreen = 0x00FF00;  // its velocity

// The position loop plot's scales at the full view, field by field.
QList<float> FullViewScales(const PositionPlotView& view) {
    return {float(view.ScaleGroup), view.ViewTop[0],        view.ViewHeight[0],
            view.PositionTop[0],    view.PositionHeight[0], view.VelocityTop[0],
            view.VelocityHeight[0], view.CurrentTop[0],     view.CurrentHeight[0]};
}
}  // namespace

class PlotWindowsTest : public QObject {
    Q_OBJECT

    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;

    // The position loop's test run: one capture on Start, then stopped so that no tick adds
    // another while the scope works.
    Form3* PositionLoopRun() {
        main->P_test->trigger();
        Form3* form = PositionLoopWindow();
        form->Command1[0]->click();  // Start
        form->Command1[0]->click();  // Stop
        form->Picture1->grab();
        return form;
    }

    // One scope capture of a trace unlike the motor's: a steep following error ramp, a large
    // current, no motion.
    Form5* ScopeCapture() {
        main->Scope->trigger();
        Form5* form = ScopeWindow();
        form->Command1->click();  // Start
        PlantTraceWhenRecorded(*fixture, [](int k, MotionSnapshot& s) {
            s.followingError = 40 * k - 4000;
            s.current = 3000;
        });
        form->Timer1Tick();
        form->Command1->click();  // Stop
        return form;
    }

  private slots:
    void init() { session.Begin(); }
    void cleanup() { session.End(); }

    // A scope capture leaves the position loop's plot with the test run it showed.
    void aScopeCaptureIsNotDrawnAsTheTestRun() {
        Form3* position = PositionLoopRun();
        const QImage run = position->Picture1->Canvas();
        QVERIFY(PixelsOf(run, kPositionBlue) > 50);
        Form5* scope = ScopeCapture();
        QCOMPARE(scope->HasTrace, int16_t(-1));
        position->RedrawPositionPlot();
        QCOMPARE(position->Picture1->Canvas(), run);
    }

    // A position loop check box rescales the plot from its own run's spans, whatever the scope
    // captured since.
    void aCheckBoxRescalesFromItsOwnRun() {
        Form3* position = PositionLoopRun();
        const QList<float> own = FullViewScales(position->View);
        ScopeCapture();
        position->Check1[1]->click();  // current off
        position->Check1[1]->click();  // and on again
        QCOMPARE(FullViewScales(position->View), own);
    }

    // A channel hidden in one window still shows in the other.
    void checkBoxesHideOnlyTheirOwnWindowsTraces() {
        Form3* position = PositionLoopRun();
        Form5* scope = ScopeCapture();

        scope->Check1[3]->click();  // the scope's following error off
        QCOMPARE(PixelsOf(scope->Picture1->Picture(), kFollowingErrorColor), 0);
        position->RedrawPositionPlot();
        QVERIFY(PixelsOf(position->Picture1->Canvas(), kPositionBlue) > 50);

        position->Check1[4]->click();  // the position loop's velocity off
        QCOMPARE(PixelsOf(position->Picture1->Canvas(), kPositionGreen), 0);
        scope->Redraw();
        QVERIFY(PixelsOf(scope->Picture1->Picture(), kVelocityColor) > 0);
        QVERIFY(PixelsOf(scope->Picture1->Picture(), kFollowingErrorColor) == 0);
    }
};

QTEST_MAIN(PlotWindowsTest)
#include "plot_windows_test.moc"
