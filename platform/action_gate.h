#pragma once
// One gate per window for the handlers that run inside its own waits. Pause keeps the interface
// alive, so a click, a key or a close can arrive while a handler of the same window waits; the
// gate counts those handlers, decides what a close does meanwhile, and keeps what has to wait
// until the window is idle again. A window is therefore never destroyed inside its own wait.
#include <QPointer>
#include <functional>
#include <vector>

#include "platform/close_refusal.h"

class QCloseEvent;
class QWidget;

class ActionGate : public CloseRefusal {
  public:
    // What a close does while one of the window's handlers waits.
    enum class WhileBusy {
        RefuseClose,  // the close is refused and forgotten
        DeferClose,   // the close is carried out when the last handler ends
    };

    ActionGate(QWidget* window, WhileBusy whileBusy);

    // Held by a handler for as long as it may wait: nested holds count.
    class Hold {
      public:
        explicit Hold(ActionGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        ActionGate& gate_;
    };

    bool Busy() const { return depth_ > 0; }

    // A close is also refused while this holds (for example while another window owns the link).
    void RefuseCloseWhen(std::function<bool()> condition);
    // A close is also deferred while this holds, though no handler waits (for example a busy mark
    // the window keeps from one action to the next). The window ends the condition inside a
    // handler; the close then goes ahead when the last handler ends.
    void DeferCloseWhen(std::function<bool()> condition);
    bool RefusesClose() const override;

    // How the window closes itself when the gate carries out a close; by default its own close.
    // A window in a child window frame may close the frame instead, so that both go at once.
    void CloseBy(std::function<void()> close);

    // The window's closeEvent asks first: true when the close goes ahead now. Otherwise the event
    // is ignored, and a deferred close is remembered.
    bool MayClose(QCloseEvent* event);
    bool ClosePending() const { return closePending_; }
    // Set once a close has gone ahead: the window is unloading.
    bool Closing() const { return closing_; }

    // Runs `action` now when no handler of the window waits, otherwise when the last one ends.
    void WhenIdle(std::function<void()> action);

    // The window's own close, forced by a failure that ends the handler holding the gate: the
    // close goes ahead at once, and what waited for the window to be idle never runs.
    void CloseNow();

  private:
    void Leave();
    void Close();

    QPointer<QWidget> window_;
    WhileBusy whileBusy_;
    std::function<bool()> refuseAlso_;
    std::function<bool()> deferAlso_;
    std::function<void()> close_;
    int depth_ = 0;
    bool closePending_ = false;
    bool closing_ = false;
    std::vector<std::function<void()>> whenIdle_;
};
