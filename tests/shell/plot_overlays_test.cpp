// Kept runs overlaid on the three plots, and the pictures the Analysis menu makes of them, on the
// simulated drive: overlays drawn only while set (the plain plot byte for byte what it was), the
// reference drawn by the same code as an overlay, the step and position loop plots widening for
// them and the scope clipping them, and framed pictures at both sizes, fitted to the trace on
// request.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <cmath>

#include "analysis/trace_source.h"
#include "current_loop/current_loop_window.h"
#include "current_loop/step_plot.h"
#include "platform/picture_frame.h"
#include "platform/plot_background.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_plot.h"
#include "scope/scope_redraw.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/metrics_window.h"
#include "sim/trace_recorder.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"

namespace {
enum class Plot { Step, Position, Scope };

// A copy of `run` with every channel times `factor`, under `name`.
TraceOverlay Scaled(const TraceRecord& run, float factor, const QString& name) {
    TraceOverlay overlay{name, run};
    for (RecordedChannel& channel : overlay.trace.channels)
        for (float& v : channel.values) v *= factor;
    return overlay;
}

QRgb Rgb(QColor c) { return c.rgb() & 0xFFFFFF; }

// Where `image` holds any of `colours`, as a mask.
QImage MaskOf(const QImage& image, std::initializer_list<QRgb> colours) {
    QImage mask(image.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (QRgb c : colours)
                if ((image.pixel(x, y) & 0xFFFFFF) == c) mask.setPixel(x, y, 1);
    return mask;
}

// The rows of `image` holding `colour`: the first and the last, and how many.
struct Rows {
    int first = -1, last = -1, count = 0;
};
Rows RowsOf(const QImage& image, QRgb colour) {
    Rows rows;
    for (int y = 0; y < image.height(); ++y) {
        bool found = false;
        for (int x = 0; x < image.width() && !found; ++x)
            found = (image.pixel(x, y) & 0xFFFFFF) == colour;
        if (!found) continue;
        if (rows.first < 0) rows.first = y;
        rows.last = y;
        ++rows.count;
    }
    return rows;
}
}  // namespace

class PlotOverlaysTest : public QObject {
    Q_OBJECT

    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;

    Form1* StepTest(const QString& amps) {
        ShowCurrentLoopWindow();
        Form1* form = CurrentLoopWindow();
        form->Text1[0]->setText("600");
        form->Text1[1]->setText("200");
        form->Text1[2]->setText(amps);
        form->Command1->click();
        // The first redraw draws the trace thinner; the plot settles from the second on.
        RedrawStep(form);
        RedrawStep(form);
        return form;
    }
    static void RedrawStep(Form1* form) {
        form->Picture1->Redraw(form->StepResponse, form->StepAmps);
    }

    Form3* PositionLoopRun() {
        main->P_test->trigger();
        Form3* form = PositionLoopWindow();
        form->Command1[0]->click();  // Start: the first capture
        form->Command1[0]->click();  // Stop
        return form;
    }

    // A capture of a planted trace: a following error ramp of `slope` pulses a sample, a
    // steady current, no motion.
    Form5* ScopeCapture(int slope) {
        if (!ScopeWindow()) main->Scope->trigger();
        Form5* form = ScopeWindow();
        form->Command1->click();  // Start
        PlantTraceWhenRecorded(*fixture, [slope](int k, MotionSnapshot& s) {
            s.followingError = slope * (k - 100);
            s.current = 1000;
        });
        form->Timer1Tick();
        form->Command1->click();  // Stop
        return form;
    }

    // The window of `plot` with a trace, as the menu sees it, and its plot's surface redrawn.
    TraceSource* WithTrace(Plot plot) {
        switch (plot) {
            case Plot::Step:
                return StepTest("1");
            case Plot::Position:
                return PositionLoopRun();
            case Plot::Scope:
                return ScopeCapture(40);
        }
        return nullptr;
    }
    QImage Surface(Plot plot) {
        switch (plot) {
            case Plot::Step:
                RedrawStep(CurrentLoopWindow());
                return CurrentLoopWindow()->Picture1->Surface();
            case Plot::Position:
                PositionLoopWindow()->RedrawPositionPlot();
                return PositionLoopWindow()->Picture1->Canvas();
            case Plot::Scope:
                ScopeWindow()->Redraw();
                return ScopeWindow()->Picture1->Picture();
        }
        return {};
    }

