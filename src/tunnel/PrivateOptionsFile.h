#pragma once

#include "common/Result.h"

#include <QString>

class SystemPaths;

// The pppd options file that carries the VPN password, so that it never appears on a command line
// where every local user and sudo's log would see it. It lives in a folder only this user may enter
// (mode 0700), is created with mode 0600, and holds the line password "<escaped>" and the option
// that sends pppd's own messages to its standard error.
class PrivateOptionsFile
{
public:
    // $XDG_RUNTIME_DIR/zelvo, else /run/user/UID/zelvo, each only when that session folder is this
    // user's with mode 0700 and no other user can change a folder on the way to it; else
    // Zelvo/private under the caches folder, which write() checks the same way.
    static QString defaultFolder(const SystemPaths &paths);

    // Removes a file a crashed run may have left in the folder.
    explicit PrivateOptionsFile(QString folder);
    ~PrivateOptionsFile();
    PrivateOptionsFile(const PrivateOptionsFile &) = delete;
    PrivateOptionsFile &operator=(const PrivateOptionsFile &) = delete;

    const QString &path() const { return m_path; }

    // Prepares the folder and writes the file anew; the error says what failed and why, also when a
    // folder on the way could be changed by another user.
    zelvo::Result<void, QString> write(const QString &password);
    // When the tunnel has ended or its start failed; does nothing when no file was written.
    void remove();

private:
    QString m_folder;
    QString m_path;
    bool m_written = false;
};
