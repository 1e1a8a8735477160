/*
 * Reads the start of a file after checking its kind twice, by name before the open and by
 * descriptor after it. A failure goes through one of two lambdas that fill the error text and
 * return nothing; on success the error text is left as it was.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_name.h"

QString FileKindText(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return QStringLiteral("a regular file");
        case S_IFDIR:
            return QStringLiteral("a folder");
        case S_IFCHR:
            return QStringLiteral("a character device");
        case S_IFBLK:
            return QStringLiteral("a block device");
        case S_IFIFO:
            return QStringLiteral("a FIFO");
        case S_IFSOCK:
            return QStringLiteral("a socket");
        default:
            return QStringLiteral("a special file");
    }
}

std::optional<QByteArray> ReadRegularFile(const QString& fileName, qint64 maxBytes,
                                          QString& error) {
    const QByteArray path = FileNameBytes(fileName);
    const auto failed = [&](int code) {
        error = QString("%1: %2").arg(fileName, qt_error_string(code));
        return std::nullopt;
    };
    const auto notRegular = [&](unsigned mode) {
        error = QString("%1 is not a regular file (it is %2)").arg(fileName, FileKindText(mode));
        return std::nullopt;
    };
    // A device is refused before it is opened: opening one may already act on it (a serial port
    // raises its control lines).
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);

    // Something else may stand there by the time it is opened: without blocking, and checked
    // again on what was opened.
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(errno);
    // Closes the descriptor on each return below, the failures included; it is set up once fd is
    // known to be valid.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);

    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        // With maxBytes 100000 the first read asks for 65536 bytes and, if it gets them, the
        // second for 34464. A longer file is cut there without an error, and a limit of 0 gives an
        // empty array.
        const size_t wanted = size_t(std::min<qint64>(sizeof buffer, maxBytes - bytes.size()));
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        // Zero means the end of the file. A read shorter than asked does not, so the loop then
        // goes on.
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}
