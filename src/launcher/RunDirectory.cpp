/*
 * Prepares and checks the launcher's directories, holds the one-tunnel lock, replaces small files
 * whole, and passes a secret text to another process through a named pipe. Directories are opened
 * one inside the other by descriptor. The handoff moves in stages: start() launches a thread that
 * blocks opening the pipe, the caller runs step() when the matching descriptor is ready, and
 * abandon() is the common end for success, failure and destruction. The thread leaves its result
 * in a small reference-counted state, so it may outlive the handoff.
 */
#include "launcher/RunDirectory.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace launcher {

namespace {

struct Wanted
{
    const char *name;
    mode_t mode;
    // Permission bits no one but the owner may have.
    mode_t othersMayNot;
};

Refusal cannotPrepare(const std::string &what)
{
    return {exitCannotPrepare, "cannot prepare " + what};
}

// The directory name in parentFd; made when missing and make is set.
Checked<UniqueFd> directory(int parentFd, const std::string &shown, const Wanted &wanted, uid_t owner,
                            bool make)
{
    // O_NOFOLLOW makes a symbolic link in the last place fail, and the owner and mode are later
    // read from this same descriptor, so what was checked is what gets used.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parentFd, wanted.name, flags));
    if (!fd && errno == ENOENT && make) {
        const bool made = ::mkdirat(parentFd, wanted.name, wanted.mode) == 0;
        // EEXIST means another process made it after the first open; it is then opened and checked
        // like one that was there all along, and its mode is left alone.
        if (!made && errno != EEXIST)
            return cannotPrepare(shown + ": " + std::strerror(errno));
        fd.reset(::openat(parentFd, wanted.name, flags));
        // The umask took bits the mode has.
        if (fd && made && ::fchmod(fd.get(), wanted.mode) != 0)
            return cannotPrepare(shown + ": " + std::strerror(errno));
    }
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR)
            return cannotPrepare(shown + ": it is not a directory");
        return cannotPrepare(shown + ": " + std::strerror(errno));
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0)
        return cannotPrepare(shown + ": " + std::strerror(errno));
    if (status.st_uid != owner)
        return cannotPrepare(shown + ": it is not owned by root");
    if ((status.st_mode & wanted.othersMayNot) != 0)
        return cannotPrepare(shown + ": it is open to other users");
    return fd;
}

Checked<RunDirectories> runDirectories(const std::string &runDir, uid_t owner, bool make)
{
    const std::size_t slash = runDir.rfind('/');
    // /run/x splits into /run and x, and /x into / and x; a path with no slash, or with one at its
    // end, is refused.
    if (slash == std::string::npos || slash + 1 == runDir.size())
        return cannotPrepare(runDir);
    const std::string parentPath = slash == 0 ? "/" : runDir.substr(0, slash);
    const std::string name = runDir.substr(slash + 1);
    const UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return cannotPrepare(runDir + ": " + parentPath + ": " + std::strerror(errno));

    auto run = directory(parent.get(), runDir, {name.c_str(), 0755, 022}, owner, make);
    if (!run)
        return run.refusal();
    auto tunnels = directory(run->get(), runDir + "/tunnels", {"tunnels", 0755, 022}, owner, make);
    if (!tunnels)
        return tunnels.refusal();
    auto secret = directory(run->get(), runDir + "/private", {"private", 0700, 077}, owner, make);
    if (!secret)
        return secret.refusal();
    auto none = directory(secret->get(), runDir + "/" + noAuthoritiesFolder, {"no-authorities", 0700, 077},
                          owner, make);
    if (!none)
        return none.refusal();
    return RunDirectories{std::move(*run), std::move(*tunnels), std::move(*secret), std::move(*none)};
}

} // namespace

Checked<RunDirectories> prepareRunDirectories(const std::string &runDir, uid_t owner)
{
    return runDirectories(runDir, owner, true);
}

