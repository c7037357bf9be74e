#include "tunnel/SudoInput.h"

#include "platform/PipeWrite.h"
#include "platform/SecureMemory.h"

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

namespace {

// Starts the process with the read end as its standard input (closed here afterwards), in a
// session of its own: sudo then has no terminal to ask on (Zelvo may have been started from one)
// and says it needs a password, which opens the window's sheet instead.
zelvo::Result<void, QString> startWithInput(QProcess &process, int childInput)
{
    process.setStandardInputFile(QProcess::nullDevice());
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

} // namespace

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
    return startWithInput(process, input[0]);
}

zelvo::Result<void, QString> SudoInput::start(QProcess &process)
{
    close();
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Never blocks us: what goes in is small and asked for, so a full pipe means a reader that is
    // not reading, and the write fails instead.
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    m_fd = input[1];
    auto started = startWithInput(process, input[0]);
    if (!started)
        close();
    return started;
}

bool SudoInput::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return false;
    ssize_t written;
    do
        written = writeWithoutSigpipe(m_fd, bytes.data(), size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    return written == ssize_t(bytes.size());
}

void SudoInput::close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}
