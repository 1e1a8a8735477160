#include "tools/manual_scenes.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "analysis/kept_runs.h"
#include "current_loop/current_loop_window.h"
#include "link/connect_dialog.h"
#include "link/drive_link.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "position_loop/plot_surface.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_plot.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "shell/metrics_window.h"
#include "shell/program_state.h"
#include "shell/runs_window.h"
#include "shell/tune_dialog.h"
#include "sim/simulated_port.h"

namespace {
// Lets what the last click queued run (deferred starts, layouts, deletions) without waiting.
void Settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A tool window as the user sees it: its child window frame with the title bar.
QImage WindowPicture(QWidget* form) {
    Settle();
    QWidget* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    return (frame ? frame : form)->grab().toImage();
}

// A left click on a plot, with Shift for cursor B.
void Click(QWidget* plot, QPointF at, Qt::KeyboardModifiers modifiers) {
    QMouseEvent press(QEvent::MouseButtonPress, at, plot->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(plot, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, plot->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(plot, &release);
}

// The menu bar with the Analysis menu dropped down under its title, as the user sees it open.
QImage OpenMenuPicture(MDIForm1& main, QMenu* menu) {
    QMenuBar* bar = main.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    // Opened by the bar, so that the bar draws its title as open.
    bar->setActiveAction(menu->menuAction());
    Settle();
    const QImage dropped = menu->grab().toImage();
    const QImage barImage = bar->grab().toImage();
    menu->hide();
    bar->setActiveAction(nullptr);
    Settle();
    const int width = std::max(title.x() + dropped.width(), title.right() + 1) + 8;
    QImage picture(width, title.bottom() + 1 + dropped.height(), QImage::Format_RGB32);
    picture.fill(main.palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.drawImage(0, 0, barImage, 0, 0, width, title.bottom() + 1);
    painter.drawImage(title.x(), title.bottom() + 1, dropped);
    return picture;
}

// The step plot as its timer keeps redrawing it: the first redraw after a test draws the
// response thinner than every later one.
void Redraw(Form1* form) {
    form->DataSource_Timer();
    form->DataSource_Timer();
}

// Real-time timers of the windows would capture whenever the machine happens to be slow; the
// session captures on the virtual clock itself instead.
void HoldTimer(QTimer* timer) { timer->stop(); }

constexpr int64_t kMicrosecondsPerMinute = 60'000'000;

// One font for all the session draws, whatever the desktop's fonts are. Setting the application's
// font also drops the per-kind fonts a desktop theme gives menus, title bars and the like. The
// windows ask for Arial by name; a machine without fontconfig's metric aliases would otherwise
// pick any font for it. Hinting moves glyphs to whole pixels and so changes the width of a text:
// the light hinting of a default fontconfig set-up is asked for whatever the machine's or the
// user's font settings say, and no colour fringes; the windows' own Arial inherits both.
void UseManualFont() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QString::fromLatin1(kManualFontFamily));
    QFont font(QString::fromLatin1(kManualFontFamily), kManualFontPointSize);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    QApplication::setFont(font);
}

class Session {
  public:
    Session() {
        // The Metrics window's remembered sample period must be neither read nor changed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // The offscreen platform's own style, even where the user's environment overrides it.
        QApplication::setStyle(QStringLiteral("Fusion"));
        UseManualFont();
        UseVirtualClock(true);
        // The virtual clock starts from the real one, and the simulated drive's command input
        // follows a cycle of its clock while no test motion runs: every session starts on a
        // whole minute, where that cycle and the drive's ticks begin again.
        AdvanceVirtualClock(kMicrosecondsPerMinute - NowMicroseconds() % kMicrosecondsPerMinute);
        // The times the pictures show (a run's, a caption's) are those of one fixed afternoon.
        SetVirtualWallClock(
            QDateTime(QDate(2026, 12, 15), QTime(14, 30), Qt::UTC).toMSecsSinceEpoch());
        ProgramLink().MSComm1.Close();
        ResetSimulatedDrive();
        Ports().AssignBackend(1, "Simulated HVD731", [] { return MakeSimulatedPort(); });
        ResetProgramState();
        Recorder().Clear();
        Recorder().active = true;
        main_ = std::make_unique<MDIForm1>();
        main_->resize(kManualMainWidth, kManualMainHeight);
        main_->show();
        main_->activateWindow();
        Settle();
    }
    ~Session() {
        main_.reset();
        Settle();
        ProgramLink().MSComm1.Close();
        Recorder().Clear();
    }

    std::vector<ManualPicture> Play() {
        Connect();
        StepTest();
        CompareWithReference();
        Tune();
        CompareRuns();
        PositionLoopRun();
        Scope();
        TunePositionLoop();
        return std::move(pictures_);
    }

  private:
    AnalysisMenu& Menu() { return *main_->analysis; }
    void Take(const QString& file, const QImage& image, const QStringList& text = {}) {
        pictures_.push_back({file, image, text});
    }
    void TakeMetrics(const QString& file) {
        MetricsWindow* metrics = Menu().Metrics();
        metrics->resize(kManualMetricsWidth, kManualMetricsHeight);
        // A text cursor blinks on the wall clock: the read-only readout, which shows none, has
        // the focus in the picture.
        metrics->readout->setFocus();
        Settle();
        Take(file, metrics->grab().toImage(), metrics->Lines());
    }

    // Drive > Connect to Drive, COM1 chosen, before Open.
    void Connect() {
        main_->mnuConnect->trigger();
        Form2* dialog = ConnectDialog();
        dialog->combo1[0]->setCurrentIndex(0);
        Take("connect.png", WindowPicture(dialog));
        dialog->openPort->click();
        Settle();
    }

    // Drive > Current Loop with the factory gains, a 1 A step, and its metrics.
    void StepTest() {
        main_->I_test->trigger();
        Form1* form = CurrentLoopWindow();
        form->Text1[2]->setText("1");
        form->Command1->click();
        Redraw(form);
        Take("current-loop-step.png", WindowPicture(form));
        Menu().mnuMetrics->trigger();
        TakeMetrics("metrics-step.png");
    }

    // Set Reference, a lower Kp, Start again: both responses on one plot.
    void CompareWithReference() {
        Form1* form = CurrentLoopWindow();
        Take("analysis-menu.png", OpenMenuPicture(*main_, Menu().menu));
        Menu().mnuSetReference->trigger();
        form->Text1[0]->setText("300");
        form->Command1->click();
        Redraw(form);
        Take("current-loop-reference.png", WindowPicture(form));
        TakeMetrics("metrics-lower-kp.png");
    }

    // Analysis > Tune... at 2 A from the drive's factory gains, to its end: the steps, the model's
    // response over the measured one and the gains side by side; then Keep Old Gains.
    void Tune() {
        Form1* form = CurrentLoopWindow();
        form->Text1[0]->setText("600");
        form->Text1[2]->setText("2");
        form->Command1->click();  // the factory gains in the drive again
        TuneToTheEnd("tune-dialog.png");
        form->activateWindow();
        Settle();
    }

    // Analysis > Runs...: the step tests and the tuner's kept so far, sorted by settling time,
    // with the 2 A step at the factory gains and the tune's proven gains selected (drawn behind
    // the live trace).
    void CompareRuns() {
        Menu().mnuRuns->trigger();
        RunsWindow* runs = Menu().Runs();
        runs->resize(kManualRunsWidth, kManualRunsHeight);
        const std::vector<RunColumn>& columns = runs->Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].kind == RunColumn::Kind::Figure && columns[i].name == "settling 5 %")
                runs->SortBy(int(i), false);
        const std::vector<Run>& kept = KeptRuns(RunWindow::CurrentLoop).Runs();
        // The step Tune's scene started from, and the tuner's last test (its verification).
        runs->Select({kept[2].number, kept.back().number});
        Settle();
        Take("runs.png", runs->grab().toImage());
        runs->Select({});
        runs->close();
        Settle();
    }