    static void PlotRows() {
        QTest::addColumn<Plot>("plot");
        QTest::addColumn<bool>("dark");
        QTest::newRow("step response") << Plot::Step << false;
        QTest::newRow("position loop") << Plot::Position << false;
        QTest::newRow("scope") << Plot::Scope << true;
    }

  private slots:
    void init() { session.Begin(); }
    void cleanup() { session.End(); }

    void overlaysAreDrawnOnlyWhileSet_data() { PlotRows(); }
    void overlaysAreDrawnOnlyWhileSet() {
        QFETCH(Plot, plot);
        QFETCH(bool, dark);
        TraceSource* source = WithTrace(plot);
        const QImage plain = Surface(plot);
        const TraceRecord run = *source->LastTrace();
        for (int i = 0; i < 2; ++i) QCOMPARE(PixelsOf(plain, OverlayColour(i, dark).rgb()), 0);

        // Two runs, well inside the plot: each in its own colour.
        source->SetOverlays(
            {Scaled(run, 0.5f, "run 1: Kp 600, Ki 200"), Scaled(run, -0.5f, "run 2")});
        QCOMPARE(int(source->Overlays().size()), 2);
        QCOMPARE(source->Overlays()[0].name, QString("run 1: Kp 600, Ki 200"));
        const QImage overlaid = Surface(plot);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(PixelsOf(overlaid, OverlayColour(i, dark).rgb()) > 40,
                     qPrintable(QString::number(i)));
        // The live trace stays on top, whole: none of its pixels are lost to the overlays.
        const QImage live = MaskOf(plain, {plot == Plot::Step    ? Rgb(StepPlot::TraceColour())
                                           : plot == Plot::Scope ? QRgb(kFollowingErrorColor)
                                                                 : QRgb(0x0000FF)});
        QCOMPARE(MaskOf(overlaid, {plot == Plot::Step    ? Rgb(StepPlot::TraceColour())
                                   : plot == Plot::Scope ? QRgb(kFollowingErrorColor)
                                                         : QRgb(0x0000FF)}),
                 live);

        source->SetOverlays({});
        QVERIFY(source->Overlays().empty());
        QCOMPARE(Surface(plot), plain);
    }

    // Runs kept earlier can be compared before the window's first step test or capture, on
    // scales that take them in; clearing them leaves the empty plot.
    void overlaysBeforeTheFirstTrace_data() {
        QTest::addColumn<Plot>("plot");
        QTest::newRow("step response") << Plot::Step;
        QTest::newRow("position loop") << Plot::Position;
    }
    void overlaysBeforeTheFirstTrace() {
        QFETCH(Plot, plot);
        TraceSource* source = WithTrace(plot);
        const TraceRecord run = *source->LastTrace();
        CloseByUser(dynamic_cast<QWidget*>(source));
        ProcessDeferredDeletes();
        if (plot == Plot::Step)
            ShowCurrentLoopWindow();
        else
            main->P_test->trigger();
        source = plot == Plot::Step ? static_cast<TraceSource*>(CurrentLoopWindow())
                                    : PositionLoopWindow();
        QVERIFY(source && !source->LastTrace());
        const auto surface = [plot] {
            return plot == Plot::Step ? CurrentLoopWindow()->Picture1->Surface()
                                      : PositionLoopWindow()->Picture1->Canvas();
        };
        ScaledSurface empty;
        empty.resize(surface().size());
        empty.SetBackground(plot == Plot::Step
                                ? ScaledSurface::PictureFor(PlotBackgroundPicture)
                                : [](QSize) { return PlotBackgroundPicture(kPlotPictureSize); });
        empty.Clear();

        source->SetOverlays({{"run 1", run}});
        const QImage overlaid = surface();
        const Rows rows = RowsOf(overlaid, Rgb(OverlayColour(0, false)));
        QVERIFY(rows.count > 20);
        // Taken in whole: nothing cut at the top or bottom edge.
        QVERIFY(rows.first > 1 && rows.last < overlaid.height() - 2);
        source->SetOverlays({});
        QCOMPARE(surface(), empty.Picture());
    }

