// zelvo-watcher: started by Zelvo beside each tunnel it runs, to stop that tunnel when Zelvo ends
// without a word (SIGKILL, a display plugin's _exit), which no code of Zelvo's can answer. A program
// of its own, not a fork of Zelvo: it holds nothing of Zelvo's memory, so no password either.
//
//   zelvo-watcher PID [FILE]
//
// Descriptor 3 is the read end of a pipe whose write end only Zelvo holds. A byte on it: the child is
// no longer Zelvo's to stop, and the watcher ends. Its end without a byte: Zelvo is gone, so FILE
// (the pppd options pipe, when Zelvo made one) is removed, then PID is asked to stop with the
// termination signal, then the interrupt, each given a second; never SIGKILL, which sudo cannot pass
// on to what it runs. Plain C++ on the system's calls, no Qt.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int fromZelvo = 3;

bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A decimal process id above 1, or 0.
pid_t parsePid(const char *text)
{
    if (text == nullptr || *text < '1' || *text > '9')
        return 0;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 1 || pid_t(value) != value)
        return 0;
    return pid_t(value);
}

} // namespace

int main(int argc, char *argv[])
{
    // The session's end signals every process of the session; the watcher answers only to the pipe.
    // Zelvo starts it with these blocked, so none comes between the start and here.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigset_t ignored;
    sigemptyset(&ignored);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        ::sigaction(signal, &ignore, nullptr);
        sigaddset(&ignored, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &ignored, nullptr);
    // Nothing of Zelvo's stays open here but the pipe (and the standard streams).
    ::close_range(fromZelvo + 1, ~0U, 0);

    const pid_t target = argc >= 2 ? parsePid(argv[1]) : 0;
    const char *file = argc >= 3 ? argv[2] : nullptr;
    if (target == 0 || argc > 3)
        return 64;

    char byte = 0;
    ssize_t n = 0;
    do
        n = ::read(fromZelvo, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1)
        return 0;
    if (n < 0)
        return 70; // no pipe: not started by Zelvo
    // Zelvo is gone: the password's path first, then what it left running.
    if (file != nullptr && file[0] != '\0')
        ::unlink(file);
    const struct timespec step = {0, 20'000'000};
    for (const int signal : {SIGTERM, SIGINT}) {
        if (gone(target) || ::kill(target, signal) != 0)
            break;
        for (int i = 0; i < 50 && !gone(target); ++i)
            ::nanosleep(&step, nullptr);
    }
    return 0;
}
