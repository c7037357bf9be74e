// Runs one test command so that nothing it starts outlives it: servers, virtual machines, root
// processes through sudo. CTest ends a test that runs past its timeout with SIGKILL, which no trap
// and no destructor of the test sees; this program's child is then told by the kernel (its parent
// died) and stops whatever is left. It does the same when the test ends by itself.
//
//   zelvo_test_reaper COMMAND [ARGUMENT...]
//
// Exit status: the command's; a command killed by a signal ends this program by the same signal.
#include "ProcessTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<pid_t> descendants()
{
    return test::runningDescendantsOf(::getpid());
}

std::string commandLine(pid_t pid)
{
    // A process in the middle of an exec reads as empty for a moment: it is read again.
    std::string text;
    for (int tries = 0; tries < 50 && text.empty(); ++tries) {
        if (tries > 0) {
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.is_open())
            break;
    }
    for (char &c : text)
        if (c == '\0')
            c = ' ';
    return text.substr(0, 200);
}

void reapAll()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits up to the given seconds for everything below to end, reaping what reparents here.
bool waitForNone(int seconds)
{
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        reapAll();
        if (descendants().empty())
            return true;
        const timespec pause{0, 100'000'000};
        ::nanosleep(&pause, nullptr);
    }
    reapAll();
    return descendants().empty();
}

// The termination signal first (sudo hands it on to its command), then the interrupt, then SIGKILL,
// each with time to take effect.
void stopEverything(const char *why)
{
    reapAll();
    const std::vector<pid_t> left = descendants();
    if (left.empty())
        return;
    std::fprintf(stderr, "zelvo_test_reaper: %s; stopping what it left running:\n", why);
    for (const pid_t pid : left)
        std::fprintf(stderr, "  %d %s\n", int(pid), commandLine(pid).c_str());
    struct Step
    {
        int signal;
        int seconds;
    };
    for (const Step step : {Step{SIGTERM, 5}, Step{SIGINT, 2}, Step{SIGKILL, 2}}) {
        for (const pid_t pid : descendants())
            ::kill(pid, step.signal);
        if (waitForNone(step.seconds))
            return;
    }
    std::fprintf(stderr, "zelvo_test_reaper: some processes could not be stopped\n");
}

[[noreturn]] void endLike(int status)
{
    std::fflush(nullptr);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

// The child that CTest never sees: the reaper of the whole test.
[[noreturn]] void reap(pid_t front, char **command)
{
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    const pid_t test = ::fork();
    if (test < 0) {
        std::perror("zelvo_test_reaper: fork");
        std::_Exit(125);
    }
    if (test == 0) {
        ::prctl(PR_SET_PDEATHSIG, 0);
        ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        ::execvp(command[0], command);
        std::fprintf(stderr, "zelvo_test_reaper: cannot run %s: %s\n", command[0], std::strerror(errno));
        std::_Exit(127);
    }
    // The front process may have gone before the death signal was asked for.
    if (::getppid() != front) {
        stopEverything("the test was stopped");
        std::_Exit(125);
    }
    for (;;) {
        siginfo_t info{};
        if (::sigwaitinfo(&handled, &info) < 0)
            continue;
        if (info.si_signo != SIGCHLD) {
            // The front process died (CTest's timeout) or the run was interrupted.
            ::kill(test, SIGTERM);
            stopEverything("the test was stopped");
            std::_Exit(128 + info.si_signo);
        }
        int status = 0;
        for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
            if (ended == test) {
                stopEverything("the test has ended");
                endLike(status);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const pid_t front = ::getpid();
    const pid_t reaper = ::fork();
    if (reaper < 0) {
        std::perror("zelvo_test_reaper: fork");
        return 125;
    }
    if (reaper == 0)
        reap(front, argv + 1);
    int status = 0;
    while (::waitpid(reaper, &status, 0) < 0 && errno == EINTR) {
    }
    endLike(status);
}
