// The runs a window keeps: which run goes when the store is full, what the table compares and
// sorts by, and the runs file: a round trip exact to the last bit of each sample, a newer file
// refused naming both versions, and a damaged file refused whole. Several runs as one CSV.
#include "analysis/runs.h"

#include <malloc.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

#include "analysis/runs_file.h"
#include "analysis/trace_metrics.h"
#include "tests/support/trace_csv_reader.h"

namespace {
constexpr int kSamples = 200;

// A step test as the current loop window records it: a first order lag of `tau` samples, with
// `ringing` added as a decaying (or, when `grows`, growing) oscillation.
TraceRecord StepTrace(double amps, double tau, double ringing = 0, bool grows = false) {
    TraceRecord trace;
    trace.kind = TraceRecord::Kind::StepTest;
    trace.stepAmps = amps;
    std::vector<float> response(kSamples);
    for (int i = 0; i < kSamples; ++i)
        response[size_t(i)] =
            float(amps * (1 - std::exp(-i / tau)) +
                  ringing * amps * std::exp((grows ? 1 : -1) * i / 60.0) * std::sin(i / 3.0));
    trace.channels = {
        {ChannelRole::Current, "current_A", "A", response},
        {ChannelRole::StepCommand, "step_A", "A", std::vector<float>(kSamples, float(amps))}};
    trace.port = "/dev/ttyUSB0";
    trace.taken = QDateTime(QDate(2026, 12, 17), QTime(10, 15, 30, 250), QTimeZone(3600));
    return trace;
}

Run StepRun(double kp, double ki, double tau, double ringing = 0, bool grows = false) {
    TraceRecord trace = StepTrace(1.5, tau, ringing, grows);
    trace.settings = {
        {"Kp", QString::number(kp)}, {"Ki", QString::number(ki)}, {"amplitude", "1.5 A"}};
    std::vector<RunSetting> settings = SettingsOf(trace);
    return MakeRun(RunWindow::CurrentLoop, std::move(settings), std::move(trace));
}

// A position loop capture with values a float holds only just, and labels as the window's.
Run PulserRun() {
    TraceRecord trace;
    trace.sampleMs = 1;
    trace.channels = {
        {ChannelRole::Current, "current_mA", "mA", {0.0f, 1.3f, -1e-7f, 1e-45f}, {"I", "mA", 0}},
        {ChannelRole::Velocity,
         "velocity_rpm",
         "r/min",
         {std::numeric_limits<float>::max(), -3000.25f, 0.1f, 2.5f},
         {"V", "r/min", 0}},
        {ChannelRole::FollowingError, "position_p", "pulses", {-32768, 7, 0, 12}, {"P", "p", 0}}};
    trace.port = "COM3 (/dev/ttyS0) é";
    trace.taken = QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 999), QTimeZone(0));
    trace.settings = {{"Kp", "20"}, {"Ki", "0"}, {"Kd", "1.25"}, {"Frequency", "400"}};
    Run run = MakeRun(RunWindow::PositionLoop, {{"Kp", 20, {}}, {"Ki", 0, {}}, {"Kd", 1.25, {}}},
                      std::move(trace));
    run.pinned = true;
    return run;
}

std::vector<int> Numbers(const RunStore& store) {
    std::vector<int> numbers;
    for (const Run& run : store.Runs()) numbers.push_back(run.number);
    return numbers;
}

RunColumn Figure(const char* name) { return {RunColumn::Kind::Figure, name, {}}; }

QStringList ColumnNames(const std::vector<RunColumn>& columns) {
    QStringList names;
    for (const RunColumn& c : columns)
        names << (c.name.isEmpty() ? QString("#%1").arg(int(c.kind)) : c.name);
    return names;
}

