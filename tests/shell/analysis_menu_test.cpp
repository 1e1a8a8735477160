// The Analysis menu on the simulated drive: which commands the active window allows, CSV files
// read back against the window's trace (decimal comma locale), the factory gains' step metrics,
// pictures, a reference drawn only once set, and the cursors' readout.
#include "shell/analysis_menu.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "analysis/trace_metrics.h"
#include "current_loop/current_loop_window.h"
#include "current_loop/step_plot.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "platform/numbers.h"
#include "platform/picture_frame.h"
#include "platform/serial_port.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/position_parameters.h"
#include "scope/scope_plot.h"
#include "scope/scope_window.h"
#include "scope/trace_model.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "sim/trace_recorder.h"
#include "tests/support/connected_session.h"
#include "tests/support/test_support.h"
#include "tests/support/trace_csv_reader.h"

namespace {
using Csv = TraceCsv;
Csv ReadCsv(const QString& path) { return ReadTraceCsvFile(path); }

// A scope trace with signs in every channel: position climbing 100 a sample and falling 300 on
// samples 50..59 (negative velocity), following error -20 on odd samples and 7 on even ones,
// current 1024 counts and -2048 on samples 100..119.
void PlantSignedTrace(TestDrive& fixture) {
    PlantTraceWhenRecorded(fixture, [](int k, MotionSnapshot& s) {
        s.position += k >= 50 && k < 60 ? -300 : 100;
        s.followingError = k % 2 ? -20 : 7;
        s.current = k >= 100 && k < 120 ? -2048 : 1024;
    });
}

void SendShiftClick(QWidget* widget, QPointF pos, Qt::KeyboardModifiers modifiers) {
    QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}
}  // namespace

class AnalysisMenuTest : public QObject {
    Q_OBJECT

  private:
    ConnectedSession session;
    std::unique_ptr<TestDrive>& fixture = session.fixture;
    std::unique_ptr<MDIForm1>& main = session.main;
    QTemporaryDir dir;

    AnalysisMenu& Menu() { return *main->analysis; }

    Form1* StepTest(const QString& amps, const QString& kp = "600", const QString& ki = "200") {
        ShowCurrentLoopWindow();
        Form1* form = CurrentLoopWindow();
        form->Text1[0]->setText(kp);
        form->Text1[1]->setText(ki);
        form->Text1[2]->setText(amps);
        form->Command1->click();
        return form;
    }

    Form5* ScopeWithTrace() {
        main->Scope->trigger();
        Form5* form = ScopeWindow();
        form->Combo1->setCurrentIndex(12);
        form->Command1->click();  // Start
        PlantSignedTrace(*fixture);
        form->Timer1Tick();
        form->Command1->click();  // Stop
        return form;
    }

    QString Export(const QString& name) {
        const QString path = dir.filePath(name);
        Recorder().fileAnswers.push_back(path);
        Menu().mnuExportTrace->trigger();
        return path;
    }

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        // Exports must not take the locale's decimal comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void init() { session.Begin(); }
    void cleanup() { session.End(); }

    void commandsFollowTheActiveWindow() {
        AnalysisMenu& menu = Menu();
        const auto enabled = [&menu] {
            QStringList on;
            for (QAction* a : menu.menu->actions())
                if (!a->isSeparator() && a->isEnabled()) on << a->objectName();
            return on.join(' ');
        };
        // The change journal's items do not depend on the active window.
        QCOMPARE(enabled(),
                 QString("mnuDoubleSize mnuMetrics mnuRuns mnuCursors mnuChanges mnuKeepJournal"));
        QVERIFY(!menu.mnuCursors->isChecked());
        for (QAction* a : menu.menu->actions())
            if (!a->isSeparator()) QVERIFY(!a->objectName().isEmpty() && !a->text().isEmpty());

        // The step response plot takes no cursors: Cursors is greyed there.
        StepTest("1");
        QCOMPARE(enabled(), QString("mnuExportTrace mnuSavePicture mnuCopyPicture mnuDoubleSize "
                                    "mnuFitPicture mnuMetrics mnuTune mnuRuns mnuSetReference "
                                    "mnuChanges mnuKeepJournal"));
        menu.mnuSetReference->trigger();
        QVERIFY(menu.mnuClearReference->isEnabled());

        // The scope comes to the front: no trace there yet, and no reference.
        main->Scope->trigger();
        QCOMPARE(enabled(), QString("mnuSavePicture mnuCopyPicture mnuDoubleSize mnuMetrics "
                                    "mnuRuns mnuCursors mnuChanges mnuKeepJournal"));
        ScopeWindow()->Command1->click();  // Stop
        CloseByUser(ScopeWindow());
        ProcessDeferredDeletes();
        main->ClientArea()->setActiveSubWindow(
            qobject_cast<QMdiSubWindow*>(CurrentLoopWindow()->parentWidget()));
        QVERIFY(menu.mnuClearReference->isEnabled());
    }

