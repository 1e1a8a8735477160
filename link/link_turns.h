#pragma once
// Turns on the link. A user action that needs the drive while another exchange holds the link
// waits its turn and runs as soon as that exchange has ended; a timer tick that finds the link
// taken simply skips (it checks LinkInExchange itself).
#include <QObject>
#include <functional>

class DriveLink;

// Runs `action` now when no exchange is open on `link`, otherwise right after the open one ends.
// The action is dropped when `context` is destroyed before its turn.
void WhenLinkFree(DriveLink& link, QObject* context, std::function<void()> action);

// Called by the link when an exchange ends.
void LinkFreed(DriveLink& link);
