// hvd731-sim: the drive stand-in on a pseudo-terminal, in real time. Prints the device path for
// the tool to open (servolyn --port 1=PATH), then serves until killed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim_drive.h"

namespace {
int64_t NowUs() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration_cast<microseconds>(steady_clock::now() - start).count();
}

void Usage() {
    std::puts(
        "Usage: hvd731-sim [--baud N] [--faults PROBABILITY] [--seed N]\n"
        "Serves a simulated HVD731 drive on a new pseudo-terminal and prints its path.");
}
}  // namespace

int main(int argc, char** argv) {
    int baud = 38400;
    double faults = 0;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--baud" && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (arg == "--faults" && i + 1 < argc) {
            faults = std::atof(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else {
            Usage();
            return 2;
        }
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("hvd731-sim: pseudo-terminal");
        return 1;
    }
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    // Keep a slave descriptor open so the line survives the tool closing and reopening it.
    const char* path = ptsname(master);
    const int keep = open(path, O_RDWR | O_NOCTTY);
    std::printf("%s\n", path);
    std::fflush(stdout);

    SimDrive drive;
    drive.SetBaud(baud);
    drive.SetRandomFaults(seed, faults);
    uint8_t buffer[4096];
    for (;;) {
        auto& out = drive.Outgoing();
        int timeoutMs = -1;
        if (!out.empty()) {
            const int64_t wait = out.front().dueUs - NowUs();
            timeoutMs = wait <= 0 ? 0 : int((wait + 999) / 1000);
        }
        pollfd pfd{master, POLLIN, 0};
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) drive.Receive(buffer, int(n), NowUs());
        }
        // Send every byte whose time has come; the pty carries them at once.
        std::string chunk;
        const int64_t now = NowUs();
        while (!out.empty() && out.front().dueUs <= now) {
            chunk.push_back(char(out.front().value));
            out.pop_front();
        }
        if (!chunk.empty() && write(master, chunk.data(), chunk.size()) < 0) break;
    }
    close(keep);
    return 0;
}
