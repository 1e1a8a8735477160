// servolyn-bench: how fast the tool talks to the drive and draws, measured against hvd731-sim on a
// pseudo-terminal through the real serial port code. Every time is given with its floor: the sum
// of the waits the drive's timing asks for (each Pause of the action, the request's per-byte
// pauses among them), plus half the timer's interval for a timer-driven capture. Ratios to the
// floor, not seconds, are what carries from one machine to the next.
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "analysis/runs.h"
#include "config/drive_transfer.h"
#include "current_loop/current_loop_window.h"
#include "current_loop/drive_tuning.h"
#include "current_loop/step_plot.h"
#include "link/connect_dialog.h"
#include "link/exchange.h"
#include "link/protocol.h"
#include "link/registers.h"
#include "link/write_journal.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "position_loop/position_loop_window.h"
#include "position_loop/pulser_trace.h"
#include "position_loop/pulser_tuning.h"
#include "scope/scope_link.h"
#include "scope/scope_plot.h"
#include "scope/scope_window.h"
#include "scope/trace_state.h"
#include "shell/link_failure_report.h"
#include "shell/main_window.h"

namespace {
QTextStream out(stdout);
QTextStream err(stderr);

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ten kept runs made from `run`, each scaled a little differently so that none hides another.
std::vector<TraceOverlay> TenOverlaidRuns(const TraceRecord& run) {
    std::vector<TraceOverlay> runs;
    for (int k = 0; k < 10; ++k) {
        TraceOverlay overlay{QString("run %1: Kp %2, Ki 40").arg(k + 1).arg(500 + 50 * k), run};
        for (RecordedChannel& channel : overlay.trace.channels)
            for (float& v : channel.values) v *= 0.6f + 0.08f * float(k);
        runs.push_back(std::move(overlay));
    }
    return runs;
}

double HeapMegabytes() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

double RssMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The waits an action makes, in milliseconds, summed while it runs.
class FloorMeter {
  public:
    FloorMeter() {
        ObservePauses([this](int32_t ms) { sumMs_ += std::max(ms, 0); });
    }
    ~FloorMeter() { ObservePauses(nullptr); }
    double Ms() const { return sumMs_; }
    void Reset() { sumMs_ = 0; }

  private:
    double sumMs_ = 0;
};

struct Row {
    QString name;
    QString unit;
    double value = 0;
    double floor = 0;  // 0: a figure without a floor
    QString note;
};

class Bench {
  public:
    Bench(bool quick, bool json) : quick_(quick), json_(json) {}

    // As a user would: Open in the connect dialog, and again when the presence test finds no
    // answer (it allows the drive about ten milliseconds, which a loaded machine can miss).
    bool Connect(const QString& device) {
        Ports().Assign(1, device);
        Recorder().active = true;  // a failure is counted, never waits for a click
        window_ = std::make_unique<MDIForm1>();
        window_->resize(1280, 900);
        window_->show();
        for (int attempt = 0; attempt < 5 && !ProgramLink().MSComm1.PortOpen(); ++attempt) {
            ShowConnectDialog();
            if (!ConnectDialog()) return false;
            ConnectDialog()->openPort->click();
            Pause(100);
        }
        if (ConnectDialog()) ConnectDialog()->close();
        Recorder().messages.clear();
        // The presence test accepts a reply that needed short waits; it is not counted.
        failedAtStart_ = LinkCounters(ProgramLink()).failedReplies;
        return ProgramLink().MSComm1.PortOpen();
    }

