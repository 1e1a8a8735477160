// The gain and setting boxes of the current loop and position loop windows on the simulated
// drive: the editing shortcuts reach the box past the key filter (no status flash, nothing sent),
// Ctrl+X in a box cuts instead of ending the program through File > Exit, and a paste or a drop
// goes in whole when it is a number the filter would let be typed, and not at all otherwise.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

#include "current_loop/current_loop_window.h"
#include "platform/numeric_box.h"
#include "position_loop/position_loop_window.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {
enum class Window { CurrentLoop, PositionLoop };
enum class Way { CtrlV, ShiftInsert, ContextMenu, Drop };

// A status text that a flash would have replaced by "Ready".
const QString kUntouched = "status before the key";

// What a clipboard holds after a copy from a document: 100 characters of prose with numbers.
const QString kProse =
    "Set Kp to 150 and Ki to 20 for this motor, then run a 1 A step, and check the overshoot on "
    "the plot.";

void AddBoxKinds() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("tab");  // the position loop's tab that holds the box
    QTest::newRow("current loop Kp") << int(Window::CurrentLoop) << 0 << -1;
    QTest::newRow("current loop step") << int(Window::CurrentLoop) << 2 << -1;
    QTest::newRow("position loop Kp") << int(Window::PositionLoop) << 0 << 0;
    QTest::newRow("position loop CAM numerator") << int(Window::PositionLoop) << 5 << 0;
    QTest::newRow("position loop pulser velocity") << int(Window::PositionLoop) << 9 << 1;
}

