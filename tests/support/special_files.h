#pragma once
// Special files for tests of readers and writers: a FIFO, a pseudo-terminal, a socket, a device.
// A reader that opens or reads a FIFO or a terminal without care waits for ever; a feeder gives
// such a reader a whole parameter file after a while, so that the careless reader takes it and
// the test fails instead of hanging.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/file_name.h"

// The kinds of special file a test may put where a file is expected.
enum class SpecialFile { Fifo, Terminal, Socket, CharacterDevice, Folder };

// Makes one at `path` (a terminal stands elsewhere: its name is returned, and `masterFd` gets the
// side that feeds it). Empty when this system cannot make it (a device needs root).
inline QString MakeSpecialFile(SpecialFile kind, const QString& path, int& masterFd) {
    const QByteArray name = FileNameBytes(path);
    masterFd = -1;
    switch (kind) {
        case SpecialFile::Fifo:
            return ::mkfifo(name.constData(), 0600) == 0 ? path : QString();
        case SpecialFile::Terminal: {
            masterFd = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) return {};
            return QString::fromLocal8Bit(::ptsname(masterFd));
        }
        case SpecialFile::Socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path) return {};
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            const bool bound =
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound ? path : QString();
        }
        case SpecialFile::CharacterDevice:
            // What /dev/null is, under a name of the test's own.
            return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path : QString();
        case SpecialFile::Folder:
            return ::mkdir(name.constData(), 0700) == 0 ? path : QString();
    }
    return {};
}

// The kind of what stands at `path` now (links not followed), as stat's file type bits.
inline unsigned FileTypeAt(const QString& path) {
    struct stat info {};
    if (::lstat(FileNameBytes(path).constData(), &info) != 0) return 0;
    return info.st_mode & S_IFMT;
}

// After `delay`, writes `contents` to a reader that is still waiting on the FIFO at `path` or on
// the terminal behind `masterFd` (which it then closes, so that the reader sees the end). Stop()
// ends it and tells whether it had to feed anybody, which only a reader that waited makes it do.
// It owns `masterFd`.
class BlockedReaderFeeder {
  public:
    BlockedReaderFeeder(const QString& path, int masterFd, QByteArray contents,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(3000))
        : thread_([this, path = FileNameBytes(path), masterFd, contents, delay] {
              std::unique_lock lock(mutex_);
              const bool stopped = stopped_.wait_for(lock, delay, [this] { return stop_; });
              int fd = masterFd;
              // A FIFO opens for writing without blocking only while somebody waits to read it.
              if (!stopped && fd < 0) fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
              if (!stopped && fd >= 0)
                  fed_ = ::write(fd, contents.constData(), size_t(contents.size())) > 0;
              if (fd >= 0) ::close(fd);
          }) {}
    ~BlockedReaderFeeder() { Stop(); }
    bool Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    bool fed_ = false;
    std::thread thread_;
};