    // Each exchange kind, in default (and fast) mode: mean time per exchange against its floor.
    void Exchanges(bool fast) {
        struct Kind {
            const char* name;
            int repeats;
            std::function<bool()> run;
        };
        const int n = quick_ ? 3 : 20;
        const Kind kinds[] = {
            {"read 1 register", n,
             [] { return bool(Exchange(ProgramLink(), kReadRegisters, 0, 1, 12)); }},
            {"write 1 register", n,
             [] {
                 return bool(Exchange(ProgramLink(), kWriteRegister, Reg::CurrentStepTest, 0, 12));
             }},
            {"the 14 reads of Save", std::max(1, n / 4),
             [] { return ReadParameterSet(ProgramLink(), nullptr); }},
            {"600-register block", std::max(1, n / 4),
             [] {
                 return bool(Exchange(ProgramLink(), kReadRegisters, Reg::TraceBlock,
                                      Reg::TraceBlockLength, 12, kScopeBlockRead));
             }},
        };
        for (const Kind& kind : kinds) {
            // The floor is that of a clean exchange: the fewest waits any default run made.
            SetFastLink(ProgramLink(), fast);
            FloorMeter meter;
            double floorMs = fast ? exchangeFloors_[kind.name] : 1e300;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < kind.repeats; ++i) {
                meter.Reset();
                if (!kind.run()) ++failures_;
                if (!fast) floorMs = std::min(floorMs, meter.Ms());
            }
            const double ms = double(clock.nsecsElapsed()) / 1e6 / kind.repeats;
            if (!fast) exchangeFloors_[kind.name] = floorMs;
            Add({QString("%1%2").arg(kind.name, fast ? ", fast link" : ""), "ms", ms, floorMs});
            if (QString(kind.name).startsWith("the 14")) (fast ? saveFast_ : saveDefault_) = ms;
        }
        SetFastLink(ProgramLink(), false);
    }

    // Continuous scope capture for `seconds` at the trace time `item`: captures per minute against
    // the floor, CPU share of one core and RSS over the steady part of the run.
    void Scope(const QString& item, double seconds, bool fast, double defaultFloorMs = 0) {
        window_->Scope->trigger();
        Form5* scope = ScopeWindow();
        if (!scope) {
            err << "bench: the scope window did not open\n";
            ++failures_;
            return;
        }
        scope->Combo1->setCurrentIndex(scope->Combo1->findText(item));
        SetFastLink(ProgramLink(), fast);
        std::vector<double> blockTimes;
        std::vector<double> pauseAtBlock;
        std::vector<double> cpuAtBlock;
        FloorMeter floor;
        QElapsedTimer clock;
        clock.start();
        ObserveRequests(ProgramLink(), [&](uint8_t function, uint16_t reg, uint16_t value) {
            if (function == kReadRegisters && reg == Reg::TraceBlock &&
                value == Reg::TraceBlockLength) {
                blockTimes.push_back(double(clock.nsecsElapsed()) / 1e6);
                if (blockTimes.size() == 2) rssCapturing_ = RssMegabytes();
                pauseAtBlock.push_back(floor.Ms());
                cpuAtBlock.push_back(CpuSeconds());
            }
        });
        const size_t messagesBefore = Recorder().messages.size();
        scope->Command1->click();  // Start
        while (clock.elapsed() < seconds * 1000) Pause(100);
        scope->Command1->click();  // Stop
        while (!ProgramLink().LinkIdle) Pause(10);
        ObserveRequests(ProgramLink(), nullptr);
        SetFastLink(ProgramLink(), false);
        failures_ += int(Recorder().messages.size() - messagesBefore);
        const size_t n = blockTimes.size();
        const QString mode = fast ? ", fast link" : "";
        if (n < 3) {
            err << "bench: too few captures at " << item << mode << "\n";
            ++failures_;
            scope->close();
            return;
        }
        // From the second block read to the last: whole captures only, start-up excluded.
        const double spanMs = blockTimes[n - 1] - blockTimes[1];
        const double perCaptureMs = spanMs / double(n - 2);
        const double timerHalfMs = scope->Timer1->interval() / 2.0;
        const double floorMs =
            fast ? defaultFloorMs
                 : (pauseAtBlock[n - 1] - pauseAtBlock[1]) / double(n - 2) + timerHalfMs;
        const double cpu = (cpuAtBlock[n - 1] - cpuAtBlock[1]) / (spanMs / 1000);
        lastScopeFloorMs_ = floorMs;
        Add({QString("scope at \"%1\"%2, captures per minute").arg(item, mode), "/min",
             60000 / perCaptureMs, 60000 / floorMs,
             QString("%1 ms per capture").arg(perCaptureMs, 0, 'f', 0)});
        Add({QString("scope at \"%1\"%2, CPU").arg(item, mode), "% of a core", 100 * cpu, 0});
        Add({QString("scope at \"%1\"%2, RSS").arg(item, mode), "MB", RssMegabytes(), 0});
        if (item == "100ms") {
            if (fast) {
                fastCadence_ = 60000 / perCaptureMs;
            } else {
                defaultCadence_ = 60000 / perCaptureMs;
                cadenceRatio_ = floorMs / perCaptureMs;
            }
        }
        maxCpu_ = std::max(maxCpu_, 100 * cpu);
        scope->close();
        ProcessEvents();
    }

