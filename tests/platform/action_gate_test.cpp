// The gate of a window: a close during one of its handlers is refused or carried out when the
// last handler ends, what waits for the window runs once it is idle, and the window is never
// closed while a handler still holds the gate.
#include "platform/action_gate.h"

#include <QPointer>
#include <QtTest>

namespace {
// A window whose close goes through its gate, as every tool window's does.
class GatedWindow : public QWidget {
  public:
    explicit GatedWindow(ActionGate::WhileBusy whileBusy) : gate(this, whileBusy) {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    ActionGate gate;
    int closesAccepted = 0;

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (!gate.MayClose(event)) return;
        ++closesAccepted;
        event->accept();
    }
};
}  // namespace

class ActionGateTest : public QObject {
    Q_OBJECT

  private slots:
    void closeDuringAHandler_data() {
        QTest::addColumn<bool>("defer");
        QTest::addColumn<bool>("closedAtEnd");
        QTest::newRow("deferred until the last handler ends") << true << true;
        QTest::newRow("refused and forgotten") << false << false;
    }
    void closeDuringAHandler() {
        QFETCH(bool, defer);
        QFETCH(bool, closedAtEnd);
        auto* window = new GatedWindow(defer ? ActionGate::WhileBusy::DeferClose
                                             : ActionGate::WhileBusy::RefuseClose);
        QPointer<GatedWindow> alive(window);
        window->show();
        {
            ActionGate::Hold outer(window->gate);
            {
                ActionGate::Hold inner(window->gate);  // a handler nested in the first one's wait
                QVERIFY(!window->close());
                QCOMPARE(window->gate.RefusesClose(), !defer);
                QCOMPARE(window->gate.ClosePending(), defer);
            }
            QCOMPARE(window->closesAccepted, 0);  // the outer handler still waits
            QVERIFY(window->isVisible());
        }
        QCOMPARE(window->closesAccepted, closedAtEnd ? 1 : 0);
        QCOMPARE(window->isVisible(), !closedAtEnd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(alive.isNull(), closedAtEnd);
        delete alive.data();
    }

    // A failure ends the window from inside its own handler: whatever the policy while busy, the
    // close goes ahead at once, and what waited for the window never runs.
    void closeNowDuringAHandler_data() {
        QTest::addColumn<bool>("defer");
        QTest::newRow("closes refused while busy") << false;
        QTest::newRow("closes deferred while busy") << true;
    }
    void closeNowDuringAHandler() {
        QFETCH(bool, defer);
        auto* window = new GatedWindow(defer ? ActionGate::WhileBusy::DeferClose
                                             : ActionGate::WhileBusy::RefuseClose);
        QPointer<GatedWindow> alive(window);
        window->show();
        bool ran = false;
        {
            ActionGate::Hold hold(window->gate);
            window->gate.WhenIdle([&] { ran = true; });
            window->gate.CloseNow();
            QCOMPARE(window->closesAccepted, 1);
            QVERIFY(!window->isVisible());
            QVERIFY(!window->gate.RefusesClose());
        }
        QVERIFY(!ran);
        QVERIFY(!window->gate.ClosePending());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }

    // A window in a child window frame closes the frame: the deferred close goes the window's way.
    void deferredCloseGoesTheWindowsWay() {
        GatedWindow window(ActionGate::WhileBusy::DeferClose);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        int closedThatWay = 0;
        window.gate.CloseBy([&] {
            ++closedThatWay;
            window.close();
        });
        window.show();
        {
            ActionGate::Hold hold(window.gate);
            QVERIFY(!window.close());
            QCOMPARE(closedThatWay, 0);
        }
        QCOMPARE(closedThatWay, 1);
        QCOMPARE(window.closesAccepted, 1);
        QVERIFY(!window.isVisible());
    }

    void refusedWhileAConditionHolds() {
        GatedWindow window(ActionGate::WhileBusy::DeferClose);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        bool linkTaken = true;
        window.gate.RefuseCloseWhen([&] { return linkTaken; });
        window.show();
        QVERIFY(window.gate.RefusesClose());
        QVERIFY(!window.close());
        QVERIFY(!window.gate.ClosePending());
        linkTaken = false;
        QVERIFY(window.close());
        QVERIFY(window.gate.Closing());
        QVERIFY(!window.gate.RefusesClose());  // an unloading window refuses nothing more
    }

    // A busy mark kept between handlers: a close while it is set waits, though nothing waits in
    // the window, and goes ahead when a handler that ends the mark ends.
    void deferredWhileAConditionHolds() {
        GatedWindow window(ActionGate::WhileBusy::DeferClose);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        bool busyMark = true;
        window.gate.DeferCloseWhen([&] { return busyMark; });
        window.show();
        QVERIFY(!window.gate.Busy());
        QVERIFY(!window.gate.RefusesClose());  // deferred, not refused: Exit may go ahead
        QVERIFY(!window.close());
        QVERIFY(window.gate.ClosePending());
        {
            ActionGate::Hold pass(window.gate);
            busyMark = false;
            QCOMPARE(window.closesAccepted, 0);  // not while the handler still runs
        }
        QCOMPARE(window.closesAccepted, 1);
        QVERIFY(!window.isVisible());
        QVERIFY(window.gate.Closing());
        QVERIFY(!window.gate.ClosePending());
    }

    void whenIdleRunsAfterTheLastHandlerInOrder() {
        GatedWindow window(ActionGate::WhileBusy::DeferClose);
        QStringList ran;
        window.gate.WhenIdle([&] { ran << "at once"; });
        {
            ActionGate::Hold hold(window.gate);
            window.gate.WhenIdle([&] {
                ran << "first";
                // Holding the gate again: what is left waits for the end of this one.
                ActionGate::Hold again(window.gate);
                window.gate.WhenIdle([&] { ran << "third"; });
            });
            window.gate.WhenIdle([&] { ran << "second"; });
            QCOMPARE(ran, QStringList({"at once"}));
        }
        QCOMPARE(ran, QStringList({"at once", "first", "second", "third"}));
    }
};

QTEST_MAIN(ActionGateTest)
#include "action_gate_test.moc"