// The clipboard's text put into `box` the way a user does it.
bool Paste(QLineEdit* box, Way way, const QString& text) {
    QApplication::clipboard()->setText(text);
    switch (way) {
        case Way::CtrlV:
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            return true;
        case Way::ShiftInsert:
            QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
            return true;
        case Way::ContextMenu: {
            const QPoint at(2, box->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
            QCoreApplication::sendEvent(box, &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            QAction* paste = nullptr;
            for (QAction* action : menu->actions())
                if (action->text().startsWith("&Paste")) paste = action;
            if (paste) paste->trigger();
            menu->close();
            return paste != nullptr;
        }
        case Way::Drop: {
            // Dropped at the end of the box, once the box has taken the drag as it entered.
            QMimeData dragged;
            dragged.setText(text);
            const QPoint at(box->width() - 2, box->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
            if (!enter.isAccepted()) {
                QDragLeaveEvent leave;
                QCoreApplication::sendEvent(box, &leave);
                return true;
            }
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton,
                            Qt::NoModifier);
            QCoreApplication::sendEvent(box, &drop);
            return true;
        }
    }
    return false;
}
}  // namespace

class EntryBoxEditingTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TestDrive> fixture;
    std::unique_ptr<MDIForm1> main;

    // The box, shown on its tab, with the focus in an active main window.
    QLineEdit* OpenBox(int window, int box, int tab) {
        QLineEdit* entry = nullptr;
        if (Window(window) == Window::CurrentLoop) {
            ShowCurrentLoopWindow();
            entry = CurrentLoopWindow()->Text1[size_t(box)];
        } else {
            ShowPositionLoopWindow();
            Form3* form = PositionLoopWindow();
            form->SSTab1Tabs->setCurrentIndex(tab);
            entry = form->Text1[size_t(box)];
        }
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get())) return nullptr;
        entry->setFocus(Qt::MouseFocusReason);
        fixture->ClearLog();
        return entry;
    }

  private slots:
    void initTestCase() { QCOMPARE(kProse.size(), 100); }
    void init() {
        fixture = std::make_unique<TestDrive>();
        main.reset(ConnectedMainWindow(*fixture));
    }
    void cleanup() {
        main.reset();
        ProcessDeferredDeletes();
        fixture.reset();
    }

    // Ctrl+A then "150" in a box holding 200 gives 150, not 200150; Ctrl+C, Ctrl+X, Ctrl+Z and
    // Ctrl+V edit the box; none of them flashes the status text or sends anything.
    void editingShortcutsReachTheBox_data() { AddBoxKinds(); }
    void editingShortcutsReachTheBox() {
        QFETCH(int, window);
        QFETCH(int, box);
        QFETCH(int, tab);
        QLineEdit* entry = OpenBox(window, box, tab);
        QVERIFY(entry);
        QSignalSpy exits(main->exit, &QAction::triggered);
        entry->setText("200");
        SetStatusText(kUntouched);
        const auto key = [entry](Qt::Key k) { QTest::keyClick(entry, k, Qt::ControlModifier); };

        key(Qt::Key_A);
        QCOMPARE(entry->selectedText(), QString("200"));
        QCOMPARE(StatusText(), kUntouched);
        QTest::keyClicks(entry, "150");
        QCOMPARE(entry->text(), QString("150"));

        SetStatusText(kUntouched);
        key(Qt::Key_A);
        key(Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), QString("150"));
        QApplication::clipboard()->clear();
        key(Qt::Key_X);  // also File > Exit's shortcut: the box takes it
        QCOMPARE(entry->text(), QString());
        QCOMPARE(QApplication::clipboard()->text(), QString("150"));
        QCOMPARE(exits.count(), 0);
        QVERIFY(main->isVisible());
        key(Qt::Key_Z);
        QCOMPARE(entry->text(), QString("150"));
        entry->end(false);
        key(Qt::Key_V);
        QCOMPARE(entry->text(), QString("150150"));
        QCOMPARE(StatusText(), kUntouched);
        QVERIFY(fixture->requests().empty());
        QVERIFY(fixture->messages().empty());
    }

    // Every way of pasting and dropping, with the texts it must take whole or leave out.
    void pasteGoesInWholeOrNotAtAll_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("way");
        const struct {
            const char* name;
            Way way;
        } ways[] = {{"Ctrl+V", Way::CtrlV},
                    {"Shift+Insert", Way::ShiftInsert},
                    {"context menu", Way::ContextMenu},
                    {"drop", Way::Drop}};
        const struct {
            const char* name;
            Window window;
            int box, tab;
        } boxes[] = {{"current loop Kp", Window::CurrentLoop, 0, -1},
                     {"current loop step", Window::CurrentLoop, 2, -1},
                     {"position loop Kp", Window::PositionLoop, 0, 0},
                     {"position loop CAM numerator", Window::PositionLoop, 5, 0},
                     {"position loop pulser velocity", Window::PositionLoop, 9, 1}};
        for (const auto& b : boxes)
            for (const auto& w : ways)
                QTest::addRow("%s, %s", b.name, w.name)
                    << int(b.window) << b.box << b.tab << int(w.way);
    }
    void pasteGoesInWholeOrNotAtAll() {
        QFETCH(int, window);
        QFETCH(int, box);
        QFETCH(int, tab);
        QFETCH(int, way);
        QLineEdit* entry = OpenBox(window, box, tab);
        QVERIFY(entry);
        const struct {
            QString pasted;
            QString after;  // the box held "7" with the cursor at its end
        } cases[] = {
            {"123", "7123"}, {" 123\r\n", "7123"}, {"\t.5 ", "7.5"}, {"12a3", "7"}, {"-5", "7"},
            {"2e3", "7"},    {"1 2", "7"},         {kProse, "7"},    {" \n", "7"},
        };
        for (const auto& c : cases) {
            entry->setText("7");
            SetStatusText(kUntouched);
            QVERIFY(Paste(entry, Way(way), c.pasted));
            QCOMPARE(entry->text(), c.after);
            // Never committed: no exchange, no flash, no clamp written back.
            QCOMPARE(StatusText(), kUntouched);
            QVERIFY2(fixture->requests().empty(), qPrintable(c.pasted));
        }
        QVERIFY(fixture->messages().empty());
    }

    // A dragged text the box would refuse is refused as the drag enters: no drop is offered.
    void refusedDragIsNotOffered() {
        QLineEdit* entry = OpenBox(int(Window::CurrentLoop), 0, -1);
        QVERIFY(entry);
        for (const auto& [text, offered] :
             {std::pair{QString("12a3"), false}, std::pair{QString(" 42 "), true}}) {
            QMimeData dragged;
            dragged.setText(text);
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &dragged, Qt::LeftButton,
                                  Qt::NoModifier);
            enter.setAccepted(false);
            QCoreApplication::sendEvent(entry, &enter);
            QCOMPARE(enter.isAccepted(), offered);
            QDragLeaveEvent leave;  // the drag goes away again
            QCoreApplication::sendEvent(entry, &leave);
        }
    }
};

QTEST_MAIN(EntryBoxEditingTest)
#include "entry_box_editing_test.moc"