    // Drive > Position Loop, Start: the test motion's first capture; then cursors A and B on
    // the plot and their readout.
    void PositionLoopRun() {
        main_->P_test->trigger();
        Form3* form = PositionLoopWindow();
        // Repeats enough for the motion to go on while the scope watches it.
        form->Text1[13]->setText("20");
        form->Command1[0]->click();
        HoldTimer(form->DataSource);
        Menu().mnuCursors->trigger();
        PlotSurface* plot = form->Picture1;
        Click(plot, plot->ToPixels(QPointF(30, 0)), Qt::NoModifier);
        Click(plot, plot->ToPixels(QPointF(90, 0)), Qt::ShiftModifier);
        Take("position-loop-cursors.png", WindowPicture(form));
        TakeMetrics("metrics-position-loop.png");
        Menu().mnuCursors->trigger();
    }

    // Tool > Scope while the test motion goes on: Start, one capture, Stop.
    void Scope() {
        main_->Scope->trigger();
        Form5* form = ScopeWindow();
        form->Command1->click();  // Start
        Settle();
        HoldTimer(form->Timer1);
        form->Timer1Tick();
        form->Command1->click();  // Stop
        Take("scope.png", WindowPicture(form));
        PositionLoopWindow()->Command1[0]->click();  // the test motion ends
        Settle();
    }

    // Analysis > Tune... in the position loop window once the test motion has ended, one move
    // out and back at the window's start-up motion from the factory gains, to its end: the runs,
    // and the old and new gains side by side; then Keep Old Gains.
    void TunePositionLoop() {
        main_->P_test->trigger();  // the position loop window comes to the front
        PositionLoopWindow()->Text1[13]->setText("1");
        Settle();
        TuneToTheEnd("position-tune-dialog.png");
    }

    // Analysis > Tune... on the active window, Start, the dialog at the tune's end taken with its
    // list and message, then Keep Old Gains and the dialog closed.
    void TuneToTheEnd(const QString& file) {
        Menu().mnuTune->trigger();
        TuneDialog* dialog = Menu().Tune();
        dialog->Refresh();
        dialog->start->click();
        Settle();
        QStringList text;
        for (int i = 0; i < dialog->steps->count(); ++i) text << dialog->steps->item(i)->text();
        text << dialog->message->text();
        Take(file, WindowPicture(dialog), text);
        dialog->keepOld->click();
        dialog->close();
        Settle();
    }

    QTemporaryDir settings_;
    std::unique_ptr<MDIForm1> main_;
    std::vector<ManualPicture> pictures_;
};
}  // namespace

QString ManualFontProblem() {
    const QString family = QFontInfo(QFont(QString::fromLatin1(kManualFontFamily))).family();
    if (family == QLatin1String(kManualFontFamily)) return {};
    return QStringLiteral(
               "the font %1 is not installed (%2 would stand in for it): run "
               "scripts/install-deps")
        .arg(QLatin1String(kManualFontFamily), family);
}

std::vector<ManualPicture> TakeManualPictures() { return Session().Play(); }
