/*
 * Keeps the first SIGINT or SIGTERM in one variable that the running command polls through
 * Interrupted(); the exit code and the signal's name are worked out from it.
 */
#include "cli/interrupt.h"

#include <csignal>

namespace {
// The type a signal handler may write while the program reads it.
volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void OnInterrupt(int signal) {
    // The first signal tells where the run ended; a second one changes nothing.
    if (interruptSignal == 0) interruptSignal = signal;
}
}  // namespace

void InstallInterruptHandler() {
    // Zeroed flags leave SA_RESTART off, so a blocking call can return early with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interruptSignal != 0; }

int InterruptSignal() { return interruptSignal; }

int InterruptedExitCode() { return 128 + (interruptSignal == SIGTERM ? SIGTERM : SIGINT); }

const char* InterruptSignalName() { return interruptSignal == SIGTERM ? "SIGTERM" : "SIGINT"; }

void SetInterrupted(bool on) { interruptSignal = on ? SIGINT : 0; }

void SetInterruptSignal(int signal) { interruptSignal = signal; }
