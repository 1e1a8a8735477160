#pragma once
// The presence test of a connect: one register from register 0, read back at once with no wait in
// between. Unlike every other exchange it accepts a reply that needed up to ten short waits.
// The link's port must be open and its BaudFactor set.
class DriveLink;
bool DriveAnswers(DriveLink& link);
