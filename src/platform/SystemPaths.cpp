/*
 * Resolves fixed system paths under a replaceable root, and user folders from an override, else
 * the environment. The root is joined by plain concatenation, so the constructor strips its
 * trailing slashes. Environment variables are read at each call, not stored.
 */
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

SystemPaths::SystemPaths(QString root, UserFolders user) : m_root(std::move(root)), m_user(std::move(user))
{
    // A root of "/" becomes empty, so "/usr/bin" stays as it is; "/tmp/t/" gives "/tmp/t/usr/bin".
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

QString SystemPaths::at(const QString &absolutePath) const
{
    return m_root + absolutePath;
}

bool SystemPaths::isExecutableFile(const QString &absolutePath) const
{
    // The leading :: picks the free function; without it this would call itself.
    return ::isExecutableFile(at(absolutePath));
}

QString SystemPaths::userDir(const char *variable, const char *fallbackUnderHome)
{
    // Relative values are invalid by the XDG rules and ignored.
    QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + QLatin1String(fallbackUnderHome);
}

QString SystemPaths::appSupportDir() const
{
    return m_user.config.isEmpty() ? userDir("XDG_CONFIG_HOME", ".config") : m_user.config;
}

QString SystemPaths::cachesDir() const
{
    return m_user.cache.isEmpty() ? userDir("XDG_CACHE_HOME", ".cache") : m_user.cache;
}

QString SystemPaths::runtimeDir() const
{
    if (!m_user.runtime.isEmpty())
        return m_user.runtime;
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(value) ? value : QString();
}

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // Folders usually carry execute bits too, so access alone would accept them.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}
