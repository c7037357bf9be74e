#include "tunnel/PrivateOptionsFile.h"

#include "common/Localized.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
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

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the application: it is
// held back for this thread while writing, and one raised by this write is taken so it never arrives.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigemptyset(&pending);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ::sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const struct timespec now = {};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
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
    m_nativePath = QFile::encodeName(m_path);
    if (!m_path.isEmpty())
        ::unlink(m_nativePath.constData());
    // pppd's open of the pipe waits for a writer, so the wait for it is short when it comes.
    m_poll.setInterval(25);
    QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { tryOpen(); });
}

PrivateOptionsFile::~PrivateOptionsFile()
{
    remove();
}

zelvo::Result<void, QString> PrivateOptionsFile::write(const QString &password)
{
    remove();
    if (auto prepared = preparePrivateFolder(m_folder); !prepared)
        return prepared;
    const char *native = m_nativePath.constData();
    ::unlink(native);
    // 0600 whatever the umask: the chmod meets the pipe just made, in a folder no one else may enter.
    if (::mkfifo(native, 0600) != 0)
        return errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not create %@: %@"), m_path);
    m_made = true;
    if (::chmod(native, 0600) != 0) {
        const QString error =
            errnoText(QT_TRANSLATE_NOOP("VPNController", "Could not protect %@: %@"), m_path);
        remove();
        return error;
    }
    m_pending = optionsText(password);
    m_sent = 0;
    m_poll.start();
    return {};
}

void PrivateOptionsFile::tryOpen()
{
    // Without a reader the open fails at once (ENXIO), and the next tick tries again.
    const int fd = ::open(m_nativePath.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == ENXIO || errno == EINTR))
        return;
    m_poll.stop();
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        // Gone or replaced: whatever is there now is not ours to fill.
        if (fd >= 0)
            ::close(fd);
        remove();
        return;
    }
    // The reader has its end; no second one may come, and nothing of the password is at the path.
    ::unlink(m_nativePath.constData());
    m_made = false;
    m_fd = fd;
    writeSome();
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
                QObject::connect(m_writable.get(), &QSocketNotifier::activated, &m_poll,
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
    m_poll.stop();
    closePipe();
    if (m_made)
        ::unlink(m_nativePath.constData());
    m_made = false;
    wipe(m_pending);
    m_sent = 0;
}
