#pragma once

#include <QString>

// Where the system's fixed paths and the user's folders are. Production uses the real root and
// the user's own folders; tests place both in a temporary folder, so that nothing under /usr, /opt
// or the tester's home is touched.
class SystemPaths
{
public:
    // A folder left empty is found by the XDG rules at each use: its variable, else under HOME.
    struct UserFolders
    {
        QString config;
        QString cache;
        QString runtime;
    };

    explicit SystemPaths(QString root = {}, UserFolders user = {});

    // A fixed absolute path such as "/usr/sbin/pppd", placed under the root.
    QString at(const QString &absolutePath) const;
    // Regular file (after symlinks) that the current user may execute; the path is taken under the root.
    bool isExecutableFile(const QString &absolutePath) const;

    // $XDG_CONFIG_HOME, else ~/.config
    QString appSupportDir() const;
    // $XDG_CACHE_HOME, else ~/.cache
    QString cachesDir() const;
    // $XDG_RUNTIME_DIR when set to an absolute path, else empty
    QString runtimeDir() const;

    const QString &root() const { return m_root; }

private:
    static QString userDir(const char *variable, const char *fallbackUnderHome);

    QString m_root;
    UserFolders m_user;
};

// Regular file (after symlinks) with execute permission for the current user.
bool isExecutableFile(const QString &path);
