/*
 * Counts the running handlers of a window and holds back its closes and queued actions until the
 * count returns to zero, unless CloseNow forces the close. The last Hold to end runs the queue
 * first, then a remembered close. Nothing resets closing_, so once it is set MayClose agrees to
 * every later close.
 */
#include "platform/action_gate.h"

#include <QCloseEvent>
#include <QWidget>

ActionGate::ActionGate(QWidget* window, WhileBusy whileBusy)
    : window_(window), whileBusy_(whileBusy) {}

ActionGate::Hold::Hold(ActionGate& gate) : gate_(gate) { ++gate_.depth_; }

ActionGate::Hold::~Hold() { gate_.Leave(); }

void ActionGate::RefuseCloseWhen(std::function<bool()> condition) {
    refuseAlso_ = std::move(condition);
}

void ActionGate::DeferCloseWhen(std::function<bool()> condition) {
    deferAlso_ = std::move(condition);
}

void ActionGate::CloseBy(std::function<void()> close) { close_ = std::move(close); }

bool ActionGate::RefusesClose() const {
    if (closing_) return false;
    if (refuseAlso_ && refuseAlso_()) return true;
    return Busy() && whileBusy_ == WhileBusy::RefuseClose;
}

bool ActionGate::MayClose(QCloseEvent* event) {
    if (closing_) return true;
    if (RefusesClose()) {
        event->ignore();
        return false;
    }
    if (Busy() || (deferAlso_ && deferAlso_())) {
        closePending_ = true;
        event->ignore();
        return false;
    }
    closePending_ = false;
    closing_ = true;
    return true;
}

void ActionGate::WhenIdle(std::function<void()> action) {
    if (!Busy()) {
        action();
        return;
    }
    whenIdle_.push_back(std::move(action));
}

void ActionGate::CloseNow() {
    // Set before Close(), so that a closeEvent asking MayClose is let through even while depth_ is
    // above zero.
    closing_ = true;
    closePending_ = false;
    whenIdle_.clear();
    Close();
}

void ActionGate::Leave() {
    // With two nested holds, the inner release takes depth_ from 2 to 1 and returns; the outer
    // reaches 0 and goes on.
    if (--depth_ > 0) return;
    // What waited for the window runs first, in order; each may hold the gate again, and what
    // is left then waits for the end of that one.
    while (!whenIdle_.empty() && depth_ == 0 && !closing_) {
        // Taken out before it runs, because the action may itself add to whenIdle_ or clear it.
        auto action = std::move(whenIdle_.front());
        whenIdle_.erase(whenIdle_.begin());
        action();
    }
    if (depth_ == 0 && closePending_ && window_) {
        // Cleared first, since MayClose may defer this close again and set it anew.
        closePending_ = false;
        Close();
    }
}

void ActionGate::Close() {
    if (!window_) return;
    if (close_)
        close_();
    else
        window_->close();
}
