#pragma once
// The presence test of a connect: one register from register 0, read back at once with no wait in
// between. Unlike every other exchange it accepts a reply that needed up to ten short waits.
// The port must be open and BaudFactor set.
bool DriveAnswers();
