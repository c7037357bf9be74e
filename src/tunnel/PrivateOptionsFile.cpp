#include "tunnel/PrivateOptionsFile.h"

#include "platform/PipeWrite.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace {

// pppd's option parser reads backslash escapes inside a double-quoted word. Room for the longest
// result is taken at once, so no copy of the password is left behind in a freed buffer.
QByteArray optionsText(const QString &password)
{
    QByteArray utf8 = password.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 2 + 16);
    out += "password \"";
    for (char c : std::as_const(utf8)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += "\"\n";
    // pppd logs only to the system log otherwise; its standard error is our stream, where its
    // lines (addresses, authentication results, keep-alive) meet the output rules.
    out += "logfd 2\n";
    wipe(utf8);
    return out;
}

// One of the formats below with the path and the system's reason filled in.
QString errnoText(const char *format, const QString &path)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    // The texts stay among the connection's messages in the string table.
    return QCoreApplication::translate("VPNController", format).arg(path, reason);
}

// A descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

enum class LastFolder
{
    // The session's folder: this user's, mode 0700 as found, never changed by us.
    asFound,
    // Zelvo's own: created with mode 0700 (missing folders on the way too), or this user's tightened.
    made,
};

QString unsafeText(const QString &path)
{
    return QCoreApplication::translate("VPNController",
                                       "%1 belongs to another user or can be changed by one, so "
                                       "the password file is not kept under it")
        .arg(path);
}

// Opens every folder from "/" down to dir, each checked on the descriptor that the next step opens
// from, so what was checked is what is used. Each must be root's or this user's and writable by no
// one else; a shared folder with the sticky bit (/tmp) counts, as others cannot rename or remove
// what is ours in it. Links on the way are followed by reading them, their targets checked the same
// way; dir itself is never a link. Root's pppd later opens the options file by its path: a chain no
// other user can change is what keeps that path leading to our file.
zelvo::Result<Descriptor, QString> openFolderChain(const QString &dir, LastFolder last)
{
    const QString clean = QDir::cleanPath(dir);
    if (!clean.startsWith(u'/') || clean.contains(QStringLiteral("/../")) ||
        clean.endsWith(QStringLiteral("/..")))
        return QCoreApplication::translate("VPNController", "%1 is not a private folder of this user")
            .arg(dir);
    const uid_t self = ::geteuid();
    auto safe = [self](const struct stat &info) {
        return S_ISDIR(info.st_mode) && (info.st_uid == self || info.st_uid == 0) &&
               ((info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0);
    };

    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info = {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), QStringLiteral("/"));
    if (!safe(info))
        return unsafeText(QStringLiteral("/"));

    QStringList rest = clean.split(u'/', Qt::SkipEmptyParts);
    QString at; // the path walked so far, for the messages
    int links = 0;
    while (!rest.isEmpty()) {
        const QString name = rest.takeFirst();
        const bool isLast = rest.isEmpty();
        const QString next = at + u'/' + name;
        const QByteArray native = QFile::encodeName(name);
        if (name == u"..") {
            // Only from a link's target: back to the folder walked before, checked already.
            folder = Descriptor(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            at = QFileInfo(at).path();
            if (at == u"/")
                at.clear();
            if (folder.get() < 0)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), at);
            continue;
        }
        if (::fstatat(folder.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || last != LastFolder::made)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), next);
            if (::mkdirat(folder.get(), native.constData(), 0700) != 0 && errno != EEXIST)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %1: %2"), next);
            if (::fstatat(folder.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), next);
        }
        // A link on the way is read and its target walked in its place; the folder itself is never one.
        if (S_ISLNK(info.st_mode) && !isLast) {
            char target[PATH_MAX];
            ssize_t length = -1;
            errno = ELOOP;
            if (++links <= 40)
                length = ::readlinkat(folder.get(), native.constData(), target, sizeof target);
            if (length <= 0 || size_t(length) >= sizeof target)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), next);
            const QString to = QFile::decodeName(QByteArray(target, length));
            rest = to.split(u'/', Qt::SkipEmptyParts) + rest;
            if (to.startsWith(u'/')) {
                folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                at.clear();
            }
            continue;
        }
        Descriptor opened(
            ::openat(folder.get(), native.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                return QCoreApplication::translate("VPNController", "%1 is not a private folder of this user")
                    .arg(next);
            return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %1: %2"), next);
        }
        if (isLast) {
            if (info.st_uid != self)
                return QCoreApplication::translate("VPNController", "%1 is not a private folder of this user")
                    .arg(next);
            if ((info.st_mode & 07777) != 0700) {
                if (last == LastFolder::asFound)
                    return unsafeText(next);
                // By name: the folder it is in is checked, so the name still leads to what was opened.
                if (::fchmodat(folder.get(), native.constData(), 0700, 0) != 0)
                    return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %1: %2"), next);
                if (::fstat(opened.get(), &info) != 0 || (info.st_mode & 07777) != 0700)
                    return unsafeText(next);
            }
        } else if (!safe(info)) {
            return unsafeText(next);
        }
        folder = std::move(opened);
        at = next;
    }
    return folder;
}

} // namespace

