#include "platform/ExitStop.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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

} // namespace

int ExitStop::add(qint64 pid, const QByteArray &file)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    const int id = r.next++;
    r.entries.push_back(Entry{id, pid_t(pid), file.toStdString()});
    return id;
}

void ExitStop::remove(int id)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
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
}
