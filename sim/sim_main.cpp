// hvd731-sim: the drive stand-in on a pseudo-terminal, in real time. Prints the device path for
// the tool to open (servolyn --port 1=PATH), then serves until killed.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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
        "Usage: hvd731-sim [--baud N] [--faults PROBABILITY] [--seed N] [--link PATH] [--log "
        "PATH]\n"
        "                  [--winding KEY=VALUE,...]\n"
        "Serves a simulated HVD731 drive on a new pseudo-terminal and prints its path.\n"
        "--link PATH also makes PATH a symbolic link to it, replacing the link of an earlier\n"
        "stand-in, so that the tool's --port 1=PATH reaches whichever one runs.\n"
        "--log PATH appends each request received, as \"function register value\" lines.\n"
        "--winding changes the winding and current controller behind the step test; keys:\n"
        "  resistance (ohm, 4), inductance (H, 0.016), period (s, 0.000125),\n"
        "  kp-scale (V/A per count of Kp, 0.025), ki-scale (V/A per count of Ki a period,\n"
        "  0.00390625), filter (share of a new sample in the measured current, 0.5; 1 = none),\n"
        "  delay (extra periods before a voltage applies, 0), noise (RMS A on the measured\n"
        "  current, 0), seed (of the noise, 1).");
}

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

// Points `link` at `target`, replacing an older symbolic link in one step (a new link beside it,
// renamed over it). Anything else already at `link` is left alone.
bool MakeLink(const std::string& link, const char* target) {
    struct stat old {};
    if (lstat(link.c_str(), &old) == 0 && !S_ISLNK(old.st_mode)) {
        std::fprintf(stderr, "hvd731-sim: %s exists and is not a symbolic link\n", link.c_str());
        return false;
    }
    const std::string fresh = link + ".new-" + std::to_string(getpid());
    unlink(fresh.c_str());
    if (symlink(target, fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        std::perror("hvd731-sim: link");
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

// Removes `link` if it still points at `target`: a newer stand-in may have taken it over.
void RemoveLink(const std::string& link, const char* target) {
    char points[4096];
    const ssize_t n = readlink(link.c_str(), points, sizeof points - 1);
    if (n < 0) return;
    points[n] = 0;
    if (std::strcmp(points, target) == 0) unlink(link.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    int baud = 38400;
    double faults = 0;
    unsigned seed = 1;
    std::string link;
    Winding winding;
    std::string logPath;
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
        } else if (arg == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (arg == "--winding" && i + 1 < argc) {
            const std::string error = ParseWinding(argv[++i], winding);
            if (!error.empty()) {
                std::fprintf(stderr, "hvd731-sim: --winding: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--log" && i + 1 < argc) {
            logPath = argv[++i];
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
    const std::string path = ptsname(master);
    const int keep = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (!link.empty() && !MakeLink(link, path.c_str())) return 1;
    // Killed politely, it takes its link away with it.
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    SimDrive drive;
    drive.SetBaud(baud);
    drive.SetRandomFaults(seed, faults);
    drive.State().currentLoop.SetWinding(winding);
    // The requests as they arrive, for a test that checks what went on the wire.
    FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
    if (!logPath.empty() && !log) {
        std::perror("hvd731-sim: log");
        return 1;
    }
    uint8_t buffer[4096];
    while (!stopRequested) {
        auto& out = drive.Outgoing();
        int timeoutMs = -1;
        if (!out.empty()) {
            const int64_t wait = out.front().dueUs - NowUs();
            timeoutMs = wait <= 0 ? 0 : int((wait + 999) / 1000);
        }
        pollfd pfd{master, POLLIN, 0};
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) drive.Receive(buffer, int(n), NowUs());
            if (log && !drive.Log().empty()) {
                for (const SimRequest& r : drive.Log())
                    std::fprintf(log, "%d %d %d\n", r.function, r.reg, r.value);
                std::fflush(log);
                drive.ClearLog();
            }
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
    if (log) std::fclose(log);
    close(keep);
    if (!link.empty()) RemoveLink(link, path.c_str());
    return 0;
}
