#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

class QSocketNotifier;
class SystemPaths;

// The pppd options that carry the VPN password, so that it never appears on a command line where
// every local user and sudo's log would see it: the line password "<escaped>" and the option that
// sends pppd's own messages to its standard error.
//
// The path is a named pipe (mode 0600, in a folder only this user may enter, mode 0700), not a file:
// pppd reads its option files once, as root, while it parses its command line, and its open of the
// pipe waits for a writer. The text goes into the pipe only when that open has come, the path is
// removed at once, and the write end is closed when all is written, so the clear password is never
// stored anywhere and is gone from the path the moment pppd has it. A pppd that never starts (the
// client failed before) finds nothing, and nothing is left to find.
class PrivateOptionsFile
{
public:
    // $XDG_RUNTIME_DIR/zelvo, else /run/user/UID/zelvo, each only when that session folder is this
    // user's with mode 0700 and no other user can change a folder on the way to it; else
    // Zelvo/private under the caches folder, which write() checks the same way.
    static QString defaultFolder(const SystemPaths &paths);
    // The session folder defaultFolder takes, without "/zelvo"; empty when neither is fit.
    static QString sessionFolder(const SystemPaths &paths);
    // For other files that must stay out of other users' reach: makes `folder` as write() makes
    // its own (mode 0700, missing folders on the way too, or this user's tightened), on a chain of
    // folders no other user can change; the error says what failed.
    static zelvo::Result<void, QString> makePrivateFolder(const QString &folder);

    // Removes a pipe or file a crashed run may have left in the folder.
    explicit PrivateOptionsFile(QString folder);
    ~PrivateOptionsFile();
    PrivateOptionsFile(const PrivateOptionsFile &) = delete;
    PrivateOptionsFile &operator=(const PrivateOptionsFile &) = delete;

    const QString &path() const { return m_path; }

    // Prepares the folder and makes the pipe anew, then waits for the first reader without
    // blocking the main thread or waking it: a thread of its own waits in the pipe's open, which
    // returns when a reader opens it, and hands the end to the main thread's event loop. The error
    // says what failed and why, also when a folder on the way could be changed by another user.
    zelvo::Result<void, QString> write(const QString &password);
    // Stops waiting (the waiting thread is let go and joined), drops what was not handed over and
    // removes the path. Safe to call any number of times on the main thread, also when nothing was
    // written (the tunnel's end, a failed start, an exit hook).
    void remove();

private:
    struct Opener;
    void opened(const std::shared_ptr<Opener> &opener);
    void stopWaiting();
    void writeSome();
    void closePipe();

    QString m_folder;
    QString m_path;
    QByteArray m_name = QByteArrayLiteral("pppd-options"); // the pipe's name in the folder
    // The folder as checked, open while the pipe waits, so that the path is not looked up again.
    int m_folderFd = -1;
    // What is still to go into the pipe; wiped as soon as it has or the wait ends.
    QByteArray m_pending;
    qsizetype m_sent = 0;
    int m_fd = -1;
    bool m_made = false;
    // The pipe made, as an O_PATH descriptor: the waiting thread opens exactly it, and the end of
    // the wait opens its read end to let that thread go, whatever is at the path by then.
    int m_pipeRef = -1;
    std::shared_ptr<Opener> m_opener;
    std::thread m_waiting;
    // Where the waiting thread's news and the notifier's land on the main thread; none after it goes.
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_writable;
};
