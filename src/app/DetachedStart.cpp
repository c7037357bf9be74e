#include "app/DetachedStart.h"

#include "platform/PipeWrite.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only what is safe between fork and exec in a process that may have threads.
[[noreturn]] void becomeDetached(const char *program, char *const *argv, int answerWrite)
{
    if (::setsid() < 0)
        ::_exit(127);
    // The second fork leaves a process that is no session leader, so no terminal it opens becomes
    // its controlling one, and whose parent has ended at once: the caller reaps nothing later.
    const pid_t grandchild = ::fork();
    if (grandchild != 0)
        ::_exit(grandchild < 0 ? 127 : 0);
    if (::chdir("/") != 0)
        ::_exit(127);
    // Out of the way of 0, 1, 2 and the answer's place.
    const int answer = ::fcntl(answerWrite, F_DUPFD_CLOEXEC, 10);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (answer < 0 || null < 0)
        ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::dup2(null, fd) < 0)
            ::_exit(127);
    }
    if (::dup2(answer, DetachedStart::answerFd) < 0)
        ::_exit(127);
    // Nothing else of the caller's stays open: a pipe of a script would wait for this process.
    if (::syscall(SYS_close_range, DetachedStart::answerFd + 1, ~0U, 0) != 0) {
        for (int fd = DetachedStart::answerFd + 1; fd < 1024; ++fd)
            ::close(fd);
    }
    ::execv(program, argv);
    ::_exit(127);
}

} // namespace

namespace DetachedStart {

Answer run(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit)
{
    // All that the child needs is made before the fork.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded{path};
    encoded.reserve(size_t(arguments.size()) + 1);
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
    const pid_t child = ::fork();
    if (child == 0)
        becomeDetached(path.constData(), argv.data(), fds[1]);
    const int forkError = errno;
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(forkError))};
    }
    // The first child ends as soon as it has started the one that stays.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }

    const QDeadlineTimer deadline(limit);
    QByteArray line;
    Answer result;
    while (true) {
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (!deadline.hasExpired())
                continue;
            result.error = QCoreApplication::translate("DetachedStart", "it did not answer in time");
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            result.error = QCoreApplication::translate("DetachedStart", "it ended without an answer");
            break;
        }
        line.append(buffer, got);
        if (const qsizetype end = line.indexOf('\n'); end >= 0) {
            result.line = line.first(end);
            break;
        }
    }
    ::close(fds[0]);
    return result;
}

void answer(int fd, const QByteArray &line)
{
    if (fd < 0)
        return;
    const QByteArray whole = line + '\n';
    qsizetype done = 0;
    while (done < whole.size()) {
        const ssize_t written =
            writeWithoutSigpipe(fd, whole.constData() + done, size_t(whole.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += written;
    }
    ::close(fd);
}

bool keepToItself(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

} // namespace DetachedStart
