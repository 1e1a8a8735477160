/*
 * Builds the Analysis menu and runs its commands on the trace window that is current in the client
 * area. ActiveSource finds that window anew for each command, and UpdateCommands enables the
 * actions to match it. Changes arrive through the trace listener, the runs listener, sub-window
 * activation and the opening of the menu. The Metrics, Tune and Runs windows are built on first
 * use and kept, so their pointers are tested before use. Exports and pictures share one route:
 * propose a name, ask, confirm a replacement, write, then report through Written.
 */
#include "shell/analysis_menu.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "analysis/kept_runs.h"
#include "analysis/metrics_text.h"
#include "analysis/trace_csv.h"
#include "analysis/trace_source.h"
#include "config/file_commands.h"
#include "current_loop/current_loop_window.h"
#include "link/drive_link.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "shell/metrics_window.h"
#include "shell/runs_window.h"
#include "shell/tune_dialog.h"

namespace {
// Adds one item whose object name lets it be found independently of its caption. An empty key
// sequence leaves it without a shortcut, and the tool tip is the caption without mnemonic mark and
// dots: "Tune..." becomes "Tune".
QAction* Command(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!keys.isEmpty()) action->setShortcut(keys);
    // Menus read their items' texts to screen readers; the tool tip says the same in full.
    action->setToolTip(QString(caption).remove('&').remove("..."));
    return action;
}

// The Metrics window's first place: the top right of the client area, a little inside it.
QPoint MetricsPosition(QMdiArea* area, QSize size) {
    constexpr int kMargin = 8;
    // Global coordinates, because the result places windows of their own and not children of the
    // area.
    const QPoint topRight =
        area->mapToGlobal(QPoint(area->width() - size.width() - kMargin, kMargin));
    // A window wider than the area would start left of it: width 300 and a window of 400 give 300
    // - 400 - 8 = -108, which is raised to the area's left edge.
    return QPoint(std::max(topRight.x(), area->mapToGlobal(QPoint(0, 0)).x()), topRight.y());
}

void ShowWriteError(const QString& fileName) {
    ShowMessage("Unable to write " + QDir::toNativeSeparators(fileName) + ".", kProductTitle,
                MessageIcon::Error);
}
}  // namespace

QString ProposedFileName(const QString& prefix, const QDateTime& when, const QString& extension) {
    // The time has no colon, which Windows does not allow in file names. It stops at the minute,
    // so two files with one prefix and extension within a minute get the same proposal, and
    // ConfirmReplace then asks.
    return prefix + "-" + when.toString("yyyy-MM-dd-HHmm") + "." + extension;
}

AnalysisMenu::AnalysisMenu(QMainWindow* window, QMdiArea* area)
    : QObject(window), window_(window), area_(area) {
    setObjectName("AnalysisMenu");
    menu = window->menuBar()->addMenu("Analysis");
    menu->setObjectName("mnuAnalysis");
    menu->setAccessibleName("Analysis");
    mnuExportTrace =
        Command(menu, "mnuExportTrace", "Export Trace (CSV)...", QKeySequence("Ctrl+Shift+E"));
    mnuSavePicture =
        Command(menu, "mnuSavePicture", "Save Picture...", QKeySequence("Ctrl+Shift+P"));
    mnuCopyPicture = Command(menu, "mnuCopyPicture", "Copy Picture", QKeySequence("Ctrl+Shift+C"));
    mnuDoubleSize = Command(menu, "mnuDoubleSize", "Pictures at Twice the Size", {});
    mnuDoubleSize->setCheckable(true);
    mnuFitPicture = Command(menu, "mnuFitPicture", "Fit Picture to Trace", {});
    mnuFitPicture->setCheckable(true);
    menu->addSeparator()->setObjectName("mnuAnalysisSeparator1");
    mnuMetrics = Command(menu, "mnuMetrics", "Metrics", QKeySequence("Ctrl+M"));
    mnuTune = Command(menu, "mnuTune", "Tune...", {});
    mnuRuns = Command(menu, "mnuRuns", "Runs...", {});
    mnuKeepCapture = Command(menu, "mnuKeepCapture", "Keep Capture", QKeySequence("Ctrl+Shift+K"));
    menu->addSeparator()->setObjectName("mnuAnalysisSeparator2");
    mnuSetReference = Command(menu, "mnuSetReference", "Set Reference", QKeySequence("Ctrl+R"));
    mnuClearReference =
        Command(menu, "mnuClearReference", "Clear Reference", QKeySequence("Ctrl+Shift+R"));
    menu->addSeparator()->setObjectName("mnuAnalysisSeparator3");
    mnuCursors = Command(menu, "mnuCursors", "Cursors", QKeySequence("Ctrl+K"));
    mnuCursors->setCheckable(true);
    // A new checkable action starts unchecked, so the shared switch is set to agree with it. The
    // toggled signal is connected only further down.
    SetCursorsOn(false);  // off at every start

    connect(mnuExportTrace, &QAction::triggered, this, &AnalysisMenu::ExportTrace);
    connect(mnuSavePicture, &QAction::triggered, this, &AnalysisMenu::SavePicture);
    connect(mnuCopyPicture, &QAction::triggered, this, &AnalysisMenu::CopyPicture);
    connect(mnuMetrics, &QAction::triggered, this, &AnalysisMenu::ShowMetrics);
    connect(mnuTune, &QAction::triggered, this, &AnalysisMenu::ShowTune);
    connect(mnuRuns, &QAction::triggered, this, &AnalysisMenu::ShowRuns);
    connect(mnuKeepCapture, &QAction::triggered, this, &AnalysisMenu::KeepCapture);
    // Runs can change what may be kept, so the commands are refreshed even while no Runs window
    // has been built.
    SetRunsListener([this](RunWindow window) {
        UpdateCommands();
        if (runs_) runs_->RunsChanged(window);
    });
    // The port and the windows' link state change without telling the menu.
    connect(menu, &QMenu::aboutToShow, this, &AnalysisMenu::UpdateCommands);
    connect(mnuSetReference, &QAction::triggered, this, [this] {
        if (TraceSource* source = ActiveSource()) source->SetReference(true);
    });
    connect(mnuClearReference, &QAction::triggered, this, [this] {
        if (TraceSource* source = ActiveSource()) source->SetReference(false);
    });
    connect(mnuCursors, &QAction::toggled, this, &AnalysisMenu::SwitchCursors);
    // Activation changes the target of the commands, and SourceChanged ignores windows in the
    // background, so a trace that arrived there is picked up here.
    connect(area_, &QMdiArea::subWindowActivated, this, [this] {
        UpdateCommands();
        UpdateMetrics();
    });
    // Installed once the actions exist, because a notification leads to UpdateCommands, which uses
    // them.
    SetTraceListener([this](TraceSource* source) { SourceChanged(source); });
    UpdateCommands();
}