    // What 500 kept runs cost in memory: pulser captures, the largest runs a window keeps (three
    // channels of the 200 samples a capture holds, the gains and pulser settings, the figures).
    // Heap in use is counted too: freed memory of the measurements before is reused first, which
    // RSS alone would not show.
    void KeptRuns() {
        const double before = RssMegabytes();
        const double heapBefore = HeapMegabytes();
        RunStore store;
        for (int i = 0; i < RunStore::kDefaultCapacity; ++i) {
            TraceRecord trace;
            trace.kind = TraceRecord::Kind::Run;
            trace.sampleMs = 1;
            trace.port = "/dev/ttyUSB0";
            trace.taken = QDateTime::currentDateTimeUtc();
            const ChannelRole roles[] = {ChannelRole::FollowingError, ChannelRole::Velocity,
                                         ChannelRole::Current};
            const char* columns[] = {"following_error_pulses", "velocity_rpm", "current_mA"};
            for (int c = 0; c < 3; ++c) {
                RecordedChannel channel{roles[c], columns[c], "", {}};
                channel.values.resize(200);
                for (size_t k = 0; k < channel.values.size(); ++k)
                    channel.values[k] = float(100 * std::sin(double(k + i) / (7 + c)));
                trace.channels.push_back(std::move(channel));
            }
            std::vector<RunSetting> settings;
            for (const char* name : {"Kp", "Ki", "Kd", "speed", "distance", "dwell", "repeats"})
                settings.push_back({name, double(i % 17 + 1), {}});
            store.Add(MakeRun(RunWindow::PositionLoop, std::move(settings), std::move(trace)));
        }
        const double heap = HeapMegabytes() - heapBefore;
        keptRunsMegabytes_ = std::max(RssMegabytes() - before, heap);
        Add({"500 kept runs, memory added", "MB", keptRunsMegabytes_, 0,
             QString("%1 runs; heap in use %2 MB more").arg(store.Size()).arg(heap, 0, 'f', 2)});
    }

