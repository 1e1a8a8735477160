// The same trace exported by the windows (Analysis > Export Trace) and written by servolyn-cli
// (--csv), each on a fresh simulated drive, read back by one reader: the same `#` lines but for
// the program and the date, the same columns and the same numbers.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cli/cli_main.h"
#include "current_loop/current_loop_window.h"
#include "link/registers.h"
#include "scope/scope_window.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "sim/trace_recorder.h"
#include "tests/support/test_support.h"
#include "tests/support/trace_csv_reader.h"

namespace {
TraceCsv ReadTraceCsv(const QString& path) { return ReadTraceCsvFile(path); }

// Once the drive has recorded a trace, its recorder holds a planted one instead, with signs and
// fractions in every channel: a position that climbs and falls back, an alternating following
// error, a current of odd counts (fractions of a milliampere) that reverses.
void PlantTrace(TestDrive& fixture) {
    PlantTraceWhenRecorded(fixture, [](int k, MotionSnapshot& s) {
        s.position += k >= 70 && k < 90 ? -130 : 37;
        s.followingError = k % 3 ? -11 : 5;
        s.current = k >= 100 && k < 140 ? -1537 : 1023;
    });
}

enum class Trace { Step, Scope };
}  // namespace

class TraceCsvBothProgramsTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;

    // The window's trace, exported through the Analysis menu.
    TraceCsv FromTheWindow(Trace kind) {
        TestDrive fixture;
        std::unique_ptr<MDIForm1> main(ConnectedMainWindow(fixture));
        if (kind == Trace::Step) {
            ShowCurrentLoopWindow();
            Form1* form = CurrentLoopWindow();
            form->Text1[0]->setText("600");
            form->Text1[1]->setText("200");
            form->Text1[2]->setText("1.5");
            form->Command1->click();
        } else {
            main->Scope->trigger();
            Form5* form = ScopeWindow();
            form->Combo1->setCurrentIndex(form->Combo1->findText("2000ms"));
            form->Command1->click();  // Start
            PlantTrace(fixture);
            form->Timer1Tick();
            form->Command1->click();  // Stop
        }
        const QString path = dir.filePath(kind == Trace::Step ? "window-step.csv" : "window.csv");
        Recorder().fileAnswers.push_back(path);
        main->analysis->mnuExportTrace->trigger();
        main.reset();
        ProcessDeferredDeletes();
        return ReadTraceCsv(path);
    }

    // The same on the command line.
    TraceCsv FromTheCommandLine(Trace kind) {
        TestDrive fixture;
        const QString path = dir.filePath(kind == Trace::Step ? "cli-step.csv" : "cli.csv");
        QStringList args;
        if (kind == Trace::Step) {
            args = {"step", "--amps", "1.5", "--kp", "600", "--ki", "200", "--csv", path};
        } else {
            PlantTrace(fixture);
            args = {"scope", "--time", "2000ms", "--csv", path};
        }
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        CliIo io{outStream, errStream, false};
        const int code = RunCli(args, io, QString());
        errStream.flush();
        if (code != 0) qWarning("servolyn-cli exit %d: %s", code, qPrintable(err));
        return ReadTraceCsv(path);
    }

  private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void bothProgramsWriteTheSameCsv_data() {
        QTest::addColumn<Trace>("kind");
        QTest::addColumn<QStringList>("header");
        QTest::newRow("step test") << Trace::Step << QStringList{"sample", "current_A", "step_A"};
        QTest::newRow("scope capture")
            << Trace::Scope
            << QStringList{"time_ms", "current_A", "velocity_rpm", "following_error_p"};
    }
    void bothProgramsWriteTheSameCsv() {
        QFETCH(Trace, kind);
        QFETCH(QStringList, header);
        const TraceCsv window = FromTheWindow(kind);
        const TraceCsv cli = FromTheCommandLine(kind);

        QCOMPARE(window.header, header);
        QCOMPARE(cli.header, header);
        QCOMPARE(window.rows.size(), size_t(200));
        QCOMPARE(cli.rows.size(), window.rows.size());
        for (size_t i = 0; i < window.rows.size(); ++i) {
            QCOMPARE(cli.rows[i].size(), size_t(header.size()));
            for (size_t c = 0; c < cli.rows[i].size(); ++c) {
                QVERIFY(!std::isnan(cli.rows[i][c]));
                QCOMPARE(cli.rows[i][c], window.rows[i][c]);
            }
        }
        // A trace of something: the step rises, the planted current reverses.
        const auto column = [&](int c) {
            std::vector<double> values;
            for (const auto& row : cli.rows) values.push_back(row[size_t(c)]);
            return values;
        };
        const std::vector<double> current = column(1);
        QVERIFY(*std::max_element(current.begin(), current.end()) > 0.9);
        if (kind == Trace::Scope) QVERIFY(*std::min_element(current.begin(), current.end()) < -1.4);

        // The `#` lines differ only in the program that wrote them and the time.
        QCOMPARE(window.comments.value(0), QString("# program: servolyn " SERVOLYN_VERSION));
        QCOMPARE(cli.comments.value(0), QString("# program: servolyn-cli " SERVOLYN_VERSION));
        QVERIFY(window.comments.value(1).startsWith("# date: "));
        QVERIFY(cli.comments.value(1).startsWith("# date: "));
        QCOMPARE(cli.comments.mid(2), window.comments.mid(2));
        QVERIFY2(cli.comments.size() >= 5, qPrintable(cli.comments.join('\n')));
    }
};

QTEST_MAIN(TraceCsvBothProgramsTest)
#include "trace_csv_both_programs_test.moc"
