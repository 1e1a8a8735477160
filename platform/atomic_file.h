#pragma once
// Files the tool writes whole: a temporary file beside the old one replaces it only when complete.
// Names are taken as FileNameBytes takes them. Only a regular file is ever replaced: a device, a
// FIFO, a socket or a folder standing at the name is refused, and a symbolic link is followed so
// that the file it names is replaced and the link stays a link.
#include <QByteArray>
#include <QString>

// True when a write to `fileName` could take place: nothing stands at the name yet (in a folder
// that exists and may be written) or a regular file does, directly or through symbolic links.
// Otherwise false, with `reason` set to a sentence naming the file. Meant for checking a name
// before any work whose result it is to hold.
bool CheckWritableTarget(const QString& fileName, QString* reason = nullptr);

// One file being written: open, write, then commit to put it in place, or cancel. Destroying it
// uncommitted cancels it. The calls mirror a save file's, so that a test may fail its writes.
class AtomicFile {
  public:
    explicit AtomicFile(const QString& fileName);
    virtual ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the target as CheckWritableTarget does and creates the temporary file beside it.
    bool open();
    // The bytes written, all of `bytes` unless the disk refused some.
    qint64 write(const QByteArray& bytes);
    // Nothing is buffered here; false once a write has failed.
    bool flush();
    // Puts the new contents in place of the target, on disk; false (and nothing replaced) when
    // a write failed or the contents could not be made durable.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void cancelWriting();
    QString errorString() const { return error_; }

  protected:
    // Writes once to the temporary file, as the system's write does; -1 on failure.
    virtual qint64 writeData(const char* data, qint64 length);

  private:
    QString fileName_;
    QByteArray target_;     // the file to replace, links followed
    QByteArray temporary_;  // beside it
    int fd_ = -1;
    bool failed_ = false;
    QString error_;
};

// False when the file could not be written completely; the old file is then left as it was.
// `reason`, when given, then says why.
bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes,
                         QString* reason = nullptr);