// What the thread waiting in the pipe's open shares with the main thread.
struct PrivateOptionsFile::Opener
{
    std::mutex mutex;
    // Where the news goes; none once the wait was given up.
    QObject *receiver = nullptr;
    // The write end, until the main thread takes it.
    int fd = -1;
};

QString PrivateOptionsFile::sessionFolder(const SystemPaths &paths)
{
    // The session's folder only when it is this user's alone, as the base-directory rules require;
    // the session folder of this user even when the variable is missing.
    for (const QString &session :
         {paths.runtimeDir(), paths.at(QStringLiteral("/run/user/%1").arg(::geteuid()))}) {
        if (!session.isEmpty() && openFolderChain(session, LastFolder::asFound))
            return session;
    }
    return {};
}

QString PrivateOptionsFile::defaultFolder(const SystemPaths &paths)
{
    // Memory-backed storage first: the file holds a clear password, which the caches folder would
    // put on disk.
    if (const QString session = sessionFolder(paths); !session.isEmpty())
        return session + QStringLiteral("/zelvo");
    // Checked when the file is written; a chain others can change refuses the connection there.
    return paths.cachesDir() + QStringLiteral("/Zelvo/private");
}

zelvo::Result<void, QString> PrivateOptionsFile::makePrivateFolder(const QString &folder)
{
    auto made = openFolderChain(folder, LastFolder::made);
    if (!made)
        return made.error();
    return {};
}