// The bits of a float, so that -0 and 0 or two NaNs are told apart.
quint32 Bits(float value) {
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void CompareRuns(const Run& got, const Run& want) {
    QCOMPARE(got.number, want.number);
    QCOMPARE(got.window, want.window);
    QCOMPARE(got.pinned, want.pinned);
    QCOMPARE(got.settings.size(), want.settings.size());
    for (size_t i = 0; i < got.settings.size(); ++i) {
        QCOMPARE(got.settings[i].name, want.settings[i].name);
        QCOMPARE(got.settings[i].value, want.settings[i].value);
        QCOMPARE(got.settings[i].unit, want.settings[i].unit);
    }
    QCOMPARE(got.figures.size(), want.figures.size());
    for (size_t i = 0; i < got.figures.size(); ++i) {
        QCOMPARE(got.figures[i].name, want.figures[i].name);
        QCOMPARE(got.figures[i].value, want.figures[i].value);
    }
    const TraceRecord& a = got.trace;
    const TraceRecord& b = want.trace;
    QCOMPARE(a.kind, b.kind);
    QCOMPARE(a.sampleMs, b.sampleMs);
    QCOMPARE(a.stepAmps, b.stepAmps);
    QCOMPARE(a.port, b.port);
    QCOMPARE(a.taken, b.taken);
    QCOMPARE(a.taken.offsetFromUtc(), b.taken.offsetFromUtc());
    QCOMPARE(a.settings.size(), b.settings.size());
    for (size_t i = 0; i < a.settings.size(); ++i) {
        QCOMPARE(a.settings[i].name, b.settings[i].name);
        QCOMPARE(a.settings[i].value, b.settings[i].value);
    }
    QCOMPARE(a.channels.size(), b.channels.size());
    for (size_t c = 0; c < a.channels.size(); ++c) {
        QCOMPARE(a.channels[c].role, b.channels[c].role);
        QCOMPARE(a.channels[c].column, b.channels[c].column);
        QCOMPARE(a.channels[c].unit, b.channels[c].unit);
        QCOMPARE(a.channels[c].label.name, b.channels[c].label.name);
        QCOMPARE(a.channels[c].label.unit, b.channels[c].label.unit);
        QCOMPARE(a.channels[c].label.decimals, b.channels[c].label.decimals);
        QCOMPARE(a.channels[c].values.size(), b.channels[c].values.size());
        for (size_t i = 0; i < a.channels[c].values.size(); ++i)
            QCOMPARE(Bits(a.channels[c].values[i]), Bits(b.channels[c].values[i]));
    }
}

QByteArray FileOf(const std::vector<Run>& runs) {
    auto text = FormatRunsFile(runs, "servolyn 1.1");
    if (auto* refused = std::get_if<RunsFileError>(&text)) qWarning() << refused->message;
    return std::get<QByteArray>(text);
}

// A file's JSON changed by `change`, as text again.
QByteArray Changed(const QByteArray& file, const std::function<void(QJsonObject&)>& change) {
    QJsonObject object = QJsonDocument::fromJson(file).object();
    change(object);
    return QJsonDocument(object).toJson();
}

// Changes the object at a path of keys and list indices inside the file ("runs", 1, "trace").
using Step = std::variant<const char*, int>;
void At(QJsonObject& root, std::vector<Step> path, const std::function<void(QJsonValueRef)>& f) {
    std::function<void(QJsonValueRef, size_t)> walk = [&](QJsonValueRef ref, size_t i) {
        if (i == path.size()) {
            f(ref);
            return;
        }
        if (std::holds_alternative<const char*>(path[i])) {
            QJsonObject o = ref.toObject();
            walk(o[QLatin1String(std::get<const char*>(path[i]))], i + 1);
            ref = o;
        } else {
            QJsonArray a = ref.toArray();
            walk(a[std::get<int>(path[i])], i + 1);
            ref = a;
        }
    };
    QJsonObject o = root;
    QJsonValue holder(o);
    QJsonArray box{holder};
    walk(box[0], 0);
    root = box[0].toObject();
}
using Damage = std::function<QByteArray(const QByteArray&)>;
Damage Set(std::vector<Step> path, QJsonValue value) {
    return [=](const QByteArray& file) {
        return Changed(file,
                       [&](QJsonObject& o) { At(o, path, [&](QJsonValueRef r) { r = value; }); });
    };
}
Damage Remove(std::vector<Step> path, const char* key) {
    return [=](const QByteArray& file) {
        return Changed(file, [&](QJsonObject& o) {
            At(o, path, [&](QJsonValueRef r) {
                QJsonObject inner = r.toObject();
                inner.remove(QLatin1String(key));
                r = inner;
            });
        });
    };
}
}  // namespace

