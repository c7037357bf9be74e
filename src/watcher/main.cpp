// zelvo-watcher: started by Zelvo beside each tunnel it runs, to stop that tunnel when Zelvo ends
// without a word (SIGKILL, a display plugin's _exit), which no code of Zelvo's can answer. A program
// of its own, not a fork of Zelvo: it holds nothing of Zelvo's memory, so no password either.
//
//   zelvo-watcher [FILE]
//
// Descriptor 3 is the read end of a pipe whose write end only Zelvo holds. On it come a decimal
// process id and a line feed, once the child to stop runs (Zelvo starts the watcher before it makes
// FILE, so that no moment leaves FILE without one), and an "x" when the child is no longer Zelvo's to
// stop: the watcher then ends. The pipe's end without the "x": Zelvo is gone, so FILE (the pppd
// options pipe, when Zelvo made one) is removed, then the child is asked to stop with the termination
// signal, then the interrupt, each given a second; never SIGKILL, which sudo cannot pass on to what
// it runs. Plain C++ on the system's calls, no Qt.
#include <cerrno>
#include <csignal>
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

// What came through the pipe: the child to stop (0 until named), and whether it said "x".
struct Told
{
    pid_t target = 0;
    bool done = false;
};

// Reads the pipe until Zelvo says it is done or goes. A line that is not a process id above 1 names
// no child; a number that would not fit is not one either.
Told listen()
{
    Told told;
    long number = 0;
    bool valid = true;
    char buffer[64];
    while (true) {
        const ssize_t n = ::read(fromZelvo, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            told.done = true; // no pipe: not started by Zelvo, nothing to watch
            return told;
        }
        if (n == 0)
            return told; // Zelvo is gone
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == 'x') {
                told.done = true;
                return told;
            }
            if (c == '\n') {
                if (valid && number > 1)
                    told.target = pid_t(number);
                number = 0;
                valid = true;
            } else if (c >= '0' && c <= '9' && number < 100'000'000) {
                number = number * 10 + (c - '0');
            } else {
                valid = false;
            }
        }
    }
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

    if (argc > 2)
        return 64;
    const char *file = argc == 2 ? argv[1] : nullptr;
    const Told told = listen();
    if (told.done)
        return 0;
    // Zelvo is gone: the password's path first, then what it left running.
    if (file != nullptr && file[0] != '\0')
        ::unlink(file);
    const pid_t target = told.target;
    const struct timespec step = {0, 20'000'000};
    for (const int signal : {SIGTERM, SIGINT}) {
        if (target == 0 || gone(target) || ::kill(target, signal) != 0)
            break;
        for (int i = 0; i < 50 && !gone(target); ++i)
            ::nanosleep(&step, nullptr);
    }
    return 0;
}