PrivateOptionsFile::PrivateOptionsFile(QString folder) : m_folder(std::move(folder))
{
    // Without a folder there is no path: nothing is removed, and writing fails.
    if (!m_folder.isEmpty())
        m_path = m_folder + u'/' + QString::fromLatin1(m_name);
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

PrivateOptionsFile::~PrivateOptionsFile()
{
    remove();
}

zelvo::Result<void, QString> PrivateOptionsFile::write(const QString &password)
{
    remove();
    auto folder = openFolderChain(m_folder, LastFolder::made);
    if (!folder)
        return folder.error();
    // Everything below goes through the checked folder's descriptor, never the path again.
    m_folderFd = std::move(folder).value().release();
    const char *name = m_name.constData();
    ::unlinkat(m_folderFd, name, 0);
    // 0600 whatever the umask: the chmod meets the pipe just made, in a folder no one else may enter.
    if (::mkfifoat(m_folderFd, name, 0600) != 0) {
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %1: %2"), m_path);
        remove();
        return error;
    }
    m_made = true;
    if (::fchmodat(m_folderFd, name, 0600, 0) != 0) {
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %1: %2"), m_path);
        remove();
        return error;
    }
    // The pipe just made, held by its inode: what the thread opens is what was made here.
    m_pipeRef = ::openat(m_folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info = {};
    if (m_pipeRef < 0 || ::fstat(m_pipeRef, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %1: %2"), m_path);
        remove();
        return error;
    }
    const int own = ::fcntl(m_pipeRef, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %1: %2"), m_path);
        remove();
        return error;
    }
    m_pending = optionsText(password);
    m_sent = 0;
    // The open of a pipe for writing returns once a reader has opened it (pppd, as it reads its
    // options), so the wait costs nothing until then, however long the handshake or the client takes.
    auto opener = std::make_shared<Opener>();
    opener->receiver = &m_context;
    m_opener = opener;
    try {
        m_waiting = std::thread([this, opener, own] {
            const std::string at = "/proc/self/fd/" + std::to_string(own);
            int fd = -1;
            do
                fd = ::open(at.c_str(), O_WRONLY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            ::close(own);
            const std::lock_guard lock(opener->mutex);
            if (!opener->receiver) {
                // The wait was given up: the end is nobody's.
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            opener->fd = fd;
            QMetaObject::invokeMethod(
                opener->receiver, [this, opener] { opened(opener); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &failure) {
        ::close(own);
        errno = failure.code().value();
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %1: %2"), m_path);
        remove();
        return error;
    }
    return {};
}

void PrivateOptionsFile::opened(const std::shared_ptr<Opener> &opener)
{
    // The news of a wait given up since (a new attempt's has an opener of its own).
    if (opener != m_opener)
        return;
    int fd = -1;
    {
        const std::lock_guard lock(opener->mutex);
        fd = std::exchange(opener->fd, -1);
    }
    // The thread is done: it has only to return.
    m_opener.reset();
    m_waiting.join();
    stopWaiting();
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        remove();
        return;
    }
    // The reader has its end; no second one may come, and nothing of the password is at the path.
    ::unlinkat(m_folderFd, m_name.constData(), 0);
    m_made = false;
    m_fd = fd;
    writeSome();
}

void PrivateOptionsFile::stopWaiting()
{
    if (m_opener) {
        const std::lock_guard lock(m_opener->mutex);
        m_opener->receiver = nullptr;
        if (m_opener->fd >= 0)
            ::close(std::exchange(m_opener->fd, -1));
    }
    m_opener.reset();
    if (m_waiting.joinable()) {
        // A reader's open lets a waiting writer's open return, also when the reader is gone at once.
        int reader = -1;
        if (m_pipeRef >= 0)
            reader = ::open(("/proc/self/fd/" + std::to_string(m_pipeRef)).c_str(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0 && m_made)
            reader = ::openat(m_folderFd, m_name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (reader >= 0)
            m_waiting.join();
        else
            m_waiting.detach(); // nothing lets it go; it touches nothing of ours when a reader does
        if (reader >= 0)
            ::close(reader);
    }
    if (m_pipeRef >= 0)
        ::close(m_pipeRef);
    m_pipeRef = -1;
}

void PrivateOptionsFile::writeSome()
{
    while (m_sent < m_pending.size()) {
        const ssize_t n =
            writeWithoutSigpipe(m_fd, m_pending.constData() + m_sent, size_t(m_pending.size() - m_sent));
        if (n > 0) {
            m_sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A full pipe: the rest goes when the reader has made room.
            if (!m_writable) {
                m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
                QObject::connect(m_writable.get(), &QSocketNotifier::activated, &m_context,
                                 [this] { writeSome(); });
            }
            return;
        } else {
            break; // the reader went away: the rest is dropped with the rest of the text
        }
    }
    // Closing the write end is the end of the options for the reader.
    closePipe();
    wipe(m_pending);
    m_sent = 0;
}

void PrivateOptionsFile::closePipe()
{
    // The notifier goes before the descriptor it watches; also from its own signal, which Qt allows.
    m_writable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PrivateOptionsFile::remove()
{
    stopWaiting();
    closePipe();
    if (m_made)
        ::unlinkat(m_folderFd, m_name.constData(), 0);
    m_made = false;
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    wipe(m_pending);
    m_sent = 0;
}