    // The current-loop tune at 2 A from the gains the drive holds (its factory gains), on the
    // default link: its time against the floor of its waits, the step tests it used and the
    // overshoot it proved. Without apply, so the drive ends with the gains it started with.
    void Tune() {
        SetFastLink(ProgramLink(), false);
        const auto kp = Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKp, 1, kWindowAttempts);
        const auto ki = Exchange(ProgramLink(), kReadRegisters, Reg::CurrentKi, 1, kWindowAttempts);
        if (!kp || !ki) {
            ++failures_;
            return;
        }
        DriveTuneRequest request;
        request.settings.kp = kp->Word();
        request.settings.ki = ki->Word();
        request.settings.amplitude = 2;
        FloorMeter meter;
        QElapsedTimer clock;
        clock.start();
        const DriveTuneReport report = TuneCurrentLoopOnDrive(ProgramLink(), request, false);
        tuneSeconds_ = double(clock.nsecsElapsed()) / 1e9;
        const TuneResult& result = report.result;
        tuned_ = result.outcome == TuneOutcome::Tuned && report.problem.isEmpty();
        tuneSteps_ = result.stepsUsed;
        tuneOvershoot_ = result.measured.overshootPercent;
        if (!tuned_) {
            ++failures_;
            err << "bench: the tune did not prove gains: "
                << (report.problem.isEmpty() ? QString::fromStdString(result.message)
                                             : report.problem)
                << "\n";
        }
        Add({"current-loop tune at 2 A from the drive's gains", "s", tuneSeconds_,
             meter.Ms() / 1000,
             QString("%1 step tests, overshoot %2 %, Kp %3 Ki %4 -> Kp %5 Ki %6")
                 .arg(tuneSteps_)
                 .arg(tuneOvershoot_, 0, 'f', 1)
                 .arg(result.oldKp)
                 .arg(result.oldKi)
                 .arg(result.newKp)
                 .arg(result.newKi)});
    }

    // The position-loop tune from the gains the drive holds, at the window's start-up motion
    // (1000 r/min, 100 r/s^2, 40000 pulses, 50 ms, once out and back at 4000 counts a
    // revolution) with the default budget, on the default link: its time, the runs it used and
    // the RMS following error before and after. Without apply. Only in the full run: the runs
    // wait out the motion, some 40 s in all.
    void PositionTune() {
        SetFastLink(ProgramLink(), false);
        int gains[3] = {};
        for (int i = 0; i < 3; ++i) {
            const auto reply = Exchange(ProgramLink(), kReadRegisters,
                                        uint16_t(Reg::PositionKp + i), 1, kWindowAttempts);
            if (!reply) {
                ++failures_;
                return;
            }
            gains[i] = reply->Word();
        }
        PulserTuneRequest request;
        request.settings.start = {gains[0], gains[1], gains[2]};
        request.settings.motion = {3333, 10, 40000, 100, 1};
        QElapsedTimer clock;
        clock.start();
        const PulserTuneReport report = TunePositionLoopOnDrive(ProgramLink(), request, false);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const PositionTuneResult& result = report.result;
        if (result.outcome != PositionTuneOutcome::Tuned || !report.problem.isEmpty() ||
            result.runsUsed > result.budget) {
            ++failures_;
            err << "bench: the position tune did not end tuned within its budget: "
                << (report.problem.isEmpty() ? QString::fromStdString(result.message)
                                             : report.problem)
                << "\n";
        }
        Add({"position-loop tune at the start-up motion", "s", seconds, 0,
             QString("%1 of %2 runs, RMS following error %3 -> %4 pulses")
                 .arg(result.runsUsed)
                 .arg(result.budget)
                 .arg(result.baseline.rmsError, 0, 'f', 2)
                 .arg(result.best.rmsError, 0, 'f', 2)});
    }

    // Each plot redrawn with a full trace, offscreen: median and worst of `repeats`.
    void Redraws() {
        const int repeats = quick_ ? 200 : 1000;
        auto measure = [&](const QString& name, const std::function<void()>& redraw) {
            std::vector<double> times;
            for (int i = 0; i < repeats; ++i) {
                QElapsedTimer clock;
                clock.start();
                redraw();
                times.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
            const double worst = *std::max_element(times.begin(), times.end());
            Add({"redraw, " + name + " (median)", "ms", Median(times), 0,
                 QString("worst %1 ms").arg(worst, 0, 'f', 2)});
            maxRedraw_ = std::max(maxRedraw_, Median(times));
            return Median(times);
        };
        // The same plot with ten kept runs behind its trace.
        auto measureOverlaid = [&](const QString& name, TraceSource& source,
                                   const std::vector<TraceOverlay>& runs,
                                   const std::function<void()>& redraw) {
            source.SetOverlays(runs);
            maxOverlaidRedraw_ = std::max(
                maxOverlaidRedraw_,
                measure(name + QString(" with %1 overlaid runs").arg(runs.size()), redraw));
            source.SetOverlays({});
        };

        window_->I_test->trigger();
        if (Form1* form = CurrentLoopWindow()) {
            form->StepAmps = 2;
            for (size_t i = 0; i < form->StepResponse.size(); ++i)
                form->StepResponse[i] =
                    float(2 * (1 - std::exp(-double(i) / 8)) + 0.2 * std::sin(double(i) / 3));
            const auto redraw = [form] {
                form->Picture1->Redraw(form->StepResponse, form->StepAmps);
                form->Picture1->repaint();
            };
            measure("step response", redraw);
            TraceRecord step;
            step.channels = {{ChannelRole::Current,
                              "current_A",
                              "A",
                              {form->StepResponse.begin(), form->StepResponse.end()}}};
            measureOverlaid("step response", *form, TenOverlaidRuns(step), redraw);
            form->close();
            ProcessEvents();
        }

        window_->P_test->trigger();
        if (Form3* form = PositionLoopWindow()) {
            std::vector<float> block(size_t(Reg::TraceBlockLength));
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = float(1000 * std::sin(double(i % 200) / 20));
            StorePulserTrace(form->Trace, DecodePulserTrace(block, TraceChannels{}, 3, 200,
                                                            CurrentTraceUnits()));
            form->Trace.TraceMeasuredCurrent = form->Trace.TraceMeasuredVelocity =
                form->Trace.TraceFollowingError = kTrue;
            // As after a run's first capture: the plot draws its traces on their scales.
            form->PlotActive = kTrue;
            SetPlotScales(form->View, form->Trace);
            const auto redraw = [form] {
                form->RedrawPositionPlot();
                form->repaint();
            };
            measure("position loop", redraw);
            TraceRecord run;
            run.channels = {
                {ChannelRole::Current, "current_mA", "mA", form->Trace.ChannelTraces[7]},
                {ChannelRole::Velocity, "velocity_rpm", "r/min", form->Trace.ChannelTraces[4]},
                {ChannelRole::FollowingError, "position_p", "pulses",
                 form->Trace.ChannelTraces[0]}};
            measureOverlaid("position loop", *form, TenOverlaidRuns(run), redraw);
            form->close();
            ProcessEvents();
        }

        window_->Scope->trigger();
        if (Form5* scope = ScopeWindow()) {
            scope->Combo1->setCurrentIndex(0);
            scope->Command1->click();
            while (!scope->HasTrace) Pause(20);
            scope->Command1->click();
            while (!ProgramLink().LinkIdle) Pause(10);
            const auto redraw = [scope] {
                scope->Redraw();
                scope->Picture1->repaint();
            };
            measure("scope", redraw);
            if (const TraceRecord* last = scope->LastTrace())
                measureOverlaid("scope", *scope, TenOverlaidRuns(*last), redraw);
            scope->close();
            ProcessEvents();
        }
    }

    // One record of the change journal as a parameter write makes it once its reply is in: the
    // record made, its line formatted and written with write(2) (no fsync), as the main window's
    // journal keeps it.
    void JournalRecords() {
        const int repeats = quick_ ? 500 : 5000;
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            QElapsedTimer clock;
            clock.start();
            JournalledWrite record(ProgramLink(), kWriteRegister, Reg::CurrentKp,
                                   float(600 + i % 2));
            record.Finish(ProgramLink(), true);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        const JournalWriter* journal = InstalledWriteJournal();
        if (!journal || journal->IsOff()) {
            err << "bench: the change journal is off: "
                << (journal ? journal->OffReason() : QString("none installed")) << "\n";
            ++failures_;
        }
        journalRecord_ = Median(times);
        Add({"change journal record, write(2) included (median)", "ms", journalRecord_, 0,
             QString("worst %1 ms").arg(*std::max_element(times.begin(), times.end()), 0, 'f', 3)});
    }

    // Start-up to the main window shown, as a separate run of the program.
    void StartUp(const QString& program) {
        std::vector<double> times;
        for (int i = 0; i < (quick_ ? 1 : 5); ++i) {
            QProcess run;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("SERVOLYN_QUIT_WHEN_SHOWN", "1");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            run.setProcessEnvironment(env);
            QElapsedTimer clock;
            clock.start();
            run.start(program, {"--simulate"});
            if (!run.waitForFinished(20000) || run.exitCode() != 0) {
                err << "bench: " << program << " did not start and end cleanly\n";
                ++failures_;
                return;
            }
            times.push_back(double(clock.nsecsElapsed()) / 1e9);
        }
        startUp_ = Median(times);
        Add({"start-up to the main window shown (and ended)", "s", startUp_, 0});
    }

    // Continuous capture at "100ms" for `minutes`: RSS at start and end, failed exchanges.
    void Soak(double minutes) {
        const uint64_t failedBefore = LinkCounters(ProgramLink()).failedReplies;
        Scope("100ms", minutes * 60, false);
        // From the second capture on: the scope window and its first trace are in place.
        Add({"soak: RSS once capturing", "MB", rssCapturing_, 0});
        Add({"soak: RSS at end", "MB", RssMegabytes(), 0});
        Add({"soak: failed attempts", "",
             double(LinkCounters(ProgramLink()).failedReplies - failedBefore), 0});
    }

    // The goals a quick run must keep, by a wide margin so that timing noise cannot fail it.
    bool Check() const {
        bool ok = true;
        auto require = [&](bool condition, const QString& what) {
            if (!condition) {
                err << "bench: " << what << "\n";
                ok = false;
            }
        };
        require(failures_ == 0, QString("%1 actions failed on a clean link").arg(failures_));
        require(maxCpu_ <= 5, QString("CPU during capture %1 % of a core (goal 5 %)").arg(maxCpu_));
        require(cadenceRatio_ >= 0.90,
                QString("scope cadence %1 of its floor (goal 0.90)").arg(cadenceRatio_));
        require(RssMegabytes() <= 100, QString("RSS %1 MB (goal 100 MB)").arg(RssMegabytes()));
        // Widely missed: past twice the goal, as a loaded machine can halve the speed of a drawing.
        require(maxOverlaidRedraw_ <= 2 * 2,
                QString("redraw with 10 overlaid runs %1 ms (goal 2 ms)").arg(maxOverlaidRedraw_));
        require(journalRecord_ < 1,
                QString("change journal record %1 ms (goal 1 ms)").arg(journalRecord_));
        require(keptRunsMegabytes_ <= 20,
                QString("500 kept runs added %1 MB (goal 20 MB)").arg(keptRunsMegabytes_));
        // A tune (when measured): 3 s on the default link (half again as margin), at most 3 step
        // tests, an overshoot of at most 5 %.
        if (tuneSeconds_ == 0) return ok;
        require(tuned_ && tuneSteps_ <= 3 && tuneOvershoot_ <= 5,
                QString("tune: %1 step tests, overshoot %2 % (goals 3 and 5 %)")
                    .arg(tuneSteps_)
                    .arg(tuneOvershoot_));
        require(tuneSeconds_ <= 4.5,
                QString("tune took %1 s (goal 3 s)").arg(tuneSeconds_, 0, 'f', 2));
        return ok;
    }

    void Print() const {
        if (json_) {
            QJsonArray rows;
            for (const Row& row : rows_) {
                QJsonObject o{{"name", row.name}, {"unit", row.unit}, {"value", row.value}};
                if (row.floor > 0) {
                    o["floor"] = row.floor;
                    o["ratio"] = row.value / row.floor;
                }
                if (!row.note.isEmpty()) o["note"] = row.note;
                rows.append(o);
            }
            out << QJsonDocument(QJsonObject{{"rows", rows},
                                             {"failedActions", failures_},
                                             {"failedAttempts", qint64(FailedAttempts())}})
                       .toJson(QJsonDocument::Indented);
            return;
        }
        out << QString("%1 %2 %3 %4  %5\n")
                   .arg("figure", -52)
                   .arg("value", 10)
                   .arg("floor", 10)
                   .arg("ratio", 7)
                   .arg("");
        for (const Row& row : rows_) {
            out << QString("%1 %2 %3 %4  %5\n")
                       .arg(row.name, -52)
                       .arg(QString::number(row.value, 'f', 2) + " " + row.unit, 10)
                       .arg(row.floor > 0 ? QString::number(row.floor, 'f', 2) : QString(), 10)
                       .arg(row.floor > 0 ? QString::number(row.value / row.floor, 'f', 3)
                                          : QString(),
                            7)
                       .arg(row.note);
        }
        if (fastCadence_ > 0 && defaultCadence_ > 0)
            out << QString("fast link: scope at \"100ms\" %1 x the default link's cadence\n")
                       .arg(fastCadence_ / defaultCadence_, 0, 'f', 2);
        if (saveFast_ > 0 && saveDefault_ > 0)
            out << QString("fast link: the 14 reads of Save %1 x faster\n")
                       .arg(saveDefault_ / saveFast_, 0, 'f', 2);
        out << QString("failed actions on a clean link: %1; failed attempts (retried): %2\n")
                   .arg(failures_)
                   .arg(FailedAttempts());
        out.flush();
    }

    uint64_t FailedAttempts() const {
        return LinkCounters(ProgramLink()).failedReplies - failedAtStart_;
    }
    double LastScopeFloorMs() const { return lastScopeFloorMs_; }

    void Close() {
        ProgramLink().MSComm1.Close();
        window_.reset();
        ProcessEvents();
    }

  private:
    void Add(Row row) {
        if (!json_) err << "  " << row.name << "\n";
        rows_.push_back(std::move(row));
    }
    static void ProcessEvents() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool quick_;
    bool json_;
    std::unique_ptr<MDIForm1> window_;
    std::vector<Row> rows_;
    int failures_ = 0;
    std::map<QString, double> exchangeFloors_;
    double cadenceRatio_ = 0;
    double maxCpu_ = 0;
    double maxRedraw_ = 0;
    double maxOverlaidRedraw_ = 0;
    double startUp_ = 0;
    double defaultCadence_ = 0;
    double fastCadence_ = 0;
    double saveDefault_ = 0;
    double saveFast_ = 0;
    double lastScopeFloorMs_ = 0;
    uint64_t failedAtStart_ = 0;
    double rssCapturing_ = 0;
    double keptRunsMegabytes_ = 0;
    bool tuned_ = false;
    int tuneSteps_ = 0;
    double tuneOvershoot_ = 0;
    double tuneSeconds_ = 0;
    double journalRecord_ = 0;
};

