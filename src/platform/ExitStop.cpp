#include "platform/ExitStop.h"

#include "platform/PipeWrite.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Entry
{
    int id;
    pid_t pid; // 0 until the child runs
    std::string file;
    pid_t watcher = -1;
    // "PID\n": the child to stop; "x": it is no longer ours to stop; the end of the pipe: we are gone
    int toWatcher = -1;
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
        if (entry.pid > 0 && !ExitStop::hasEnded(entry.pid)) {
            ::kill(entry.pid, signal);
            anyRunning = true;
        }
    }
    const struct timespec step = {0, 20'000'000};
    for (auto left = wait; anyRunning && left.count() > 0; left -= std::chrono::milliseconds(20)) {
        ::nanosleep(&step, nullptr);
        anyRunning = false;
        for (const Entry &entry : entries)
            anyRunning = anyRunning || (entry.pid > 0 && !ExitStop::hasEnded(entry.pid));
    }
}

// The watcher starts as a program of its own, never as a fork of the application: a fork would
// hold a copy of all the application's memory, the passwords in it, for as long as the tunnel runs.
// posix_spawn shares the memory until the exec instead of copying it. The watcher gets the read end
// of its pipe as descriptor 3 and nothing else of ours; the session's end signals are blocked until
// it ignores them.
void startWatcher(Entry &entry, const std::string &program)
{
    if (program.empty())
        return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    if (!entry.file.empty())
        argv.push_back(const_cast<char *>(entry.file.c_str()));
    argv.push_back(nullptr);
    char *noEnvironment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // dup2 onto itself clears close-on-exec too (glibc 2.29 and later).
    ::posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&blocked, signal);
    ::posix_spawnattr_setsigmask(&attributes, &blocked);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t watcher = -1;
    const int error = ::posix_spawn(&watcher, argv[0], &actions, &attributes, argv.data(), noEnvironment);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (error != 0) {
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
    [[maybe_unused]] const ssize_t written = writeWithoutSigpipe(entry.toWatcher, "x", 1);
    ::close(entry.toWatcher);
    // It ends as soon as it reads the byte.
    while (::waitpid(entry.watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    entry.watcher = -1;
}

} // namespace

QString ExitStop::watcherProgram()
{
    QString beside = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path() +
                     QStringLiteral("/zelvo-watcher");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(ZELVO_WATCHER_PATH);
}

int ExitStop::addFile(const QByteArray &file, const QString &watcher)
{
    const std::string program = QFile::encodeName(watcher).toStdString();
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    const int id = r.next++;
    Entry entry{id, 0, file.toStdString()};
    startWatcher(entry, program);
    r.entries.push_back(std::move(entry));
    return id;
}

void ExitStop::setChild(int id, qint64 pid)
{
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    for (Entry &entry : r.entries) {
        if (entry.id != id || pid <= 0)
            continue;
        entry.pid = pid_t(pid);
        if (entry.watcher >= 0) {
            const std::string line = std::to_string(pid) + '\n';
            [[maybe_unused]] const ssize_t written =
                writeWithoutSigpipe(entry.toWatcher, line.data(), line.size());
        }
    }
}

int ExitStop::add(qint64 pid, const QByteArray &file, const QString &watcher)
{
    const int id = addFile(file, watcher);
    setChild(id, pid);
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
