// Every control a user can reach has an accessible name, so that screen readers and GUI
// automation find it: each window is opened on the simulated drive and its controls are listed.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QtTest>

#include "current_loop/current_loop_window.h"
#include "error_trace/error_trace_window.h"
#include "link/connect_dialog.h"
#include "position_loop/position_loop_window.h"
#include "scope/scope_window.h"
#include "shell/about_dialog.h"
#include "shell/analysis_menu.h"
#include "shell/main_window.h"
#include "tests/support/test_support.h"

namespace {
QStringList UnnamedControls(QWidget* window) {
    QStringList unnamed;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) ||
                             qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child);
        // Line edits inside combo boxes, the scroll buttons of tab bars and the toolkit's own
        // overflow buttons belong to their owner.
        if (!control || qobject_cast<QComboBox*>(child->parentWidget()) ||
            qobject_cast<QTabBar*>(child->parentWidget()) || child->objectName().startsWith("qt_"))
            continue;
        if (child->accessibleName().trimmed().isEmpty())
            unnamed << child->objectName() + " (" + child->metaObject()->className() + ")";
    }
    return unnamed;
}

// Opens window `window` of the table below on the connected main window.
QWidget* OpenWindow(MDIForm1& main, int window) {
    QWidget* form = nullptr;
    switch (window) {
        case 0:
            ShowConnectDialog();
            form = ConnectDialog();
            break;
        case 1:
            ShowAboutBox();
            form = main.findChild<Dialog*>();
            break;
        case 2:
            ShowCurrentLoopWindow();
            form = CurrentLoopWindow();
            break;
        case 3:
            ShowPositionLoopWindow();
            form = PositionLoopWindow();
            break;
        case 4:
            ShowScopeWindow();
            form = ScopeWindow();
            break;
        case 5:
            ShowErrorTracingWindow();
            form = ErrorTracingWindow();
            break;
        case 6:
            main.analysis->ShowMetrics();
            form = main.analysis->Metrics();
            break;
    }
    return form;
}
}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private slots:
    void everyControlIsNamed_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("connect dialog") << 0;
        QTest::newRow("about box") << 1;
        QTest::newRow("current loop") << 2;
        QTest::newRow("position loop") << 3;
        QTest::newRow("scope") << 4;
        QTest::newRow("error tracing") << 5;
        QTest::newRow("metrics window") << 6;
    }
    void everyControlIsNamed() {
        QFETCH(int, window);
        TestDrive fixture;
        std::unique_ptr<MDIForm1> main(ConnectedMainWindow(fixture));
        QWidget* form = OpenWindow(*main, window);
        QVERIFY(form);
        const QStringList unnamed = UnnamedControls(form);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        const QStringList unnamedInMain = UnnamedControls(main.get());
        QVERIFY2(unnamedInMain.isEmpty(), qPrintable(unnamedInMain.join(", ")));
    }

    // A screen reader announces a window that opens by its role: the tool windows' child window
    // frames and the Metrics window, a window of its own, are all windows with a name.
    void windowsHaveTheWindowRole_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("current loop") << 2;
        QTest::newRow("position loop") << 3;
        QTest::newRow("scope") << 4;
        QTest::newRow("error tracing") << 5;
        QTest::newRow("metrics window") << 6;
    }
    void windowsHaveTheWindowRole() {
        QFETCH(int, window);
        TestDrive fixture;
        std::unique_ptr<MDIForm1> main(ConnectedMainWindow(fixture));
        QWidget* form = OpenWindow(*main, window);
        QVERIFY(form);
        QWidget* shown = form->isWindow() ? form : form->parentWidget();
        QAccessibleInterface* exposed = QAccessible::queryAccessibleInterface(shown);
        QVERIFY(exposed);
        QCOMPARE(exposed->role(), QAccessible::Window);
        QVERIFY(!exposed->text(QAccessible::Name).isEmpty());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