AnalysisMenu::~AnalysisMenu() {
    // Both listeners hold this object's pointer and would call into a destroyed menu if they
    // stayed installed.
    SetTraceListener(nullptr);
    SetRunsListener(nullptr);
}

TraceSource* AnalysisMenu::ActiveSource() const {
    // currentSubWindow still names the window while the application is inactive, which
    // activeSubWindow does not. A hidden frame counts as no window, and the cast gives null for a
    // child window that is no trace source.
    QMdiSubWindow* frame = area_->currentSubWindow();
    if (!frame || !frame->isVisible() || !frame->widget()) return nullptr;
    return dynamic_cast<TraceSource*>(frame->widget());
}

void AnalysisMenu::UpdateCommands() {
    TraceSource* source = ActiveSource();
    // Export and reference need a captured trace, while the picture commands need only a window,
    // as a plot can be drawn without one.
    const bool trace = source && source->LastTrace();
    for (QAction* action : {mnuExportTrace, mnuSetReference}) action->setEnabled(trace);
    for (QAction* action : {mnuSavePicture, mnuCopyPicture}) action->setEnabled(source);
    // The source is tested first because with no active source and no current loop window both
    // sides would be null and compare equal. The tune condition below guards its two windows for
    // the same reason.
    mnuFitPicture->setEnabled(source && source == CurrentLoopWindow());
    mnuClearReference->setEnabled(source && source->HasReference());
    // The step response plot takes no cursors.
    mnuCursors->setEnabled(!source || source->TakesCursors());
    // The current loop and the position loop have tuners, and they need the drive.
    Form1* currentLoop = CurrentLoopWindow();
    Form3* positionLoop = PositionLoopWindow();
    mnuTune->setEnabled(
        ((currentLoop && source == currentLoop) || (positionLoop && source == positionLoop)) &&
        ProgramLink().MSComm1.PortOpen());
    if (tune_) tune_->Refresh();
    const std::optional<RunWindow> kept = RunWindowOf(source);
    // The current loop's runs are left out of this command. ShownCaptureKeepable is asked last,
    // only for a window of runs that has a trace.
    mnuKeepCapture->setEnabled(kept && *kept != RunWindow::CurrentLoop && source->LastTrace() &&
                               ShownCaptureKeepable(*kept));
    // Follow is called with null too when no trace window is current.
    if (runs_) runs_->Follow(source);
}

void AnalysisMenu::SourceChanged(TraceSource* source) {
    // A capture in a background window must not change commands or numbers that belong to the
    // current one.
    if (source != ActiveSource()) return;
    UpdateCommands();
    UpdateMetrics();
}

