#include "link/link_turns.h"

#include <QPointer>
#include <QTimer>
#include <deque>

#include "link/protocol.h"

namespace {
struct Waiting {
    QPointer<QObject> context;
    std::function<void()> action;
};
std::deque<Waiting> waiting;
bool scheduled = false;

void RunWaiting() {
    scheduled = false;
    while (!waiting.empty() && !LinkInExchange()) {
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        if (next.context) next.action();
    }
}
}  // namespace

void WhenLinkFree(QObject* context, std::function<void()> action) {
    if (!LinkInExchange() && waiting.empty()) {
        action();
        return;
    }
    waiting.push_back({context, std::move(action)});
    LinkFreed();
}

void LinkFreed() {
    if (waiting.empty() || scheduled) return;
    scheduled = true;
    QTimer::singleShot(0, [] { RunWaiting(); });
}