    // Set Reference draws the kept run exactly where an overlay of that one run lies, in its own
    // dimmed colours.
    void theReferenceIsDrawnAsAnOverlayOfOneRun_data() {
        QTest::addColumn<Plot>("plot");
        QTest::newRow("step response") << Plot::Step;
        QTest::newRow("scope") << Plot::Scope;
    }
    void theReferenceIsDrawnAsAnOverlayOfOneRun() {
        QFETCH(Plot, plot);
        TraceSource* source =
            plot == Plot::Step ? static_cast<TraceSource*>(StepTest("1")) : ScopeCapture(20);
        const TraceRecord first = *source->LastTrace();
        source->SetReference(true);
        // A second, different trace is live in front of the kept one.
        if (plot == Plot::Step)
            StepTest("2");
        else
            ScopeCapture(40);
        const QImage withReference = Surface(plot);
        source->SetReference(false);
        source->SetOverlays({{"run 1", first}});
        const QImage withOverlay = Surface(plot);

        const bool dark = plot == Plot::Scope;
        const QRgb overlay = Rgb(OverlayColour(0, dark));
        const auto dim = [](unsigned rgb) { return Rgb(QColor(QRgb(rgb)).darker(250)); };
        const QImage referenceMask =
            plot == Plot::Step ? MaskOf(withReference, {Rgb(StepPlot::ReferenceColour())})
                               : MaskOf(withReference, {dim(kFollowingErrorColor),
                                                        dim(kVelocityColor), dim(kCurrentColor)});
        QVERIFY(PixelsOf(referenceMask.convertToFormat(QImage::Format_RGB32), qRgb(255, 255, 255)) >
                40);
        QCOMPARE(MaskOf(withOverlay, {overlay}), referenceMask);
    }

    // An overlay that peaks higher than the plot's full view widens it to take the overlay in;
    // clearing it brings the view of the step back.
    void theStepPlotWidensForALargerOverlay() {
        Form1* form = StepTest("1");
        const QImage plain = Surface(Plot::Step);
        QCOMPARE(form->Picture1->views.Top(), 3.0f);
        const TraceRecord run = *form->LastTrace();
        const float livePeak =
            *std::max_element(form->StepResponse.begin(), form->StepResponse.end());
        form->SetOverlays({Scaled(run, 4, "run 1")});
        const QImage overlaid = Surface(Plot::Step);
        const StepViews& views = form->Picture1->views;
        QVERIFY2(views.Top() >= 4 * livePeak && views.Top() < 4 * livePeak * 1.2f,
                 qPrintable(QString::number(views.Top())));
        QCOMPARE(views.Height(), -2 * views.Top());
        // The overlay's peak lies inside the plot, and the live trace shrinks towards zero.
        const Rows overlay = RowsOf(overlaid, Rgb(OverlayColour(0, false)));
        QVERIFY(overlay.first > 2);
        QVERIFY(RowsOf(overlaid, Rgb(StepPlot::TraceColour())).count <
                RowsOf(plain, Rgb(StepPlot::TraceColour())).count);

        form->SetOverlays({});
        QCOMPARE(form->Picture1->views.Top(), 3.0f);
        QCOMPARE(Surface(Plot::Step), plain);
    }

    void thePositionLoopPlotWidensForALargerOverlay() {
        Form3* form = PositionLoopRun();
        const PositionPlotView before = form->View;
        const QImage plain = Surface(Plot::Position);
        form->SetOverlays({Scaled(*form->LastTrace(), 5, "run 1")});
        const PositionPlotView& after = form->View;
        // Every group shown takes in five times its own peak.
        const std::pair<float, float> tops[] = {{before.PositionTop[0], after.PositionTop[0]},
                                                {before.VelocityTop[0], after.VelocityTop[0]},
                                                {before.CurrentTop[0], after.CurrentTop[0]}};
        for (const auto& [was, now] : tops)
            QVERIFY2(now > 2 * was, qPrintable(QString("%1 -> %2").arg(was).arg(now)));
        QCOMPARE(after.ViewLevel, int16_t(0));

        form->SetOverlays({});
        QCOMPARE(form->View.PositionTop[0], before.PositionTop[0]);
        QCOMPARE(form->View.VelocityHeight[0], before.VelocityHeight[0]);
        QCOMPARE(form->View.CurrentTop[0], before.CurrentTop[0]);
        QCOMPARE(Surface(Plot::Position), plain);
    }