void AnalysisMenu::UpdateMetrics() {
    if (!metrics_) return;
    TraceSource* source = ActiveSource();
    const TraceRecord* trace = source ? source->LastTrace() : nullptr;
    // A missing source and a source without a capture end here alike, so below this point source
    // is not null.
    if (!trace) {
        metrics_->ShowLines({"No trace in the active window."});
        return;
    }
    // With the cursors off a default CursorPair replaces the window's own, so positions left from
    // earlier use do not enter the text.
    metrics_->ShowLines(DescribeTrace(*trace, CursorsOn() ? source->Cursors() : CursorPair{},
                                      metrics_->SamplePeriodUs()));
}

void AnalysisMenu::ShowMetrics() {
    // Built and placed once; later calls only refresh and raise it, so it stays where the user
    // moved it.
    if (!metrics_) {
        metrics_ = new MetricsWindow(window_);
        metrics_->samplePeriodChanged = [this] { UpdateMetrics(); };
        // A window of its own goes where the system puts it, which may be the screen's top-left
        // corner over the menus and the tool window whose numbers it shows: it opens at the top
        // right of the client area instead, clear of the tool windows that open at the left.
        metrics_->adjustSize();
        // The size has to be settled before this, because the left edge is found by subtracting
        // the width from the area's right edge.
        metrics_->move(MetricsPosition(area_, metrics_->frameGeometry().size()));
    }
    UpdateMetrics();
    metrics_->show();
    metrics_->raise();
}

TuneDialog* AnalysisMenu::Tune() const { return tune_; }

void AnalysisMenu::ShowTune() {
    Form1* current = CurrentLoopWindow();
    Form3* position = PositionLoopWindow();
    // A null position window must not count as active when there is no source either, hence the
    // test before the comparison.
    const bool positionLoop = position && ActiveSource() == position;
    QWidget* form = positionLoop ? static_cast<QWidget*>(position) : current;
    // Repeats the menu's condition, since the port or the current window may have changed after
    // the action was enabled. Past this return the chosen loop's window is not null, on which the
    // MayTune call below depends.
    if (!form || (!positionLoop && ActiveSource() != current) || !ProgramLink().MSComm1.PortOpen())
        return;
    if (!tune_) {
        tune_ = new TuneDialog(window_);
        tune_->adjustSize();
        // Beside the current loop window (which opens at the client area's top left) so that
        // its plot stays in sight, or at the top right when there is no room beside it.
        QPoint place = MetricsPosition(area_, tune_->frameGeometry().size());
        // With the area 1000 wide and the loop window 600 wide at its left edge, the dialog would
        // start at 608. A width of 380 ends at 988 and fits; 400 ends at 1008, so the dialog goes
        // to the top right at 592.
        constexpr int kGap = 8;
        const QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
        const QPoint beside = frame->mapToGlobal(QPoint(frame->width() + kGap, 0));
        if (beside.x() + tune_->frameGeometry().width() <=
            area_->mapToGlobal(QPoint(area_->width(), 0)).x())
            place = beside;
        tune_->move(place);
    }
    // A running tune keeps its loop, even when the other loop's window is current by now.
    if (!tune_->Running()) tune_->SetLoop(positionLoop ? TuneLoop::Position : TuneLoop::Current);
    tune_->Refresh();
    // While the scope captures or the pulser runs, their window holds the link from one exchange
    // to the next: the tune is refused until it ends.
    const bool mayTune = positionLoop ? position->MayTune() : current->MayTune();
    // Only a tune that is not running gets the refusal text, so the message of one in progress is
    // not replaced. The dialog opens in either case and shows the reason.
    if (!tune_->Running() && (DriveHeldElsewhere() || !mayTune))
        tune_->message->setText(
            "Refused: another window is capturing or running the pulser. Stop it there, then "
            "Start the tune.");
    tune_->show();
    tune_->raise();
}

void AnalysisMenu::ShowRuns() {
    if (!runs_) {
        runs_ = new RunsWindow(window_);
        // Forwards through the member at the time of the call, so a reportWritten assigned after
        // the Runs window was built is still reached, and an empty one is skipped.
        runs_->reportWritten = [this](const QString& text, const QString& fileName) {
            if (reportWritten) reportWritten(text, fileName);
        };
        runs_->adjustSize();
        // Below the Metrics window's place, clear of the tool windows at the left.
        QPoint place = MetricsPosition(area_, runs_->frameGeometry().size());
        // Uses the Metrics window's height and not its present position: a height of 300 moves the
        // place from 8 to 308 below the area's top. It applies only when Metrics was built before
        // Runs.
        if (metrics_) place.ry() += metrics_->frameGeometry().height();
        runs_->move(place);
    }
    runs_->Follow(ActiveSource());
    runs_->show();
    runs_->raise();
}

