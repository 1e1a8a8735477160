#pragma once
// Where the command line's output goes: results to `out`, messages and the progress line to
// `err`. The program passes its standard streams; tests pass strings.
#include <QTextStream>

struct CliIo {
    QTextStream& out;
    QTextStream& err;
    bool errIsTerminal = false;  // a progress line only on a terminal
    bool progressShown = false;  // a progress line stands on the terminal's last line

    // Clears the progress line, so that a message starts on a clean line.
    void ClearProgress() {
        if (!progressShown) return;
        err << "\r\033[K" << Qt::flush;
        progressShown = false;
    }
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitLinkFailed = 1;
inline constexpr int kExitUsage = 2;  // bad arguments or a bad file
inline constexpr int kExitPortFailed = 3;
inline constexpr int kExitDifferent = 4;
inline constexpr int kExitNotMet = 5;         // a tune met no target within its budget
inline constexpr int kExitInterrupted = 130;  // as a shell reports an end by Ctrl+C (SIGINT)
inline constexpr int kExitTerminated = 143;   // and an end by SIGTERM