std::optional<RunDirectories> openRunDirectories(const std::string &runDir, uid_t owner)
{
    auto dirs = runDirectories(runDir, owner, false);
    if (!dirs)
        return std::nullopt;
    return std::move(*dirs);
}

std::optional<Refusal> checkOwnedFile(const std::string &path, const std::string &shown, uid_t owner)
{
    const Refusal missing{exitUnavailable, shown + " is not installed as root's own file (" + path + ")"};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return missing;
    struct stat file = {};
    struct stat folder = {};
    if (::lstat(path.c_str(), &file) != 0 || ::lstat(path.substr(0, slash).c_str(), &folder) != 0)
        return missing;
    // The two modes are joined, so a write bit for group or others on either one is enough to
    // refuse: 0644 with a folder of 0775 gives 0775, and 0775 & 022 is 020. As lstat was used, a
    // symbolic link fails the type test.
    if (!S_ISREG(file.st_mode) || !S_ISDIR(folder.st_mode) || file.st_uid != owner ||
        folder.st_uid != owner || ((file.st_mode | folder.st_mode) & 022) != 0)
        return missing;
    return std::nullopt;
}

Checked<UniqueFd> takeTunnelLock(int runFd)
{
    UniqueFd fd(::openat(runFd, "tunnel.lock",
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd)
        return cannotPrepare(std::string("the tunnel lock: ") + std::strerror(errno));
    // The lock belongs to the open file, not to its name: it lasts until the returned descriptor
    // and its duplicates are closed, so the caller must keep it while the tunnel runs.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Refusal{exitBusy, "another Zelvo tunnel is already running on this machine"};
        if (errno != EINTR)
            return cannotPrepare(std::string("the tunnel lock: ") + std::strerror(errno));
    }
    return fd;
}

int writeFileReplacing(int dirFd, const std::string &name, std::string_view content, mode_t mode)
{
    // In the same directory, so the rename stays within one file system; for a.b the name is
    // .a.b.new. A leftover of that name is removed first, since O_EXCL would fail on it.
    const std::string temporary = "." + name + ".new";
    ::unlinkat(dirFd, temporary.c_str(), 0);
    UniqueFd fd(
        ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        return errno;
    int error = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    while (error == 0 && !content.empty()) {
        const ssize_t n = ::write(fd.get(), content.data(), content.size());
        if (n > 0)
            content.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // release() gives up ownership first, so the destructor does not close the number a second
    // time; an error reported only at close still prevents the rename.
    if (error == 0 && ::close(fd.release()) != 0)
        error = errno;
    if (error == 0 && ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlinkat(dirFd, temporary.c_str(), 0);
    return error;
}

int makeOptionsPipe(int dirFd, const std::string &name)
{
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
        return errno;
    if (::mkfifoat(dirFd, name.c_str(), 0600) != 0)
        return errno;
    return 0;
}

// What the thread waiting in the pipe's open shares with the rest: it may outlive the handoff when
// nothing could let it go.
struct OptionsHandoff::Opener
{
    std::atomic<int> fd{-1};
    std::atomic<bool> given{false}; // the wait was given up: the end, when it comes, is nobody's
};

void removeLeftoverPipes(int dirFd)
{
    // A descriptor of its own, because fdopendir takes it over and closedir closes it, while dirFd
    // stays the caller's.
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR *folder = ::fdopendir(listed);
    if (folder == nullptr) {
        ::close(listed);
        return;
    }
    constexpr std::string_view suffix = ".options";
    // Collected first and removed after the listing is closed, so that the removals do not disturb
    // readdir.
    std::vector<std::string> leftovers;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        struct stat status = {};
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
            ::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(status.st_mode))
            leftovers.emplace_back(name);
    }
    ::closedir(folder);
    for (const std::string &name : leftovers)
        ::unlinkat(dirFd, name.c_str(), 0);
}

OptionsHandoff::OptionsHandoff(int dirFd, std::string name, OptionsText &text)
    : m_dir(dirFd), m_name(std::move(name)), m_text(text)
{
}

bool OptionsHandoff::start()
{
    // A second call while the thread waits starts nothing and returns true; once done it returns
    // false.
    if (m_done || m_waiting.joinable())
        return !m_done;
    m_ready.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_ready) {
        abandon();
        return false;
    }
    // The thread gets its own duplicate of the eventfd, so it can still signal after abandon() has
    // closed m_ready.
    const int ready = ::fcntl(m_ready.get(), F_DUPFD_CLOEXEC, 0);
    if (ready < 0) {
        abandon();
        return false;
    }
    auto opener = std::make_shared<Opener>();
    try {
        m_waiting = std::thread([opener, dir = m_dir, name = m_name, ready] {
            int fd = -1;
            do
                fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            if (opener->given.load() && fd >= 0)
                ::close(std::exchange(fd, -1));
            // Stored before the signal, so step() finds the result once the eventfd is readable;
            // -1 tells it that the open failed.
            opener->fd.store(fd);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(ready, &one, sizeof one);
            ::close(ready);
        });
    } catch (const std::system_error &) {
        ::close(ready);
        abandon();
        return false;
    }
    m_opener = std::move(opener);
    return true;
}