void AnalysisMenu::KeepCapture() {
    // The shortcut works without opening the menu, so the refresh on aboutToShow may not have run.
    // Refreshing here makes the enabled state below current.
    UpdateCommands();
    if (!mnuKeepCapture->isEnabled()) return;
    if (const std::optional<RunWindow> window = RunWindowOf(ActiveSource()))
        KeepShownCapture(*window);
}

void AnalysisMenu::SwitchCursors(bool on) {
    // Set before the loop and the metrics, because UpdateMetrics reads the switch through
    // CursorsOn. The switch is shared, so background plots are redrawn as well as the current one.
    SetCursorsOn(on);
    // Every plot that takes cursors shows or drops them, and its zoom comes back when off.
    for (QMdiSubWindow* frame : area_->subWindowList())
        if (auto* source = dynamic_cast<TraceSource*>(frame->widget()))
            if (source->TakesCursors()) source->RefreshPlot();
    UpdateMetrics();
}

int AnalysisMenu::PictureScale() const { return mnuDoubleSize->isChecked() ? 2 : 1; }

QImage AnalysisMenu::Picture(const TraceSource& source) const {
    // Saved and copied pictures both come from here and so have the same scale and fit. The stored
    // sample period is in microseconds and is divided by 1000 for the plot's milliseconds; the CSV
    // export passes it on undivided.
    return source.PlotPicture({.scale = PictureScale(),
                               .fitToTrace = mnuFitPicture->isChecked(),
                               .stepSampleMs = StoredSamplePeriodUs() / 1000});
}

QString AnalysisMenu::ProposedPath(const TraceSource& source, const char* extension) const {
    const QString name =
        ProposedFileName(source.FileNamePrefix(), QDateTime::currentDateTime(), extension);
    // Until a first file has been written there is no remembered folder, and the bare name is
    // proposed.
    return lastFolder_.isEmpty() ? name : QDir(lastFolder_).filePath(name);
}

void AnalysisMenu::Written(const QString& fileName, bool ok) {
    // A failure still reports, with two empty texts, so the receiver hears of both outcomes. The
    // remembered folder changes only after a successful write.
    if (!ok) {
        ShowWriteError(fileName);
        if (reportWritten) reportWritten(QString(), QString());
        return;
    }
    const QFileInfo info(fileName);
    lastFolder_ = info.absolutePath();
    if (reportWritten)
        reportWritten("Wrote " + info.fileName(),
                      QDir::toNativeSeparators(info.absoluteFilePath()));
}

void AnalysisMenu::ExportTrace() {
    TraceSource* source = ActiveSource();
    if (!source || !source->LastTrace()) return;
    // A copy: the window may capture again while the dialog is open.
    const TraceRecord trace = *source->LastTrace();
    const auto chosen =
        AskSaveFileName({"Export Trace", kExportFilter, ProposedPath(*source, "csv"), lastFolder_});
    // The order matters: the optional is dereferenced only once it is known to hold a name. A
    // missing name, an empty one and a refused replacement all leave without writing or reporting.
    if (!chosen || chosen->isEmpty() || !ConfirmReplace(*chosen, "Export Trace")) return;
    Written(*chosen, WriteFileAtomically(
                         *chosen, FormatTraceCsv(trace, {.program = "servolyn",
                                                         .stepSampleUs = StoredSamplePeriodUs()})));
}

void AnalysisMenu::SavePicture() {
    TraceSource* source = ActiveSource();
    if (!source) return;
    // Drawn before the dialog opens, so the file shows the plot as it was when the command was
    // given, even if the window captures again meanwhile.
    const QImage picture = Picture(*source);
    const auto chosen = AskSaveFileName(
        {"Save Picture", kPictureFilter, ProposedPath(*source, "png"), lastFolder_});
    if (!chosen || chosen->isEmpty() || !ConfirmReplace(*chosen, "Save Picture")) return;
    QByteArray png;
    {
        // The inner scope ends the buffer's life before the bytes it wrote into png are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // An encoding that produced no bytes is reported like a failed write, and the chosen file is
    // left untouched because WriteFileAtomically is not called.
    Written(*chosen, !png.isEmpty() && WriteFileAtomically(*chosen, png));
}

void AnalysisMenu::CopyPicture() {
    if (TraceSource* source = ActiveSource()) QApplication::clipboard()->setImage(Picture(*source));
}

bool ConfirmReplace(const QString& fileName, const QString& title) {
    // A name that exists but is no regular file, such as a folder, cannot be replaced, so the user
    // gets an error instead of the question.
    if (const QFileInfo target(fileName); target.exists() && !target.isFile()) {
        ShowFileError();
        return false;
    }
    // A free name passes without a question; the message is shown only when the file exists.
    return !QFileInfo(fileName).exists() ||
           ShowMessage(
               QDir::toNativeSeparators(fileName) + " already exists. Do you want to replace it?",
               title, MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::No;
}
