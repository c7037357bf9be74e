#include "tunnel/PrivateOptionsFile.h"

#include "common/Localized.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool isOwnPrivateFolder(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Created with mode 0700, or an existing one of this user's tightened to it. A link is refused: it
// could lead the password somewhere others can read.
zelvo::Result<void, QString> preparePrivateFolder(const QString &dir)
{
    QDir().mkpath(QFileInfo(dir).path());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), dir);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not inspect %@: %@"), dir);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return zelvo::fill(
            QCoreApplication::translate("VPNController", "%@ is not a private folder of this user"), dir);
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %@: %@"), dir);
    return {};
}

zelvo::Result<void, QString> writeNewFile(const QString &path, const QByteArray &content)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // Mode 0600 from the first instant; fchmod makes it exact whatever the umask.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        ::unlink(native.constData());
        return error;
    }
    return {};
}

} // namespace

QString PrivateOptionsFile::defaultFolder(const SystemPaths &paths)
{
    QString runtime = paths.runtimeDir();
    if (runtime.isEmpty()) {
        // The session's memory-backed folder even when the variable is missing: the file holds a
        // clear password, which the caches folder would put on disk.
        const QString session = paths.at(QStringLiteral("/run/user/%1").arg(::geteuid()));
        struct stat info = {};
        if (::lstat(QFile::encodeName(session).constData(), &info) == 0 && isOwnPrivateFolder(info))
            runtime = session;
    }
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/zelvo");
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
    if (auto prepared = preparePrivateFolder(m_folder); !prepared)
        return prepared;
    QByteArray content = optionsText(password);
    auto written = writeNewFile(m_path, content);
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
