#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>

#include "platform/file_name.h"
#include "platform/regular_file.h"
#include "platform/retrying.h"

namespace {
// Links are followed this many times at most, as the system itself gives up on a loop.
constexpr int kMaxLinks = 40;

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

struct Target {
    QByteArray path;  // the file a write replaces or creates
    bool exists = false;
    mode_t mode = 0;  // its permissions, when it exists
};

// Follows `fileName` through symbolic links to the file a write would replace. False with
// `reason` when that is not a regular file, or when a new file could not be made there.
bool FindTarget(const QString& fileName, Target& target, QString& reason) {
    QByteArray path = FileNameBytes(fileName);
    const auto fail = [&](const QString& why) {
        reason = QString("%1: %2").arg(fileName, why);
        return false;
    };
    if (path.isEmpty() || path.endsWith('/')) return fail("not a file name");
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0) {
            if (errno != ENOENT) return fail(qt_error_string(errno));
            // A new file: its folder must be there and take it.
            const QByteArray folder = FolderOf(path);
            struct stat folderInfo {};
            if (::stat(folder.constData(), &folderInfo) != 0) return fail(qt_error_string(errno));
            if (!S_ISDIR(folderInfo.st_mode))
                return fail(QString::fromLocal8Bit(folder) + " is not a folder");
            if (::access(folder.constData(), W_OK | X_OK) != 0) return fail(qt_error_string(errno));
            target = {path, false, 0};
            return true;
        }
        if (S_ISREG(info.st_mode)) {
            if (::access(FolderOf(path).constData(), W_OK | X_OK) != 0)
                return fail(qt_error_string(errno));
            target = {path, true, mode_t(info.st_mode & 07777)};
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            reason = QString("%1 is not a regular file (it is %2); only a regular file is replaced")
                         .arg(fileName, FileKindText(info.st_mode));
            return false;
        }
        if (links >= kMaxLinks) return fail(qt_error_string(ELOOP));
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (length < 0) return fail(qt_error_string(errno));
        if (length >= link.size()) return fail(qt_error_string(ENAMETOOLONG));
        link.truncate(length);
        path = link.startsWith('/') ? link : FolderOf(path) + '/' + link;
        if (path.endsWith('/')) return fail("names a folder");
    }
}
}  // namespace

bool CheckWritableTarget(const QString& fileName, QString* reason) {
    Target target;
    QString why;
    const bool ok = FindTarget(fileName, target, why);
    if (reason) *reason = why;
    return ok;
}

AtomicFile::AtomicFile(const QString& fileName) : fileName_(fileName) {}

AtomicFile::~AtomicFile() { cancelWriting(); }

bool AtomicFile::open() {
    cancelWriting();
    failed_ = false;
    Target target;
    if (!FindTarget(fileName_, target, error_)) return false;
    target_ = target.path;
    // A name of our own beside the target, so that the rename stays on one file system. The
    // system's mask applies to a new file, as to any file the user creates.
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        QByteArray name = target_ + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        fd_ = Retrying([&] {
            return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          0666);
        });
        if (fd_ >= 0)
            temporary_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        error_ = QString("%1: %2").arg(fileName_, qt_error_string(errno));
        return false;
    }
    // A replaced file keeps its permissions.
    if (target.exists) ::fchmod(fd_, target.mode);
    return true;
}

qint64 AtomicFile::writeData(const char* data, qint64 length) {
    return Retrying(
        [&] { return int(::write(fd_, data, size_t(std::min<qint64>(length, 1 << 30)))); });
}

qint64 AtomicFile::write(const QByteArray& bytes) {
    if (fd_ < 0 || failed_) return -1;
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = writeData(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0) {
            failed_ = true;
            error_ = QString("%1: %2").arg(
                fileName_, wrote < 0 ? qt_error_string(errno) : qt_error_string(ENOSPC));
            break;
        }
        done += wrote;
    }
    return done > 0 || !failed_ ? done : -1;
}

bool AtomicFile::flush() { return fd_ >= 0 && !failed_; }

bool AtomicFile::commit() {
    if (fd_ < 0 || failed_) {
        cancelWriting();
        return false;
    }
    // On disk before it takes the old file's place, or a crash could leave an empty file there.
    const bool synced = Retrying([&] { return ::fsync(fd_); }) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        error_ = QString("%1: %2").arg(fileName_, qt_error_string(synced ? errno : syncError));
        cancelWriting();
        return false;
    }
    if (::rename(temporary_.constData(), target_.constData()) != 0) {
        error_ = QString("%1: %2").arg(fileName_, qt_error_string(errno));
        cancelWriting();
        return false;
    }
    temporary_.clear();
    return true;
}

void AtomicFile::cancelWriting() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
    temporary_.clear();
}

bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* reason) {
    AtomicFile file(fileName);
    const bool written =
        file.open() && file.write(bytes) == bytes.size() && file.flush() && file.commit();
    if (!written && reason) *reason = file.errorString();
    return written;
}