void OptionsHandoff::step()
{
    if (m_done)
        return;
    if (!m_pipe) {
        std::uint64_t count = 0;
        // The eventfd is non-blocking, so this read fails until the thread has signalled; by then
        // the thread is about to end, and the join is brief.
        if (!m_opener || ::read(m_ready.get(), &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return; // no reader yet
        m_waiting.join();
        m_pipe.reset(m_opener->fd.exchange(-1));
        m_opener.reset();
        struct stat status = {};
        // The thread's open had to block, but the writes must not, so O_NONBLOCK is added here;
        // the type check refuses anything else found under the name.
        if (!m_pipe || ::fstat(m_pipe.get(), &status) != 0 || !S_ISFIFO(status.st_mode) ||
            ::fcntl(m_pipe.get(), F_SETFL, ::fcntl(m_pipe.get(), F_GETFL) | O_NONBLOCK) != 0) {
            abandon();
            return;
        }
        // pppd has it open: no one else needs to find it.
        ::unlinkat(m_dir, m_name.c_str(), 0);
        m_named = false;
    }
    // m_written lasts between calls: if 300 of 500 bytes went in, the next write fails with EAGAIN
    // and a later step() goes on from byte 300.
    while (m_written < m_text.size()) {
        const ssize_t n = ::write(m_pipe.get(), m_text.data() + m_written, m_text.size() - m_written);
        if (n > 0) {
            m_written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The reader went away: what it did not take is for no one.
        abandon();
        return;
    }
    m_delivered = true;
    abandon();
}

void OptionsHandoff::abandon()
{
    if (m_opener) {
        // Set before the reader is opened, so a thread released by that open closes its own end.
        m_opener->given.store(true);
        // A reader's open lets the waiting open return, also when that reader is gone at once.
        const UniqueFd reader(
            m_named ? ::openat(m_dir, m_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1);
        if (reader)
            m_waiting.join();
        else
            m_waiting.detach(); // it touches only what it shares, when a reader lets it go
        // An open that had returned before the wait was given up has left its descriptor here, and
        // nobody else would close it.
        const int fd = m_opener->fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
        m_opener.reset();
    }
    // This part runs again from the destructor, where the earlier resets leave nothing but a
    // second wipe; the text must therefore outlive this object.
    m_ready.reset();
    m_pipe.reset();
    if (m_named)
        ::unlinkat(m_dir, m_name.c_str(), 0);
    m_named = false;
    m_text.wipe();
    m_done = true;
}

RemovedAtEnd::~RemovedAtEnd()
{
    ::unlinkat(m_dir, m_name.c_str(), 0);
}

} // namespace launcher