    // The scope keeps its live trace's scales and axis labels: a larger overlay runs off the
    // plot's edges.
    void theScopeClipsOverlays() {
        Form5* form = ScopeCapture(40);
        const QImage plain = Surface(Plot::Scope);
        const UserScale scale = form->Picture1->Scale();
        const QString top = form->Label5[10]->text(), bottom = form->Label5[0]->text();
        form->SetOverlays({Scaled(*form->LastTrace(), 10, "run 1")});
        const QImage overlaid = Surface(Plot::Scope);
        const UserScale now = form->Picture1->Scale();
        QCOMPARE(now.top, scale.top);
        QCOMPARE(now.height, scale.height);
        QCOMPARE(now.width, scale.width);
        QCOMPARE(form->Label5[10]->text(), top);
        QCOMPARE(form->Label5[0]->text(), bottom);
        // Cut at the top and bottom edges, which the live trace does not reach.
        const Rows overlay = RowsOf(overlaid, Rgb(OverlayColour(0, true)));
        QVERIFY(overlay.first <= 1);
        QVERIFY(overlay.last >= overlaid.height() - 2);
        QVERIFY(RowsOf(plain, kFollowingErrorColor).first > 1);
    }

    // Save Picture and Copy Picture frame the plot with axes in its units, a legend naming the
    // traces and every overlaid run, and a caption with the window, the port and the date, at
    // the size shown and twice it; the window on the screen is left as it was.
    void picturesExplainThemselves_data() {
        QTest::addColumn<Plot>("plot");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("scale");
        for (int scale : {1, 2}) {
            const QByteArray size = scale == 1 ? " 1x" : " 2x";
            QTest::newRow("step response" + size) << Plot::Step << QStringList{"A"} << scale;
            QTest::newRow("position loop" + size)
                << Plot::Position << QStringList{"mA", "pulses", "r/min"} << scale;
            QTest::newRow("scope" + size)
                << Plot::Scope << QStringList{"A", "pulses", "r/min"} << scale;
        }
    }
    void picturesExplainThemselves() {
        QFETCH(Plot, plot);
        QFETCH(QStringList, units);
        QFETCH(int, scale);
        TraceSource* source = WithTrace(plot);
        source->SetOverlays({Scaled(*source->LastTrace(), 0.5f, "run 7: Kp 650, Ki 40")});
        const QImage shown = Surface(plot);
        QWidget* window = dynamic_cast<QWidget*>(source);

        // The step test's sample period, as the Metrics window keeps it: the time axis needs it.
        QSettings(QSettings::UserScope, "Vantorix", "Servolyn")
            .setValue(kSamplePeriodSetting, 62.5);
        const PictureRequest request{.scale = scale, .stepSampleMs = 0.0625};
        const FramedPlot parts = plot == Plot::Step ? CurrentLoopWindow()->PictureParts(request)
                                 : plot == Plot::Position
                                     ? PositionLoopWindow()->PictureParts(request)
                                     : ScopeWindow()->PictureParts(request);
        const QWidget* surface =
            plot == Plot::Step       ? static_cast<QWidget*>(CurrentLoopWindow()->Picture1)
            : plot == Plot::Position ? static_cast<QWidget*>(PositionLoopWindow()->Picture1)
                                     : static_cast<QWidget*>(ScopeWindow()->Picture1);
        QCOMPARE(parts.plot.size(), surface->size() * scale);
        QStringList across, up;
        for (const PictureAxis& axis : parts.across) across << axis.unit;
        for (const PictureAxis& axis : parts.up) up << axis.unit;
        up.sort();
        QCOMPARE(across, QStringList({"samples", "ms"}));
        QCOMPARE(up, units);
        // Samples across the whole trace, and their times.
        QCOMPARE(parts.across[0].atStart, 0.0);
        QVERIFY(parts.across[0].atEnd >= 199);
        QVERIFY(parts.across[1].atEnd > 0);

        QVERIFY2(parts.caption.startsWith(window->windowTitle().trimmed() + ", "),
                 qPrintable(parts.caption));
        QVERIFY2(parts.caption.contains(ProgramLink().MSComm1.DeviceName()),
                 qPrintable(parts.caption));
        QVERIFY(parts.caption.contains(QDate::currentDate().toString("yyyy-MM-dd")));
        QStringList names;
        for (const PictureLegendEntry& entry : parts.legend) names << entry.name;
        QVERIFY2(names.size() >= 3 && names.back() == "run 7: Kp 650, Ki 40",
                 qPrintable(names.join('|')));
        QCOMPARE(parts.legend.back().colour, OverlayColour(0, plot == Plot::Scope));

        // What the menu saves is that picture, the plot in its place.
        const QImage picture = source->PlotPicture(request);
        const FrameLayout layout = LayOutFrame(parts, scale);
        QCOMPARE(picture.size(), layout.size);
        QCOMPARE(picture.copy(layout.plot), parts.plot.convertToFormat(picture.format()));
        QVERIFY(PixelsOf(picture.copy(layout.legend), OverlayColour(0, plot == Plot::Scope).rgb()) >
                0);
        QCOMPARE(Surface(plot), shown);

        main->analysis->mnuDoubleSize->setChecked(scale == 2);
        main->analysis->mnuCopyPicture->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), layout.size);
    }

    // Fit Picture to Trace: the step picture spans the trace's own range, so an overshoot of a
    // few per cent fills the picture and an unstable trace is no longer cut at the edges. The
    // plot on the screen keeps its fixed view.
    void fitPictureToTrace_data() {
        QTest::addColumn<bool>("unstable");
        QTest::newRow("8 % overshoot") << false;
        QTest::newRow("unstable") << true;
    }
    void fitPictureToTrace() {
        QFETCH(bool, unstable);
        AnalysisMenu& menu = *main->analysis;
        QVERIFY(!menu.mnuFitPicture->isChecked());
        Form1* form = StepTest("1");
        for (size_t i = 0; i < form->StepResponse.size(); ++i) {
            const double t = double(i);
            form->StepResponse[i] =
                unstable ? float(std::exp(t / 40) * std::sin(t / 4))  // past +-7 A by the end
                         : float(1 - std::exp(-t / 10) * std::cos(t / 10) + 0.0 * t);
        }
        const float high = *std::max_element(form->StepResponse.begin(), form->StepResponse.end());
        const float low = *std::min_element(form->StepResponse.begin(), form->StepResponse.end());
        if (!unstable) QVERIFY(high > 1.06f && high < 1.10f);
        const QImage screen = Surface(Plot::Step);
        const StepViews views = form->Picture1->views;

        const QRgb trace = Rgb(StepPlot::TraceColour());
        const QImage fixed = form->PictureParts({}).plot;
        const FramedPlot fittedParts = form->PictureParts({.fitToTrace = true});
        const QImage fitted = fittedParts.plot;
        const Rows fixedRows = RowsOf(fixed, trace), fittedRows = RowsOf(fitted, trace);
        if (unstable) {
            // The fixed view cuts the trace at both edges; the fitted one holds it whole.
            QVERIFY(fixedRows.first <= 1 && fixedRows.last >= fixed.height() - 2);
            QVERIFY2(fittedRows.first > 2 && fittedRows.last < fitted.height() - 3,
                     qPrintable(QString("%1 %2").arg(fittedRows.first).arg(fittedRows.last)));
        } else {
            QVERIFY2(fittedRows.count > 3 * fixedRows.count,
                     qPrintable(QString("%1 %2").arg(fittedRows.count).arg(fixedRows.count)));
        }
        // Its axis tells the range it shows.
        QVERIFY(fittedParts.up[0].atStart < low && fittedParts.up[0].atEnd > high);
        QVERIFY(fittedParts.up[0].atEnd < high + 0.2 * (high - low) + 0.01);

        // The screen keeps its view and its picture.
        QCOMPARE(form->Picture1->views.Top(), views.Top());
        QCOMPARE(form->Picture1->Surface(), screen);

        // The menu's check item asks for it; the other windows have no use for it.
        QVERIFY(menu.mnuFitPicture->isEnabled());
        menu.mnuFitPicture->setChecked(true);
        menu.mnuDoubleSize->setChecked(false);
        menu.mnuCopyPicture->trigger();
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.copy(LayOutFrame(fittedParts, 1).plot),
                 fitted.convertToFormat(copied.format()));
        main->Scope->trigger();
        main->analysis->menu->aboutToShow();
        QVERIFY(!menu.mnuFitPicture->isEnabled());
    }
};

QTEST_MAIN(PlotOverlaysTest)
#include "plot_overlays_test.moc"
