#include "tunnel/SudoInput.h"

#include "platform/SecureMemory.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

// Standard input is a pipe of ours, already holding the administrator password and its line feed
// (or nothing) and closed at our end, so the password is never copied into buffers we cannot wipe.
zelvo::Result<void, QString> startSudo(QProcess &process, const QString &adminPassword)
{
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!adminPassword.isEmpty()) {
        // At most sudo's limit and the line feed: less than PIPE_BUF, so one write puts it whole into
        // the empty pipe, never blocking and never cut.
        QByteArray bytes = adminPassword.toUtf8();
        char lineFeed = '\n';
        const struct iovec parts[2] = {{bytes.data(), size_t(bytes.size())}, {&lineFeed, 1}};
        ssize_t written;
        do
            written = ::writev(input[1], parts, 2);
        while (written < 0 && errno == EINTR);
        const int error = errno;
        const bool whole = written == ssize_t(bytes.size()) + 1;
        wipe(bytes);
        if (!whole) {
            ::close(input[0]);
            ::close(input[1]);
            return written < 0
                       ? QString::fromLocal8Bit(std::strerror(error))
                       : QCoreApplication::translate(
                             "VPNController", "sudo's input took only part of the administrator password");
        }
    }
    ::close(input[1]);

    const int childInput = input[0];
    process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own: sudo then has no terminal to ask on (Zelvo may have been started from
    // one) and says it needs a password, which opens the window's sheet instead.
    process.setChildProcessModifier([childInput] {
        ::dup2(childInput, STDIN_FILENO);
        ::setsid();
    });
    process.start(QIODevice::ReadOnly);
    const bool started = process.waitForStarted(-1);
    ::close(childInput);
    if (!started)
        return process.errorString();
    return {};
}