// hvd731-sim on a new pseudo-terminal; its path is the first line it prints.
QString StartSimulator(QProcess& sim, const QString& program) {
    sim.start(program, {});
    if (!sim.waitForReadyRead(5000)) return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}
}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("servolyn-bench");
    BoxLinkReporter boxes;  // where no main window is open
    SetFallbackLinkReporter(&boxes);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures the link, the scope and the plots against hvd731-sim on a pseudo-terminal.");
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "A short run (well under a minute).");
    const QCommandLineOption check("check", "Exit 1 when a figure misses its goal widely.");
    const QCommandLineOption json("json", "Print the figures as JSON.");
    const QCommandLineOption soak("soak", "Capture continuously for MINUTES.", "MINUTES");
    const QCommandLineOption simulator("sim", "The hvd731-sim program.", "PATH",
                                       QApplication::applicationDirPath() + "/../sim/hvd731-sim");
    const QCommandLineOption program("program", "The servolyn program (start-up time).", "PATH",
                                     QApplication::applicationDirPath() + "/../servolyn");
    parser.addOptions({quick, check, json, soak, simulator, program});
    parser.process(app);

    QProcess sim;
    const QString device = StartSimulator(sim, parser.value(simulator));
    if (device.isEmpty()) {
        err << "bench: could not start " << parser.value(simulator) << "\n";
        return 2;
    }
    Bench bench(parser.isSet(quick), parser.isSet(json));
    if (!bench.Connect(device)) {
        err << "bench: could not connect to the drive on " << device << "\n";
        sim.kill();
        return 2;
    }
    const bool isQuick = parser.isSet(quick);
    if (parser.isSet(soak)) {
        bench.Soak(parser.value(soak).toDouble());
    } else {
        bench.Exchanges(false);
        bench.Tune();
        bench.Scope("100ms", isQuick ? 12 : 60, false);
        const double floor100 = bench.LastScopeFloorMs();
        if (!isQuick) {
            bench.Scope("2000ms", 60, false);
            bench.Exchanges(true);
            bench.Scope("100ms", 30, true, floor100);
            bench.PositionTune();
        }
        bench.Redraws();
        bench.KeptRuns();
        bench.JournalRecords();
        bench.StartUp(parser.value(program));
    }
    bench.Close();
    sim.kill();
    sim.waitForFinished();
    bench.Print();
    if (parser.isSet(check) && !bench.Check()) return 1;
    return 0;
}
