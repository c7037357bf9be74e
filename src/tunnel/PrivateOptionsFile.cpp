#include "tunnel/PrivateOptionsFile.h"

#include "common/Localized.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return zelvo::fill(QCoreApplication::translate("VPNController", format), path, reason);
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
    return zelvo::fill(QCoreApplication::translate("VPNController",
                                                   "%@ belongs to another user or can be changed by one, so "
                                                   "the password file is not kept under it"),
                       path);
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
        return zelvo::fill(
            QCoreApplication::translate("VPNController", "%@ is not a private folder of this user"), dir);
    const uid_t self = ::geteuid();
    auto safe = [self](const struct stat &info) {
        return S_ISDIR(info.st_mode) && (info.st_uid == self || info.st_uid == 0) &&
               ((info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0);
    };

    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info = {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), QStringLiteral("/"));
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
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), at);
            continue;
        }
        if (::fstatat(folder.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || last != LastFolder::made)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), next);
            if (::mkdirat(folder.get(), native.constData(), 0700) != 0 && errno != EEXIST)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), next);
            if (::fstatat(folder.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), next);
        }
        // A link on the way is read and its target walked in its place; the folder itself is never one.
        if (S_ISLNK(info.st_mode) && !isLast) {
            char target[PATH_MAX];
            ssize_t length = -1;
            errno = ELOOP;
            if (++links <= 40)
                length = ::readlinkat(folder.get(), native.constData(), target, sizeof target);
            if (length <= 0 || size_t(length) >= sizeof target)
                return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), next);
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
                return zelvo::fill(
                    QCoreApplication::translate("VPNController", "%@ is not a private folder of this user"),
                    next);
            return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), next);
        }
        if (isLast) {
            if (info.st_uid != self)
                return zelvo::fill(
                    QCoreApplication::translate("VPNController", "%@ is not a private folder of this user"),
                    next);
            if ((info.st_mode & 07777) != 0700) {
                if (last == LastFolder::asFound)
                    return unsafeText(next);
                // By name: the folder it is in is checked, so the name still leads to what was opened.
                if (::fchmodat(folder.get(), native.constData(), 0700, 0) != 0)
                    return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %@: %@"), next);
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

// Mode 0600 from the first instant; fchmod makes it exact whatever the umask.
zelvo::Result<void, QString> writeNewFile(int folder, const QString &path, const QByteArray &content)
{
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    ::unlinkat(folder, name.constData(), 0);
    const int fd =
        ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), path);
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n;
    }
    const QString error =
        ok ? QString() : errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not write %@: %@"), path);
    ::close(fd);
    if (!ok) {
        ::unlinkat(folder, name.constData(), 0);
        return error;
    }
    return {};
}

} // namespace

QString PrivateOptionsFile::defaultFolder(const SystemPaths &paths)
{
    // Memory-backed storage first: the file holds a clear password, which the caches folder would
    // put on disk. The session's folder only when it is this user's alone, as the base-directory
    // rules require; the session folder of this user even when the variable is missing.
    for (const QString &session :
         {paths.runtimeDir(), paths.at(QStringLiteral("/run/user/%1").arg(::geteuid()))}) {
        if (!session.isEmpty() && openFolderChain(session, LastFolder::asFound))
            return session + QStringLiteral("/zelvo");
    }
    // Checked when the file is written; a chain others can change refuses the connection there.
    return paths.cachesDir() + QStringLiteral("/Zelvo/private");
}

PrivateOptionsFile::PrivateOptionsFile(QString folder) : m_folder(std::move(folder))
{
    // Without a folder there is no path: nothing is removed, and writing fails.
    if (!m_folder.isEmpty())
        m_path = m_folder + QStringLiteral("/pppd-options");
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

PrivateOptionsFile::~PrivateOptionsFile()
{
    remove();
}

zelvo::Result<void, QString> PrivateOptionsFile::write(const QString &password)
{
    auto folder = openFolderChain(m_folder, LastFolder::made);
    if (!folder)
        return folder.error();
    QByteArray content = optionsText(password);
    auto written = writeNewFile(folder.value().get(), m_path, content);
    wipe(content);
    m_written = written.ok();
    return written;
}

void PrivateOptionsFile::remove()
{
    if (m_written)
        QFile::remove(m_path);
    m_written = false;
}
