/*
 * Opens a path once and then judges and reads through that one descriptor, so the file that was
 * checked is the file that is read even if the path is replaced meanwhile. In read(), a failed
 * open is turned into a Problem, with lstat() asked about the path only to name the reason. After
 * a successful open, fstat() rules out what is not a regular file within the limit, and the loop
 * holds the limit again while the bytes arrive. Failure::description() words the outcome for the
 * user.
 */
#include "common/BoundedFile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace boundedFile {
namespace {

// The largest unit that divides the size exactly, so nothing is rounded: 1048576 gives "1 MiB",
// while 1536 is no whole number of KiB and gives "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QCoreApplication::translate("BoundedFile", "%1 bytes").arg(bytes);
}

// Closes the descriptor on each way out of read(). Copying is deleted because two owners would
// close the same number twice; the negative value of a failed open is held but not closed.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

QString Failure::description() const
{
    switch (problem) {
    case Problem::missing:
        return QCoreApplication::translate("BoundedFile", "it does not exist");
    case Problem::danglingLink:
        return QCoreApplication::translate("BoundedFile",
                                           "it is a symbolic link to a file that does not exist");
    case Problem::link:
        return QCoreApplication::translate("BoundedFile", "it is a symbolic link");
    case Problem::folder:
        return QCoreApplication::translate("BoundedFile", "it is a folder");
    case Problem::pipe:
        return QCoreApplication::translate("BoundedFile", "it is a named pipe (FIFO)");
    case Problem::notRegular:
        return QCoreApplication::translate("BoundedFile", "it is not a regular file");
    case Problem::tooLarge:
        return QCoreApplication::translate("BoundedFile", "it is larger than %1").arg(sizeText(limit));
    case Problem::unreadable:
        break;
    }
    // strerror() answers in the locale's encoding, hence fromLocal8Bit().
    return QCoreApplication::translate("BoundedFile", "it cannot be read: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

zelvo::Result<Contents, Failure> read(const QString &path, qint64 limit, Links links)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const Descriptor fd(::open(native.constData(), flags));
    if (fd.get() < 0) {
        // Kept before lstat() below, which may overwrite errno.
        const int error = errno;
        struct stat own = {};
        if (error == ENOENT)
            // Followed to nothing, or nothing there at all.
            return Failure{::lstat(native.constData(), &own) == 0 && S_ISLNK(own.st_mode)
                               ? Problem::danglingLink
                               : Problem::missing};
        // ELOOP can also come from links in the folders on the way, so lstat() confirms that the
        // last name itself is a link.
        if (error == ELOOP && links == Links::refuse && ::lstat(native.constData(), &own) == 0 &&
            S_ISLNK(own.st_mode))
            return Failure{Problem::link};
        return Failure{Problem::unreadable, error};
    }
    Contents contents;
    if (::fstat(fd.get(), &contents.info) != 0)
        return Failure{Problem::unreadable, errno};
    if (S_ISDIR(contents.info.st_mode))
        return Failure{Problem::folder};
    if (S_ISFIFO(contents.info.st_mode))
        return Failure{Problem::pipe};
    if (!S_ISREG(contents.info.st_mode))
        return Failure{Problem::notRegular};
    if (contents.info.st_size > limit)
        return Failure{Problem::tooLarge, 0, limit};
    // Files under /proc tell no size: read to the end, one byte past the limit at most.
    contents.bytes.reserve(qsizetype(std::min<qint64>(contents.info.st_size, limit)) + 1);
    char chunk[16384];
    while (true) {
        // One byte past the limit is enough to tell a full file from one too large. With limit 10
        // and 10 bytes held, room is 1: end of file then returns the contents, but one more byte
        // makes room 0 and the next pass reports tooLarge.
        const qint64 room = std::min<qint64>(qint64(sizeof chunk), limit + 1 - contents.bytes.size());
        if (room <= 0)
            return Failure{Problem::tooLarge, 0, limit};
        const ssize_t n = ::read(fd.get(), chunk, size_t(room));
        // A signal came before any byte was read, so nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure{Problem::unreadable, errno};
        if (n == 0)
            break;
        contents.bytes.append(chunk, n);
    }
    return contents;
}

QByteArray readOrEmpty(const QString &path, qint64 limit)
{
    // A failed read gives the same empty array as an empty file; a caller that must tell them
    // apart needs read().
    auto found = read(path, limit);
    return found ? std::move(found).value().bytes : QByteArray();
}

} // namespace boundedFile
