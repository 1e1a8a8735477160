/*
 * Runs an action at once on a free link, or queues it and drains the queue from a zero-length
 * timer, so that queued actions start from the event loop and not inside the ending exchange.
 */
#include "link/link_turns.h"

#include <QTimer>

#include "link/protocol.h"

namespace {
void RunWaiting(DriveLink& link) {
    link.turnScheduled = false;
    while (!link.waiting.empty() && !LinkInExchange(link)) {
        DriveLink::Waiting next = std::move(link.waiting.front());
        link.waiting.pop_front();
        if (next.context) next.action();
    }
}
}  // namespace

void WhenLinkFree(DriveLink& link, QObject* context, std::function<void()> action) {
    // Waiting actions go first, or a new one would overtake them.
    if (!LinkInExchange(link) && link.waiting.empty()) {
        action();
        return;
    }
    link.waiting.push_back({context, std::move(action)});
    LinkFreed(link);
}

void LinkFreed(DriveLink& link) {
    if (link.waiting.empty() || link.turnScheduled) return;
    link.turnScheduled = true;
    QTimer::singleShot(0, [&link] { RunWaiting(link); });
}
