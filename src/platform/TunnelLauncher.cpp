/*
 * Walks from the launcher's path up towards the root folder, checking owner, mode and type of each
 * part, and supplies the compiled-in paths and the account name used with it.
 */
#include "platform/TunnelLauncher.h"

#include "platform/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QString TunnelLauncher::installPath()
{
    return QStringLiteral(ZELVO_LAUNCHER_PATH);
}

QString TunnelLauncher::networkStateDir()
{
    return QStringLiteral(ZELVO_NETWORK_STATE_DIR);
}

QString TunnelLauncher::installed(const SystemPaths &paths)
{
    QString path = installPath();
    // Each folder on the way, and the file itself, as the kernel would walk them.
    for (QString at = path; at != u'/' && !at.isEmpty(); at = QFileInfo(at).path()) {
        struct stat info = {};
        // lstat does not follow links, so a symbolic link fails the type test below; a missing
        // part fails here.
        if (::lstat(QFile::encodeName(paths.at(at)).constData(), &info) != 0 || info.st_uid != 0 ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return {};
        const bool file = at == path;
        if (file ? !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0 : !S_ISDIR(info.st_mode))
            return {};
    }
    return path;
}

QString TunnelLauncher::accountName()
{
    // getpwuid gives null for a user id without an account entry.
    const struct passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
