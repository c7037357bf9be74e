#include "platform/ExitStop.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Entry
{
    int id;
    pid_t pid;
    std::string file;
    pid_t watcher = -1;
    int toWatcher = -1; // a byte: the child is no longer ours to stop; the end of the pipe: we are gone
};

struct Registry
{
    std::mutex mutex;
    std::vector<Entry> entries;
    int next = 1;
};

void stopAtExit()
{
    ExitStop::stopAll(std::chrono::milliseconds(1000));
}

// Never destroyed, so the exit handler finds it whatever order the static objects go in.
Registry &registry()
{
    static Registry *const instance = [] {
        auto *created = new Registry;
        std::atexit(&stopAtExit);
        return created;
    }();
    return *instance;
}

// Sends the signal to each child still running and waits until all have ended or the time is up.
void signalAndWait(const std::vector<Entry> &entries, int signal, std::chrono::milliseconds wait)
{
    bool anyRunning = false;
    for (const Entry &entry : entries) {
        if (!ExitStop::hasEnded(entry.pid)) {
            ::kill(entry.pid, signal);
            anyRunning = true;
        }
    }
    const struct timespec step = {0, 20'000'000};
    for (auto left = wait; anyRunning && left.count() > 0; left -= std::chrono::milliseconds(20)) {
        ::nanosleep(&step, nullptr);
        anyRunning = false;
        for (const Entry &entry : entries)
            anyRunning = anyRunning || !ExitStop::hasEnded(entry.pid);
    }
}

bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// After fork, in the watcher: only calls that are safe in the child of a threaded process.
[[noreturn]] void watch(int fromParent, pid_t target, const char *file)
{
    // The session's end signals every process of the session; the watcher answers only to the pipe.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    // Nothing of the application's stays open here: its sockets and the other watchers' pipes.
    if (fromParent > 3)
        ::close_range(3, unsigned(fromParent) - 1, 0);
    ::close_range(unsigned(fromParent) + 1, ~0U, 0);
    char byte = 0;
    ssize_t n = 0;
    do
        n = ::read(fromParent, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1)
        ::_exit(0);
    // The application is gone without a word (SIGKILL, or a plugin's _exit): stop what it left.
    if (file[0])
        ::unlink(file);
    const struct timespec step = {0, 20'000'000};
    for (int signal : {SIGTERM, SIGINT}) {
        if (gone(target) || ::kill(target, signal) != 0)
            break;
        for (int i = 0; i < 50 && !gone(target); ++i)
            ::nanosleep(&step, nullptr);
    }
    ::_exit(0);
}

// A small process of ours that outlives the application whatever way it ends, SIGKILL included,
// and then stops the child: the one way out that runs none of the application's code.
void startWatcher(Entry &entry)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t watcher = ::fork();
    if (watcher == 0)
        watch(ends[0], entry.pid, entry.file.c_str());
    ::close(ends[0]);
    if (watcher < 0) {
        ::close(ends[1]);
        return;
    }
    entry.watcher = watcher;
    entry.toWatcher = ends[1];
}

void stopWatcher(Entry &entry)
{
    if (entry.watcher < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(entry.toWatcher, "x", 1);
    ::close(entry.toWatcher);
    // It ends as soon as it reads the byte.
    while (::waitpid(entry.watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    entry.watcher = -1;
}

} // namespace

int ExitStop::add(qint64 pid, const QByteArray &file)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    const int id = r.next++;
    Entry entry{id, pid_t(pid), file.toStdString()};
    startWatcher(entry);
    r.entries.push_back(std::move(entry));
    return id;
}

void ExitStop::remove(int id)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    for (Entry &entry : r.entries)
        if (entry.id == id)
            stopWatcher(entry);
    std::erase_if(r.entries, [id](const Entry &entry) { return entry.id == id; });
}

bool ExitStop::hasEnded(qint64 pid)
{
    siginfo_t info = {};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_t(pid);
}

void ExitStop::stopAll(std::chrono::milliseconds wait)
{
    Registry &r = registry();
    std::vector<Entry> entries;
    {
        const std::lock_guard lock(r.mutex);
        entries.swap(r.entries);
    }
    if (entries.empty())
        return;
    // The password goes first; the tunnel needs the file no more once pppd runs.
    for (const Entry &entry : entries)
        if (!entry.file.empty())
            ::unlink(entry.file.c_str());
    signalAndWait(entries, SIGTERM, wait);
    signalAndWait(entries, SIGINT, wait);
    for (Entry &entry : entries)
        stopWatcher(entry);
}
