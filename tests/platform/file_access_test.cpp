// Files as the tool reads and writes them: names kept as bytes, readers that never wait on a FIFO
// or a terminal, and the atomic writer that replaces only a regular file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "platform/atomic_file.h"
#include "platform/file_name.h"
#include "platform/regular_file.h"
#include "tests/support/special_files.h"

namespace {
// What stands at the byte name `path` (links not followed); 0 when nothing.
unsigned TypeAt(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

QByteArray Contents(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "<missing>";
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

void Put(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    ::chmod(path.constData(), mode);
}

// What a test puts at the name a reader or writer is given.
enum class At {
    Nothing,
    RegularFile,
    Fifo,
    Terminal,
    Socket,
    Device,
    Folder,
    LinkToFile,
    LinkToLinkElsewhere,  // a link to a link in another folder, relative, to a regular file
    DanglingLink,
    LinkToFifo,
    LinkLoop,
};

// The names of a folder's entries, dot files included, but "." and ".." not.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                  QDir::Hidden);
}
}  // namespace

Q_DECLARE_METATYPE(At)

class FileAccessTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        // Names that are not UTF-8 are removed by their bytes; the folder takes the rest.
        const QByteArray folder = FileNameBytes(dir->path());
        for (const QByteArray& sub : {folder + "/elsewhere", folder})
            if (DIR* d = ::opendir(sub.constData())) {
                while (const dirent* e = ::readdir(d))
                    if (QByteArray(e->d_name).contains('\xff'))
                        ::unlink((sub + '/' + e->d_name).constData()) == 0 ||
                            ::rmdir((sub + '/' + e->d_name).constData());
                ::closedir(d);
            }
        dir.reset();
    }

    // Any bytes come back from the text a name is held in: UTF-8 as its characters, every other
    // byte as itself.
    void namesKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("backup.tpf") << true;
        QTest::newRow("accented") << QByteArray("r\xc3\xa9glage.tpf") << true;
        QTest::newRow("beyond 16 bits") << QByteArray("\xf0\x9f\x94\xa7.tpf") << true;
        QTest::newRow("a Latin-1 byte") << QByteArray("b\xff.tpf") << false;
        QTest::newRow("a lone continuation byte") << QByteArray("\x80x") << false;
        QTest::newRow("a cut sequence") << QByteArray("a\xe2\x82") << false;
        QTest::newRow("a cut sequence, then ASCII") << QByteArray("\xe2\x82z") << false;
        QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("bytes that look like an escape")
            << QByteArray("\xed\xb3\xbf") << false;  // U+DCFF encoded: not UTF-8 either
        QTest::newRow("a character whose low half is in the escape range, then a byte")
            << QByteArray("\xf0\x90\x82\x80\xff") << false;
    }
    void namesKeepTheirBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const QString name = FileNameFromBytes(bytes);
        QCOMPARE(FileNameBytes(name), bytes);
        if (utf8) QCOMPARE(name, QString::fromUtf8(bytes));
        const char* argv[] = {"servolyn-cli", "backup", bytes.constData()};
        QCOMPARE(ArgumentsFromBytes(3, argv), (QStringList{"backup", name}));
    }

    // A reader refuses anything but a regular file at once, without waiting on it.
    void readOnlyRegularFiles_data() {
        QTest::addColumn<At>("at");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("error");
        QTest::newRow("a regular file") << At::RegularFile << true << QString();
        QTest::newRow("a link to one") << At::LinkToFile << true << QString();
        QTest::newRow("nothing") << At::Nothing << false << "No such file";
        QTest::newRow("a FIFO") << At::Fifo << false << "is not a regular file (it is a FIFO)";
        QTest::newRow("a link to a FIFO") << At::LinkToFifo << false << "(it is a FIFO)";
        QTest::newRow("a terminal") << At::Terminal << false << "(it is a character device)";
        QTest::newRow("a device") << At::Device << false << "(it is a character device)";
        QTest::newRow("a socket") << At::Socket << false << "(it is a socket)";
        QTest::newRow("a folder") << At::Folder << false << "(it is a folder)";
    }
    void readOnlyRegularFiles() {
        QFETCH(At, at);
        QFETCH(bool, read);
        QFETCH(QString, error);
        int master = -1;
        const QString name = Make(at, "in\xff.tpf", "set", master);
        if (name.isEmpty()) QSKIP("This system cannot make that kind of file here");
        BlockedReaderFeeder feeder(name, master, "fed\n");
        QString why;
        const std::optional<QByteArray> bytes = ReadRegularFile(name, 1 << 20, why);
        QVERIFY2(!feeder.Stop(), "the reader waited");
        QCOMPARE(bytes.has_value(), read);
        if (read) QCOMPARE(*bytes, QByteArray("set"));
        QVERIFY2(why.contains(error), qPrintable(why));
        if (!read) QVERIFY2(why.startsWith(name), qPrintable(why));
        // Only as many bytes as asked for.
        if (read) QCOMPARE(*ReadRegularFile(name, 2, why), QByteArray("se"));
    }

    // The atomic writer replaces a regular file, or makes a new one, through any links; anything
    // else at the name is refused and left as it was, with no temporary file beside it. The
    // check made before any work agrees with the writer.
    void writeOnlyRegularFiles_data() {
        QTest::addColumn<At>("at");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << At::Nothing << true << QString();
        QTest::newRow("a regular file") << At::RegularFile << true << QString();
        QTest::newRow("a link to one") << At::LinkToFile << true << QString();
        QTest::newRow("a link to a link elsewhere") << At::LinkToLinkElsewhere << true << QString();
        QTest::newRow("a dangling link") << At::DanglingLink << true << QString();
        QTest::newRow("a FIFO") << At::Fifo << false << "is not a regular file (it is a FIFO)";
        QTest::newRow("a link to a FIFO") << At::LinkToFifo << false << "(it is a FIFO)";
        QTest::newRow("a device") << At::Device << false << "(it is a character device)";
        QTest::newRow("a socket") << At::Socket << false << "(it is a socket)";
        QTest::newRow("a folder") << At::Folder << false << "(it is a folder)";
        QTest::newRow("a loop of links") << At::LinkLoop << false << "symbolic links";
    }
    void writeOnlyRegularFiles() {
        QFETCH(At, at);
        QFETCH(bool, written);
        QFETCH(QString, error);
        int master = -1;
        const QString name = Make(at, "out\xff.csv", "old", master);
        if (name.isEmpty()) QSKIP("This system cannot make that kind of file here");
        const QByteArray path = FileNameBytes(name);
        const unsigned type = TypeAt(path);
        const QStringList before = Entries(dir->path()) + Entries(dir->filePath("elsewhere"));

        QString checked;
        QCOMPARE(CheckWritableTarget(name, &checked), written);
        QString why;
        QCOMPARE(WriteFileAtomically(name, "new", &why), written);
        QCOMPARE(why, checked);
        QVERIFY2(why.contains(error), qPrintable(why));
        QCOMPARE(TypeAt(path), at == At::Nothing ? unsigned(S_IFREG) : type);
        if (written) {
            QCOMPARE(Contents(path), QByteArray("new"));
            // The file a link names was replaced; where there was none, the link's target is.
            QCOMPARE(Contents(FileNameBytes(dir->filePath("target"))),
                     at == At::LinkToFile || at == At::DanglingLink ? "new" : "<missing>");
        } else {
            QVERIFY2(why.startsWith(name), qPrintable(why));
            QCOMPARE(Entries(dir->path()) + Entries(dir->filePath("elsewhere")), before);
        }
        if (at == At::LinkToLinkElsewhere)
            QCOMPARE(Contents(FileNameBytes(dir->filePath("elsewhere/final"))), "new");
    }

    // A replaced file keeps its permissions; a new one gets those the user's mask leaves.
    void permissions() {
        const QByteArray kept = FileNameBytes(dir->filePath("kept"));
        Put(kept, "old", 0640);
        QVERIFY(WriteFileAtomically(FileNameFromBytes(kept), "new"));
        struct stat info {};
        QCOMPARE(::stat(kept.constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0640);

        const mode_t mask = ::umask(022);
        const QByteArray fresh = FileNameBytes(dir->filePath("fresh"));
        QVERIFY(WriteFileAtomically(FileNameFromBytes(fresh), "new"));
        ::umask(mask);
        QCOMPARE(::stat(fresh.constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0644);
    }

    // A file whose writes fail is never put in place: the old one stays, no temporary is left.
    void failedWritesLeaveTheOldFile() {
        const QString name = dir->filePath("set.tpf");
        Put(FileNameBytes(name), "old");
        class Failing : public AtomicFile {
          public:
            using AtomicFile::AtomicFile;

          protected:
            qint64 writeData(const char*, qint64) override { return -1; }
        } file(name);
        QVERIFY(file.open());
        QCOMPARE(Entries(dir->path()).size(), 2);  // the temporary file beside it
        QVERIFY(file.write("new") != 3);
        QVERIFY(!file.flush());
        QVERIFY(!file.commit());
        QCOMPARE(Contents(FileNameBytes(name)), QByteArray("old"));
        QCOMPARE(Entries(dir->path()), QStringList{"set.tpf"});
    }

  private:
    // Puts `at` in the test's folder under the byte name `base`, with `contents` in any regular
    // file involved; returns the name to give the reader or writer, empty when it cannot be made.
    QString Make(At at, const QByteArray& base, const QByteArray& contents, int& master) {
        const QByteArray folder = FileNameBytes(dir->path());
        const QByteArray path = folder + '/' + base;
        const QString name = FileNameFromBytes(path);
        const QByteArray target = folder + "/target";
        master = -1;
        switch (at) {
            case At::Nothing:
                return name;
            case At::RegularFile:
                Put(path, contents);
                return name;
            case At::Fifo:
                return MakeSpecialFile(SpecialFile::Fifo, name, master).isEmpty() ? "" : name;
            case At::Terminal:
                return MakeSpecialFile(SpecialFile::Terminal, name, master);
            case At::Socket:
                return MakeSpecialFile(SpecialFile::Socket, dir->filePath("socket"), master);
            case At::Device:
                return MakeSpecialFile(SpecialFile::CharacterDevice, dir->filePath("device"),
                                       master);
            case At::Folder:
                return MakeSpecialFile(SpecialFile::Folder, name, master).isEmpty() ? "" : name;
            case At::LinkToFile:
                Put(target, contents);
                return ::symlink("target", path.constData()) == 0 ? name : "";
            case At::LinkToLinkElsewhere:
                QDir(dir->path()).mkdir("elsewhere");
                Put(folder + "/elsewhere/final", contents);
                if (::symlink("final", (folder + "/elsewhere/link").constData()) != 0) return "";
                return ::symlink("elsewhere/link", path.constData()) == 0 ? name : "";
            case At::DanglingLink:
                return ::symlink("target", path.constData()) == 0 ? name : "";
            case At::LinkToFifo:
                if (::mkfifo(target.constData(), 0600) != 0) return "";
                return ::symlink("target", path.constData()) == 0 ? name : "";
            case At::LinkLoop:
                if (::symlink(path.constData(), target.constData()) != 0) return "";
                return ::symlink("target", path.constData()) == 0 ? name : "";
        }
        return {};
    }

    std::unique_ptr<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(FileAccessTest)
#include "file_access_test.moc"
