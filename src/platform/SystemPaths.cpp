#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

SystemPaths::SystemPaths(QString root) : m_root(std::move(root))
{
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

QString SystemPaths::at(const QString &absolutePath) const { return m_root + absolutePath; }

bool SystemPaths::isExecutableFile(const QString &absolutePath) const
{
    return ::isExecutableFile(at(absolutePath));
}

QString SystemPaths::userDir(const char *variable, const char *fallbackUnderHome) const
{
    // Relative values are invalid by the XDG rules and ignored.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + QLatin1String(fallbackUnderHome);
}

QString SystemPaths::appSupportDir() const { return userDir("XDG_CONFIG_HOME", ".config"); }

QString SystemPaths::cachesDir() const { return userDir("XDG_CACHE_HOME", ".cache"); }

QString SystemPaths::runtimeDir() const
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(value) ? value : QString();
}

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}