    // The Metrics window, a window of its own, opens inside the main window's client area and
    // beside the tool window whose numbers it shows, not over the menus or that window.
    void metricsOpensBesideTheToolWindow_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("current loop") << 0;
        QTest::newRow("position loop") << 1;
        QTest::newRow("scope") << 2;
    }
    void metricsOpensBesideTheToolWindow() {
        QFETCH(int, window);
        main->resize(1400, 1000);
        QWidget* form = nullptr;
        if (window == 0) {
            form = StepTest("1");
        } else if (window == 1) {
            main->P_test->trigger();
            form = PositionLoopWindow();
        } else {
            main->Scope->trigger();
            form = ScopeWindow();
        }
        Menu().mnuMetrics->trigger();
        MetricsWindow* metrics = Menu().Metrics();
        QVERIFY(metrics->isVisible());
        QMdiArea* area = main->ClientArea();
        const QRect client(area->mapToGlobal(QPoint(0, 0)), area->size());
        const QRect placed = metrics->frameGeometry();
        QVERIFY2(client.contains(placed), qPrintable(QString("%1,%2 %3x%4")
                                                         .arg(placed.x())
                                                         .arg(placed.y())
                                                         .arg(placed.width())
                                                         .arg(placed.height())));
        QWidget* frame = form->parentWidget();
        const QRect tool(frame->mapToGlobal(QPoint(0, 0)), frame->size());
        QVERIFY(!placed.intersects(tool));
    }

    void stepTestCsvReadsBack() {
        Form1* form = StepTest("1.5");
        Csv csv = ReadCsv(Export("step.csv"));
        QCOMPARE(csv.Comment("# trace time"), QString("# trace time: 200 samples"));
        // What the step ran with, for whoever takes it again.
        QVERIFY2(csv.comments.value(0).startsWith("# program: servolyn "),
                 qPrintable(csv.comments.join('\n')));
        QCOMPARE(csv.Comment("# port"), "# port: " + ProgramLink().MSComm1.DeviceName());
        QCOMPARE(csv.Comment("# Kp"), QString("# Kp: 600, Ki: 200, step: 1.5 A"));
        QVERIFY(!csv.Comment("# date: ").isEmpty());
        QCOMPARE(csv.Comment("# sample period"), QString());
        QCOMPARE(csv.header, QStringList({"sample", "current_A", "step_A"}));
        QCOMPARE(csv.rows.size(), size_t(kStepSamples));
        for (int i = 0; i < kStepSamples; ++i) {
            const auto& row = csv.rows[size_t(i)];
            QCOMPARE(row.size(), size_t(3));
            QCOMPARE(row[0], double(i));
            QCOMPARE(float(row[1]), form->StepResponse[size_t(i)]);
            QCOMPARE(row[2], 1.5);
        }

        // With the current loop's sample period known, times in microseconds follow.
        Menu().mnuMetrics->trigger();
        Menu().Metrics()->samplePeriod->setValue(62.5);
        csv = ReadCsv(Export("step_us.csv"));
        QCOMPARE(csv.Comment("# trace time"), QString("# trace time: 200 samples, 12500 us"));
        QCOMPARE(csv.Comment("# sample period"), QString("# sample period: 62.5 us"));
        QCOMPARE(csv.header, QStringList({"sample", "current_A", "step_A", "time_us"}));
        QCOMPARE(csv.rows[199][3], 199 * 62.5);
    }

    void scopeCsvReadsBackEveryCapturedChannel() {
        Form5* form = ScopeWithTrace();
        QCOMPARE(form->HasTrace, kTrue);
        // An unchecked channel is still exported: it was captured.
        form->Check1[2]->click();
        QCOMPARE(form->Trace.TraceMeasuredVelocity, kFalse);
        const Csv csv = ReadCsv(Export("scope.csv"));
        const double sampleMs = TraceSettings().TraceTime * 0.5;
        QCOMPARE(csv.Comment("# trace time"), QString("# trace time: %1 ms").arg(200 * sampleMs));
        QCOMPARE(csv.Comment("# sample period"), QString("# sample period: %1 ms").arg(sampleMs));
        QCOMPARE(csv.Comment("# encoder"), QString("# encoder resolution: 4000 CPR"));
        QCOMPARE(csv.header,
                 QStringList({"time_ms", "current_A", "velocity_rpm", "following_error_p"}));
        QCOMPARE(csv.rows.size(), size_t(200));
        int negatives[3] = {};
        for (size_t i = 0; i < csv.rows.size(); ++i) {
            const auto& row = csv.rows[i];
            QCOMPARE(row[0], double(i) * sampleMs);
            QCOMPARE(float(row[1]), form->Trace.CurrentRaw[i] * 0.001f);
            QCOMPARE(float(row[2]), form->Trace.VelocityRaw[i]);
            QCOMPARE(float(row[3]), form->Trace.FollowingErrorRaw[i]);
            for (int c = 0; c < 3; ++c) negatives[c] += row[size_t(c) + 1] < 0;
        }
        // The planted signs survive: 20 samples of negative current, 10 of reverse motion,
        // the following error on every odd sample.
        QCOMPARE(negatives[0], 20);
        QCOMPARE(negatives[2], 100);
        QVERIFY(negatives[1] >= 9);
        QVERIFY(std::abs(csv.rows[110][1] - (-2.0)) < 1e-6);  // -2048 counts are -2 A
    }

    void factoryGainsStepMetrics() {
        // The simulated drive's factory gains, Kp 600 and Ki 200, with a 1 A step.
        QCOMPARE(fixture->drive().State().regs[Reg::CurrentKp], uint16_t(600));
        QCOMPARE(fixture->drive().State().regs[Reg::CurrentKi], uint16_t(200));
        ShowCurrentLoopWindow();
        Form1* form = CurrentLoopWindow();
        QCOMPARE(form->Text1[0]->text(), QString("600"));  // as the window read them
        QCOMPARE(form->Text1[1]->text(), QString("200"));
        form->Text1[2]->setText("1");
        form->Command1->click();
        const StepMetrics m =
            MeasureStep({form->StepResponse.begin(), form->StepResponse.end()}, 1.0);
        qInfo("F %.4f A, rise %.2f samples, overshoot %.2f %%, settle 5 %% %d, 2 %% %d",
              m.finalValue, m.riseSamples.value_or(-1), m.overshootPercent.value_or(-1),
              m.settle5Samples.value_or(-1), m.settle2Samples.value_or(-1));
        QVERIFY(!m.zeroAmplitude);
        // The integrator removes the steady-state error down to the drive's 1/1024 A.
        QVERIFY(std::abs(m.steadyStateError) <= 2.0 / 1024);
        // Kp 600 is 15 V/A on the 4 ohm, 16 mH winding: the loop crosses over near 940 rad/s,
        // about a millisecond, plus a period of delay and the feedback filter. At 125 us a sample
        // it rises in 0.5 to 2 ms, the integrator and the delay overshoot a little, and it
        // settles well inside the 25 ms record.
        QVERIFY(m.riseSamples && *m.riseSamples > 4 && *m.riseSamples < 16);
        QVERIFY(m.overshootPercent && *m.overshootPercent > 2 && *m.overshootPercent < 15);
        QVERIFY(m.settle5Samples && m.settle2Samples);
        QVERIFY(*m.settle2Samples >= *m.settle5Samples && *m.settle2Samples < 80);

        // The Metrics window says the same.
        Menu().mnuMetrics->trigger();
        const QStringList lines = Menu().Metrics()->Lines();
        QVERIFY2(lines.contains(QString("Overshoot: %1 %").arg(*m.overshootPercent, 0, 'f', 2)),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QString("Settling time 2 %: %1 samples").arg(*m.settle2Samples)));
        // With the sample period, microseconds too; the setting outlives the window.
        Menu().Metrics()->samplePeriod->setValue(125);
        QVERIFY(Menu().Metrics()->Lines().contains(QString("Settling time 2 %: %1 samples (%2 us)")
                                                       .arg(*m.settle2Samples)
                                                       .arg(*m.settle2Samples * 125.0, 0, 'f', 1)));
        main.reset();
        main.reset(ConnectedMainWindow(*fixture));
        Menu().mnuMetrics->trigger();
        QCOMPARE(Menu().Metrics()->SamplePeriodUs(), 125.0);
    }

    // A reference appears only once set, behind the live trace, and leaves the picture exactly
    // as it was drawn without one when cleared.
    void stepReferenceDrawnOnlyWhenSet() {
        const QRgb grey = 0xA0A0A0;
        Form1* form = StepTest("1");
        form->DataSource_Timer();
        QCOMPARE(PixelsOf(form->Picture1->Surface(), grey), 0);
        Menu().mnuSetReference->trigger();
        QVERIFY(form->HasReference());
        // A weaker loop now: the first test shows where the new one differs.
        form->Text1[0]->setText("100");
        form->Command1->click();
        form->DataSource_Timer();
        QVERIFY(PixelsOf(form->Picture1->Surface(), grey) > 50);

        Menu().mnuClearReference->trigger();
        form->DataSource_Timer();
        const QImage cleared = form->Picture1->Surface();
        QCOMPARE(PixelsOf(cleared, grey), 0);
        // The same response on a plot that never had a reference.
        StepPlot plain;
        plain.resize(form->Picture1->size());
        plain.views = form->Picture1->views;
        plain.Redraw(form->StepResponse, form->StepAmps);
        plain.Redraw(form->StepResponse, form->StepAmps);
        QCOMPARE(cleared, plain.Surface());
    }

    void scopeReferenceFollowsTheScales() {
        Form5* form = ScopeWithTrace();
        const QRgb dimCurrent = QColor(QRgb(0xFF0000)).darker(250).rgb();
        QCOMPARE(PixelsOf(form->Picture1->Picture(), dimCurrent), 0);
        Menu().mnuSetReference->trigger();
        // Half the current now: the reference's current stands apart at full height.
        for (float& v : form->Trace.CurrentRaw) v /= 2;
        form->Redraw();
        const int shown = PixelsOf(form->Picture1->Picture(), dimCurrent);
        QVERIFY(shown > 100);
        Menu().mnuClearReference->trigger();
        QCOMPARE(PixelsOf(form->Picture1->Picture(), dimCurrent), 0);
    }

    // The export and picture dialogs propose the window's kind and the time as the name, in the
    // folder written to last in this run, and the status bar says what was written.
    void dialogsProposeANameInTheLastFolder() {
        QCOMPARE(ProposedFileName("step", QDateTime(QDate(2026, 12, 15), QTime(15, 30, 59)), "csv"),
                 QString("step-2026-12-15-1530.csv"));
        const auto proposed = [] { return Recorder().fileRequests.back().fileName; };
        const auto named = [](const QString& prefix, const QString& extension) {
            return QRegularExpression("^" + prefix + R"(-\d{4}-\d\d-\d\d-\d{4}\.)" + extension +
                                      "$");
        };
        QLabel* written = main->StatusPanels[4];

        // Nothing written yet in this run: the name alone, where the dialog starts.
        StepTest("1");
        Menu().mnuExportTrace->trigger();  // cancelled
        QVERIFY2(named("step", "csv").match(proposed()).hasMatch(), qPrintable(proposed()));
        QCOMPARE(written->text(), QString());

        QTemporaryDir elsewhere;
        const QString path = QDir(elsewhere.path()).filePath("mine.csv");
        Recorder().fileAnswers.push_back(path);
        Menu().mnuExportTrace->trigger();
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(written->text(), QString("Wrote mine.csv"));
        QCOMPARE(written->toolTip(), QDir::toNativeSeparators(path));

        // The next dialog, of another kind and window, starts in that folder.
        const auto proposedIn = [&](const QString& prefix, const QString& extension) {
            const QFileInfo name(proposed());
            return name.absolutePath() == elsewhere.path() &&
                   Recorder().fileRequests.back().directory == elsewhere.path() &&
                   named(prefix, extension).match(name.fileName()).hasMatch();
        };
        Menu().mnuSavePicture->trigger();
        QVERIFY2(proposedIn("step", "png"), qPrintable(proposed()));
        main->P_test->trigger();
        Menu().mnuSavePicture->trigger();
        QVERIFY2(proposedIn("position", "png"), qPrintable(proposed()));
        ScopeWithTrace();
        Menu().mnuExportTrace->trigger();
        QVERIFY2(proposedIn("scope", "csv"), qPrintable(proposed()));

        // A write that fails says so in a box, and the status bar no longer claims a file.
        Recorder().fileAnswers.push_back(QDir(elsewhere.path()).filePath("gone/scope.png"));
        Menu().mnuSavePicture->trigger();
        QCOMPARE(int(fixture->messages().size()), 1);
        QCOMPARE(written->text(), QString());
        Menu().mnuSavePicture->trigger();
        QVERIFY2(proposedIn("scope", "png"), qPrintable(proposed()));
    }

    // A FIFO or a folder given as the file to write is refused with the file error before the
    // replace question, and stays what it was.
    void exportsRefuseSpecialFiles_data() {
        QTest::addColumn<bool>("picture");
        QTest::newRow("Export Trace") << false;
        QTest::newRow("Save Picture") << true;
    }
    void exportsRefuseSpecialFiles() {
        QFETCH(bool, picture);
        StepTest("1");
        QTemporaryDir own;
        const QString fifo = own.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& target : {fifo, own.path()}) {
            const size_t seen = fixture->messages().size();
            Recorder().fileAnswers.push_back(target);
            (picture ? Menu().mnuSavePicture : Menu().mnuExportTrace)->trigger();
            QCOMPARE(fixture->messages().size(), seen + 1);
            QCOMPARE(fixture->messages().back().title, QString("File Error"));
            QCOMPARE(fixture->messages().back().text, QString("Unable to read or write file."));
        }
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(main->StatusPanels[4]->text(), QString());
    }

    void picturesAtTheSizeShownOrTwice() {
        Form5* form = ScopeWithTrace();
        const QString path = dir.filePath("scope.png");
        Recorder().fileAnswers.push_back(path);
        Menu().mnuSavePicture->trigger();
        QImage saved(path);
        const FramedPlot parts = form->PictureParts({});
        const FrameLayout layout = LayOutFrame(parts, 1);
        QCOMPARE(saved.size(), layout.size);
        // The plot's own pixels are in it, where the frame puts the plot.
        const QPoint at = layout.plot.topLeft() + QPoint(100, 100);
        QCOMPARE(saved.pixel(at) & 0xFFFFFF, form->Picture1->Picture().pixel(100, 100) & 0xFFFFFF);

        Menu().mnuDoubleSize->trigger();
        Menu().mnuCopyPicture->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), layout.size * 2);
    }

    // The position loop's run: CSV in its own units, run metrics, cursors instead of the zoom,
    // and a reference only once set.
    void positionLoopRun() {
        main->P_test->trigger();
        Form3* form = PositionLoopWindow();
        form->Command1[0]->click();  // Start: the test motion and its first capture
        QCOMPARE(form->PlotActive, kTrue);
        const std::vector<float> velocity = form->Trace.ChannelTraces[4];

        const Csv csv = ReadCsv(Export("run.csv"));
        QCOMPARE(csv.header, QStringList({"time_ms", "current_mA", "velocity_rpm", "position_p"}));
        // The loop's parameters and the pulser's settings the run was made with, as labelled.
        const QString settings = csv.Comment("# Kp");
        QVERIFY2(settings.startsWith(QString("# Kp: %1, Ki: %2, Kd: %3, ")
                                         .arg(ShortestText(PositionSettings().PositionKp),
                                              ShortestText(PositionSettings().PositionKi),
                                              ShortestText(PositionSettings().PositionKd))) &&
                     settings.contains(", Velocity (rpm): " + form->Text1[9]->text() + ", ") &&
                     settings.endsWith(", Repeat Times: " + form->Text1[13]->text()),
                 qPrintable(settings));
        QCOMPARE(csv.Comment("# port"), "# port: " + ProgramLink().MSComm1.DeviceName());
        QCOMPARE(csv.rows.size(), size_t(200));
        for (size_t i = 0; i < csv.rows.size(); ++i) {
            QCOMPARE(csv.rows[i][0], double(i) * TraceSettings().TraceTime * 0.5);
            QCOMPARE(float(csv.rows[i][1]), form->Trace.ChannelTraces[7][i]);
            QCOMPARE(float(csv.rows[i][2]), velocity[i]);
            QCOMPARE(float(csv.rows[i][3]), form->Trace.ChannelTraces[0][i]);
        }
        Menu().mnuMetrics->trigger();
        const float peak =
            *std::max_element(velocity.begin(), velocity.end(),
                              [](float p, float q) { return std::abs(p) < std::abs(q); });
        QVERIFY2(Menu().Metrics()->Lines().contains(
                     QString("Peak velocity: %1 r/min").arg(double(peak), 0, 'f', 0)),
                 qPrintable(Menu().Metrics()->Lines().join('\n')));

        Menu().mnuCursors->trigger();
        PlotSurface* plot = form->Picture1;
        SendShiftClick(plot, plot->ToPixels(QPointF(40, 0)), Qt::NoModifier);
        SendShiftClick(plot, plot->ToPixels(QPointF(60, 0)), Qt::ShiftModifier);
        QCOMPARE(form->View.ViewLevel, int16_t(0));
        QCOMPARE(form->Cursors().a.has_value() && form->Cursors().b.has_value(), true);
        QVERIFY(Menu().Metrics()->Lines().contains(
            QString("1/dT: %1 Hz").arg(1000 / (20 * TraceSettings().TraceTime * 0.5), 0, 'g', 6)));
        Menu().mnuCursors->trigger();

        const QRgb paleGreen = 0x99DD99;
        QCOMPARE(PixelsOf(plot->Canvas(), paleGreen), 0);
        Menu().mnuSetReference->trigger();
        for (float& v : form->Trace.ChannelTraces[4]) v = -v;  // a live trace that differs from it
        form->RedrawPositionPlot();
        QVERIFY(PixelsOf(plot->Canvas(), paleGreen) > 50);
        Menu().mnuClearReference->trigger();
        QCOMPARE(PixelsOf(plot->Canvas(), paleGreen), 0);
        form->Command1[0]->click();  // Stop
    }

    void scopeCursorsReadKnownValues() {
        Form5* form = ScopeWithTrace();
        Menu().mnuMetrics->trigger();
        Menu().mnuCursors->trigger();
        QVERIFY(CursorsOn());
        ScopePlot* plot = form->Picture1;
        SendShiftClick(plot, plot->ToPixels(QPointF(10.2, 0)), Qt::NoModifier);
        SendShiftClick(plot, plot->ToPixels(QPointF(105, 0)), Qt::ShiftModifier);
        QCOMPARE(form->ScopeLevel, int16_t(0));  // no zoom while cursors are on
        const CursorPair cursors = form->Cursors();
        QVERIFY(cursors.a && cursors.b);

        const double sampleMs = TraceSettings().TraceTime * 0.5;
        const QStringList lines = Menu().Metrics()->Lines();
        const auto line = [&lines](const QString& start) {
            for (const QString& l : lines)
                if (l.startsWith(start)) return l;
            return QString();
        };
        // Sample 10: 1 A, following error 7; sample 105: -2 A, following error -20.
        // Named and rounded as the scope's axes label them.
        QCOMPARE(line("Cursor A"),
                 QString("Cursor A: sample 10, T: %1 ms; I: 1.000 A, V: %2 r/min, P: 7 p")
                     .arg(10 * sampleMs)
                     .arg(FormatFixed(form->Trace.VelocityRaw[10], 0)));
        QVERIFY2(line("Cursor B")
                     .startsWith(QString("Cursor B: sample 105, T: %1 ms; I: -2.000 A, V: ")
                                     .arg(105 * sampleMs)),
                 qPrintable(lines.join('\n')));
        QVERIFY2(line("B - A").startsWith(
                     QString("B - A: 95 samples, T: %1 ms; I: -3.000 A, V: ").arg(95 * sampleMs)),
                 qPrintable(line("B - A")));
        QVERIFY(line("B - A").endsWith(" r/min, P: -27 p"));
        QCOMPARE(line("1/dT"), QString("1/dT: %1 Hz").arg(1000 / (95 * sampleMs), 0, 'g', 6));

        // Off again: the cursors go from the plot and the left button zooms as before.
        Menu().mnuCursors->trigger();
        QVERIFY(Menu().Metrics()->Lines().filter("Cursor").isEmpty());
        const QPointF from = plot->ToPixels(QPointF(20, 300)),
                      to = plot->ToPixels(QPointF(80, -300));
        SendMouse(plot, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        SendMouse(plot, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        SendMouse(plot, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
        QCOMPARE(form->ScopeLevel, int16_t(1));
    }
};

QTEST_MAIN(AnalysisMenuTest)
#include "analysis_menu_test.moc"