Q_DECLARE_METATYPE(Damage)

class RunsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    }

    // The oldest unpinned run makes room; pinned runs stay however old; numbers are never
    // given twice, not even after the newest run was deleted.
    void fullStoreEvictsTheOldestUnpinnedRun() {
        RunStore store(3);
        for (int i = 0; i < 3; ++i) QCOMPARE(store.Add(StepRun(10 + i, 1, 5)), i + 1);
        QVERIFY(store.SetPinned(1, true));
        QCOMPARE(store.Add(StepRun(13, 1, 5)), 4);
        QCOMPARE(Numbers(store), (std::vector<int>{1, 3, 4}));
        QCOMPARE(store.Find(1)->Setting("Kp")->value, 10.0);

        QVERIFY(store.SetPinned(3, true));
        QVERIFY(store.SetPinned(4, true));
        QCOMPARE(store.Add(StepRun(14, 1, 5)), std::nullopt);  // every run pinned: none goes
        QCOMPARE(Numbers(store), (std::vector<int>{1, 3, 4}));
        QVERIFY(store.SetPinned(3, false));
        QCOMPARE(store.Add(StepRun(15, 1, 5)), 5);
        QCOMPARE(Numbers(store), (std::vector<int>{1, 4, 5}));

        QVERIFY(store.Remove(5));
        QVERIFY(!store.Remove(5));
        QVERIFY(!store.SetPinned(5, true));
        QCOMPARE(store.Add(StepRun(16, 1, 5)), 6);
        QCOMPARE(store.Find(6)->Setting("Kp")->value, 16.0);
        QCOMPARE(store.Find(2), nullptr);
    }

    // Runs from a file keep their numbers and pins; a store too small for them drops what Add
    // would have dropped, and counts on after the highest number.
    void replacedRunsKeepTheirNumbers() {
        std::vector<Run> runs;
        for (int number : {4, 9, 12, 20}) {
            runs.push_back(StepRun(number, 1, 5));
            runs.back().number = number;
        }
        runs[0].pinned = true;
        RunStore store(3);
        store.Add(StepRun(1, 1, 5));
        store.Replace(runs);
        QCOMPARE(Numbers(store), (std::vector<int>{4, 12, 20}));
        QVERIFY(store.Find(4)->pinned);
        QCOMPARE(store.Add(StepRun(1, 1, 5)), 21);
    }

    // The table compares what tells the runs apart: a setting the same in every run is no
    // column, one missing in some run is; a lone run shows all its settings.
    void tableShowsTheSettingsThatDiffer_data() {
        QTest::addColumn<std::vector<Run>>("runs");
        QTest::addColumn<QStringList>("settings");
        QTest::newRow("one run") << std::vector<Run>{StepRun(10, 2, 5)}
                                 << QStringList{"Kp", "Ki", "amplitude"};
        QTest::newRow("Kp differs")
            << std::vector<Run>{StepRun(10, 2, 5), StepRun(12, 2, 5)} << QStringList{"Kp"};
        QTest::newRow("all alike")
            << std::vector<Run>{StepRun(10, 2, 5), StepRun(10, 2, 9)} << QStringList{};
        Run noKi = StepRun(10, 2, 5);
        noKi.settings.erase(noKi.settings.begin() + 1);
        QTest::newRow("Ki missing in one")
            << std::vector<Run>{StepRun(10, 2, 5), noKi} << QStringList{"Ki"};
        Run otherUnit = StepRun(10, 2, 5);
        otherUnit.settings[2].unit = "mA";
        QTest::newRow("unit differs")
            << std::vector<Run>{StepRun(10, 2, 5), otherUnit} << QStringList{"amplitude"};
    }
    void tableShowsTheSettingsThatDiffer() {
        QFETCH(std::vector<Run>, runs);
        QFETCH(QStringList, settings);
        RunStore store;
        for (Run& run : runs) store.Add(std::move(run));
        QCOMPARE(ColumnNames(store.DifferingSettings()), settings);
        // Number and time first, then the settings, then the step test's figures.
        const std::vector<RunColumn> columns = store.Columns();
        QCOMPARE(columns[0].kind, RunColumn::Kind::Number);
        QCOMPARE(columns[1].kind, RunColumn::Kind::Time);
        QCOMPARE(ColumnNames({columns.begin() + 2, columns.begin() + 2 + settings.size()}),
                 settings);
        QCOMPARE(ColumnNames({columns.begin() + 2 + settings.size(), columns.end()}),
                 (QStringList{"rise 10-90 %", "overshoot", "settling 5 %", "settling 2 %",
                              "final value", "steady-state error"}));
    }

    // A full store of captures as the windows take them (three channels of 200 samples, labels
    // and settings) is a small part of the memory a session may take: heap bytes, not time.
    void fullStoreStaysSmall() {
        const auto heap = [] { return qint64(mallinfo2().uordblks); };
        const qint64 before = heap();
        {
            RunStore store;
            for (int i = 0; i < RunStore::kDefaultCapacity + 20; ++i) {
                Run run = PulserRun();
                for (RecordedChannel& channel : run.trace.channels)
                    channel.values.assign(200, float(i));
                run.pinned = false;
                store.Add(std::move(run));
            }
            QCOMPARE(store.Size(), RunStore::kDefaultCapacity);
            const qint64 used = heap() - before;
            QVERIFY2(used < 20 << 20, qPrintable(QString("%1 bytes").arg(used)));
            qInfo("500 runs: %lld KB", used / 1024);
        }
    }

    // Sorted by settling time the fastest run comes first and a run that never settles comes
    // last, in either direction; equal values keep the order they were taken in.
    void sortedBySettlingTime() {
        RunStore store;
        store.Add(StepRun(10, 1, 20));            // 1: slow
        store.Add(StepRun(11, 1, 3, 0.5, true));  // 2: growing oscillation, never settles
        store.Add(StepRun(12, 1, 4));             // 3: fast
        store.Add(StepRun(13, 1, 10));            // 4: middle
        store.Add(StepRun(14, 1, 4));             // 5: as fast as 3
        const RunColumn settling = Figure("settling 5 %");
        QCOMPARE(store.Find(2)->Figure("settling 5 %")->value, std::nullopt);
        QCOMPARE(RunCellText(*store.Find(2), settling), QString());
        QCOMPARE(store.SortedNumbers(settling), (std::vector<int>{3, 5, 4, 1, 2}));
        QCOMPARE(store.SortedNumbers(settling, true), (std::vector<int>{1, 4, 5, 3, 2}));
        const RunColumn kp{RunColumn::Kind::Setting, "Kp", {}};
        QCOMPARE(store.SortedNumbers(kp, true), (std::vector<int>{5, 4, 3, 2, 1}));
        // The settling column's figure is the Metrics window's number.
        const StepMetrics m = MeasureStep(store.Find(4)->trace.channels[0].values, 1.5);
        QCOMPARE(RunSortKey(*store.Find(4), settling), std::optional<double>(*m.settle5Samples));
    }

    // The port is a column once the runs were taken on more than one; cells give a unit the
    // header does not.
    void portColumnAndCells() {
        RunStore store;
        store.Add(StepRun(10, 1, 5));
        const std::vector<RunColumn> onePort = store.Columns();
        QVERIFY(std::none_of(onePort.begin(), onePort.end(),
                             [](const RunColumn& c) { return c.kind == RunColumn::Kind::Port; }));
        Run other = StepRun(10, 1, 5);
        other.trace.port = "/dev/ttyUSB1";
        other.settings[2] = {"amplitude", 800, "mA"};
        store.Add(std::move(other));
        const std::vector<RunColumn> columns = store.Columns();
        QCOMPARE(columns[2].kind, RunColumn::Kind::Port);
        QCOMPARE(RunCellText(*store.Find(2), columns[2]), QString("/dev/ttyUSB1"));
        QCOMPARE(store.SortedNumbers(columns[2]), (std::vector<int>{1, 2}));
        QCOMPARE(RunCellText(*store.Find(1), columns[3]), QString("1.5"));
        QCOMPARE(RunCellText(*store.Find(2), columns[3]), QString("800 mA"));
        QCOMPARE(RunCellText(*store.Find(1), columns[1]), QString("10:15:30"));
    }

    void settingsTakeTheirNumbersFromTheTrace() {
        TraceRecord trace;
        trace.settings = {{"Kp", "600"},
                          {"step", "1.5 A"},
                          {"encoder", "8000 CPR"},
                          {"mode", "fast"},
                          {"Ki", " 0 "}};
        const std::vector<RunSetting> settings = SettingsOf(trace);
        QCOMPARE(settings.size(), size_t(4));
        QCOMPARE(settings[0].value, 600.0);
        QCOMPARE(settings[1].value, 1.5);
        QCOMPARE(settings[1].unit, QString("A"));
        QCOMPARE(settings[2].unit, QString("CPR"));
        QCOMPARE(settings[3].name, QString("Ki"));
        QCOMPARE(settings[3].value, 0.0);
    }

    // Everything a run holds comes back from its file, each sample to the bit; the figures are
    // measured again from the trace.
    void runsFileRoundTrip() {
        std::vector<Run> runs{StepRun(600, 0, 4.5, 0.2), PulserRun(), StepRun(700, 30, 9)};
        runs[0].number = 3;
        runs[1].number = 7;
        runs[2].number = 12;
        runs[2].trace.taken = {};  // not known
        QTemporaryDir dir;
        const QString file = dir.filePath("session.runs");
        QString reason;
        QVERIFY2(SaveRunsFile(file, runs, "servolyn 1.1", &reason), qPrintable(reason));
        auto opened = OpenRunsFile(file);
        // The message is built whether the check passes or not.
        const auto* refused = std::get_if<RunsFileError>(&opened);
        QVERIFY2(!refused, qPrintable(refused ? refused->message : QString()));
        const auto& back = std::get<std::vector<Run>>(opened);
        QCOMPARE(back.size(), runs.size());
        for (size_t i = 0; i < runs.size(); ++i) CompareRuns(back[i], runs[i]);
        // A float's shortest text, not the double's.
        QVERIFY(FileOf(runs).contains("1.3,"));
        QVERIFY(!FileOf(runs).contains("1.29999"));
    }

    void newerFileIsRefusedNamingBothVersions() {
        const QByteArray newer = Set({"version"}, kRunsFileVersion + 1)(FileOf({PulserRun()}));
        const auto parsed = ParseRunsFile(newer);
        QVERIFY(std::holds_alternative<RunsFileError>(parsed));
        const QString message = std::get<RunsFileError>(parsed).message;
        QVERIFY2(message.contains(QString("version %1").arg(kRunsFileVersion + 1)) &&
                     message.contains(QString("version %1").arg(kRunsFileVersion)),
                 qPrintable(message));
    }

    // One fault anywhere, even in the last run after good ones, refuses the whole file, with a
    // message that says where.
    void damagedFileIsRefusedWhole_data() {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("says");
        const std::vector<Step> last{"runs", 2};
        QTest::newRow("cut short")
            << Damage([](const QByteArray& f) { return f.left(f.size() / 2); })
            << "Not a runs file";
        QTest::newRow("no JSON") << Damage([](const QByteArray&) { return QByteArray("Kp=600"); })
                                 << "Not a runs file";
        QTest::newRow("another format")
            << Set({"format"}, "servolyn parameters") << "Not a runs file";
        QTest::newRow("version missing") << Remove({}, "version") << "version: missing";
        QTest::newRow("version as text") << Set({"version"}, "1") << "version: should be";
        QTest::newRow("version 0") << Set({"version"}, 0) << "version: not a whole number";
        QTest::newRow("runs not a list") << Set({"runs"}, QJsonObject{}) << "runs: should be";
        QTest::newRow("run not an object") << Set(last, 5) << "run 3 in the file";
        QTest::newRow("number twice") << Set({"runs", 2, "number"}, 1) << "taken twice";
        QTest::newRow("number 0") << Set({"runs", 2, "number"}, 0) << "number";
        QTest::newRow("number 1.5") << Set({"runs", 2, "number"}, 1.5) << "number";
        QTest::newRow("unknown window")
            << Set({"runs", 2, "window"}, "oscilloscope") << "unknown window";
        QTest::newRow("pinned as text") << Set({"runs", 2, "pinned"}, "yes") << "pinned";
        QTest::newRow("setting value as text")
            << Set({"runs", 2, "settings", 0, "value"}, "600") << "setting 1, value";
        QTest::newRow("trace missing") << Remove(last, "trace") << "trace: missing";
        QTest::newRow("unknown kind")
            << Set({"runs", 2, "trace", "kind"}, "sweep") << "unknown kind";
        QTest::newRow("bad time") << Set({"runs", 2, "trace", "taken"}, "yesterday")
                                  << "no date and time";
        QTest::newRow("negative period") << Set({"runs", 2, "trace", "sampleMs"}, -1) << "negative";
        QTest::newRow("no channels")
            << Set({"runs", 2, "trace", "channels"}, QJsonArray{}) << "no channels";
        QTest::newRow("samples not the trace's")
            << Set({"runs", 2, "trace", "samples"}, 199) << "200 values where the trace has 199";
        QTest::newRow("one value short") << Damage([&](const QByteArray& f) {
            return Changed(f, [&](QJsonObject& o) {
                At(o, {"runs", 2, "trace", "channels", 1, "values"}, [](QJsonValueRef r) {
                    QJsonArray a = r.toArray();
                    a.removeLast();
                    r = a;
                });
            });
        }) << "channel 2: 199 values";
        QTest::newRow("unknown role")
            << Set({"runs", 2, "trace", "channels", 0, "role"}, "torque") << "unknown role";
        QTest::newRow("label decimals -1")
            << Set({"runs", 2, "trace", "channels", 0, "label", "decimals"}, -1) << "decimals";
        QTest::newRow("value as text") << Set({"runs", 2, "trace", "channels", 0, "values", 5}, "1")
                                       << "value 6: not a number";
        // What a writer makes of a value that is not finite, and what a hand makes of it.
        QTest::newRow("value null")
            << Set({"runs", 2, "trace", "channels", 0, "values", 5}, QJsonValue::Null)
            << "value 6: not a number";
        const Damage marked = Set({"runs", 2, "trace", "channels", 0, "values", 5}, 123456.5);
        QTest::newRow("value 1e999")
            << Damage([=](const QByteArray& f) { return marked(f).replace("123456.5", "1e999"); })
            << "Not a runs file";
        QTest::newRow("value beyond a float")
            << Set({"runs", 2, "trace", "channels", 0, "values", 5}, 1e300) << "too large";
    }
    void damagedFileIsRefusedWhole() {
        QFETCH(Damage, damage);
        QFETCH(QString, says);
        std::vector<Run> runs{StepRun(600, 0, 5), PulserRun(), StepRun(700, 3, 6)};
        for (size_t i = 0; i < runs.size(); ++i) runs[i].number = int(i + 1);
        const QByteArray good = FileOf(runs);
        QVERIFY(std::holds_alternative<std::vector<Run>>(ParseRunsFile(good)));
        const auto parsed = ParseRunsFile(damage(good));
        QVERIFY(std::holds_alternative<RunsFileError>(parsed));
        const QString message = std::get<RunsFileError>(parsed).message;
        QVERIFY2(message.contains(says), qPrintable(message));
    }

    // A file names itself in the message, and one that is not a regular file is not read.
    void openNamesTheFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath("broken.runs");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{");
        out.close();
        const auto opened = OpenRunsFile(file);
        QVERIFY(std::holds_alternative<RunsFileError>(opened));
        QVERIFY(std::get<RunsFileError>(opened).message.startsWith(file + ": "));
        QVERIFY(std::holds_alternative<RunsFileError>(OpenRunsFile(dir.path())));
    }

    // A value no reader would take is refused when saving, and the old file stays.
    void runThatNoFileCanHoldIsRefused() {
        QTemporaryDir dir;
        const QString file = dir.filePath("session.runs");
        QVERIFY(SaveRunsFile(file, {StepRun(600, 0, 5)}, "servolyn 1.1"));
        const QByteArray before = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        Run bad = StepRun(600, 0, 5);
        bad.trace.channels[0].values[7] = std::numeric_limits<float>::quiet_NaN();
        QString reason;
        QVERIFY(!SaveRunsFile(file, {StepRun(1, 1, 5), bad}, "servolyn 1.1", &reason));
        QVERIFY2(reason.contains("current_A"), qPrintable(reason));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Several runs in one CSV: a `run` column, the settings, then the trace's own columns, each
    // row as the trace's own file has it; a setting named as a trace column is told apart.
    void severalRunsAsOneCsv() {
        Run a = StepRun(600, 0, 5);
        a.number = 2;
        Run b = StepRun(700.5, 10, 8);
        b.number = 5;
        b.settings.push_back({"step", 2, "A"});
        b.trace.port = "/dev/ttyUSB1";
        const QByteArray csv = FormatRunsCsv({&a, &b}, {.program = "servolyn"});
        const TraceCsv parsed = ParseTraceCsv(csv);
        QCOMPARE(parsed.header, (QStringList{"run", "Kp", "Ki", "amplitude_A", "setting_step_A",
                                             "sample", "current_A", "step_A"}));
        QCOMPARE(parsed.Comment("# trace time"), QString("# trace time: 200 samples"));
        QCOMPARE(parsed.Comment("# run 5"),
                 QString("# run 5: date: 2026-12-17T10:15:30+01:00, port: /dev/ttyUSB1, "
                         "Kp: 700.5, Ki: 10, amplitude: 1.5 A"));
        QCOMPARE(parsed.Comment("# Kp"), QString());  // settings are per run, in the columns
        QCOMPARE(parsed.rows.size(), size_t(2 * kSamples));
        const TraceCsv alone = ParseTraceCsv(FormatTraceCsv(b.trace, {}));
        for (size_t i = 0; i < parsed.rows.size(); ++i) {
            const std::vector<double>& row = parsed.rows[i];
            const bool second = i >= kSamples;
            QCOMPARE(row[0], second ? 5.0 : 2.0);
            QCOMPARE(row[1], second ? 700.5 : 600.0);
            QCOMPARE(row[2], second ? 10.0 : 0.0);
            QCOMPARE(row[3], 1.5);
            QCOMPARE(std::isnan(row[4]), !second);  // only the second run has it
            if (second)
                QCOMPARE(std::vector<double>(row.begin() + 5, row.end()), alone.rows[i - kSamples]);
        }

        // Runs of different sample periods: no one trace time in the head.
        Run slow = PulserRun(), fast = PulserRun();
        fast.number = 2;
        fast.trace.sampleMs = 0.5;
        const TraceCsv mixed = ParseTraceCsv(FormatRunsCsv({&slow, &fast}, {}));
        QCOMPARE(mixed.Comment("# trace time"), QString());
        QCOMPARE(mixed.Comment("# sample period"), QString());
        QCOMPARE(mixed.rows[5][4], 0.5);  // the second run's second sample, at its own time
    }

  private:
    QTemporaryDir state;
};

QTEST_GUILESS_MAIN(RunsTest)
#include "runs_test.moc"
