// zelvo-tunnel: the one program sudo runs for Zelvo. It starts sstpc for the invoking user with an
// argument vector of its own making, hands pppd the VPN password through a pipe only root can
// reach, and ends the user's own tunnel on --stop. Its caller is untrusted: every field is checked
// again here, and none reaches sstpc or pppd as an option.
//
//   zelvo-tunnel --id ID --server SERVER --user USER [--ca-file PATH]
//                [--lcp-echo-interval N] [--lcp-echo-failure N] [--route PREFIX]... [--dns-domain NAME]...
//   zelvo-tunnel --stop ID
//
// Routes and name servers are set by the network scripts (network/zelvo-network), which pppd runs
// for the tunnel; what a tunnel changed beyond its own link is undone before the next one starts,
// after each ends, and on a --stop that finds none running.
//
// Exit codes:
//   0     --stop signalled the caller's tunnel
//   3     --stop found no tunnel of the caller's with that ID
//   64    a bad command line or field
//   65    bad password input (framing, length, a line break or null, nothing within 60 s)
//   66    the certificate file cannot be used
//   69    the TLS guard or the network scripts are not installed as root's own files
//   70    an internal error (fork, pipe, starting sstpc)
//   73    /run/zelvo cannot be prepared
//   75    another Zelvo tunnel is already running on this machine
//   77    not run through sudo as root
//   else  sstpc's own exit status, or 128 + the signal that ended it
#include "launcher/Certificate.h"
#include "launcher/CommandLine.h"
#include "launcher/Password.h"
#include "launcher/RunDirectory.h"
#include "launcher/TunnelRecord.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace launcher;

namespace {

// Fixed at build time (src/launcher/CMakeLists.txt); never from the environment or the caller.
const LauncherPaths fixedPaths{ZELVO_SSTPC, ZELVO_RUN_DIR, ZELVO_SYSTEM_CERTIFICATES, ZELVO_TLS_GUARD,
                               ZELVO_NETWORK_HOOKS};
constexpr std::chrono::seconds passwordWait{60};
// The pause after a failed poll, so that the loop does not spin.
constexpr int pollRetryMs = 50;

// One line on standard error, in one write so that it does not mix with sstpc's.
void say(const std::string &line)
{
    const std::string text = line + "\n";
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, left.data(), left.size());
        if (n > 0)
            left.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            return;
    }
}

int refuse(const Refusal &refusal)
{
    say(messageLine(refusal));
    return refusal.code;
}

std::string withErrno(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Descriptors 0-2 exist (so nothing opened later lands on one), no other is inherited, nothing of
// the password goes into a core dump, and what the launcher makes is its own unless it says else.
void hardenProcess()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::umask(077);
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", O_RDWR);
    if (::close_range(3, ~0U, 0) != 0) {
        const long most = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd)
            ::close(static_cast<int>(fd));
    }
    ::signal(SIGPIPE, SIG_IGN);
}

struct Caller
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The user sudo ran the launcher for, from what sudo set (read before the environment goes).
Checked<Caller> sudoCaller(const std::optional<std::string> &sudoUid,
                           const std::optional<std::string> &sudoGid)
{
    const Refusal notSudo{exitNotSudo, "zelvo-tunnel is run by sudo"};
    if (::getuid() != 0 || ::geteuid() != 0 || !sudoUid || !sudoGid)
        return notSudo;
    const auto uid = parseId(*sudoUid);
    const auto gid = parseId(*sudoGid);
    if (!uid || !gid)
        return notSudo;
    const passwd *entry = ::getpwuid(*uid);
    if (entry == nullptr)
        return Refusal{exitNotSudo,
                       "the user sudo names (SUDO_UID " + std::to_string(*uid) + ") does not exist"};
    return Caller{*uid, *gid, entry->pw_name};
}

// Only the user's own groups and IDs, with no way back to root.
bool becomeCaller(const Caller &caller)
{
    if (::initgroups(caller.name.c_str(), caller.gid) != 0 ||
        ::setresgid(caller.gid, caller.gid, caller.gid) != 0 ||
        ::setresuid(caller.uid, caller.uid, caller.uid) != 0)
        return false;
    if (caller.uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0))
        return false;
    return true;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// The certificate file read by a child with the caller's rights only, so that root's reach never
// lends itself to a path the caller names. The child's answer: 'C' and the file, or 'E' and why not.
Checked<std::string> readAsCaller(const std::string &path, const Caller &caller)
{
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        return Refusal{exitInternal, withErrno("cannot make a pipe")};
    UniqueFd reading(ends[0]);
    UniqueFd writing(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return Refusal{exitInternal, withErrno("cannot fork")};
    if (child == 0) {
        reading.reset();
        if (!becomeCaller(caller))
            ::_exit(1);
        const auto file = readCertificateFile(path.c_str());
        const bool sent = file ? writeAll(writing.get(), "C" + *file)
                               : writeAll(writing.get(), "E" + file.refusal().reason);
        ::_exit(sent ? 0 : 1);
    }
    writing.reset();
    std::string answer(maxCertificateBytes + 2, '\0');
    std::size_t have = 0;
    while (have < answer.size()) {
        const ssize_t n = ::read(reading.get(), answer.data() + have, answer.size() - have);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            have += static_cast<std::size_t>(n);
    }
    reading.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    answer.resize(have);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty() ||
        answer.size() > maxCertificateBytes + 1)
        return Refusal{exitInternal, "cannot read the certificate file as the invoking user"};
    if (answer[0] == 'E') {
        // Written by a process the user owned: a line of plain text, whatever it holds.
        std::string why = answer.substr(1, 200);
        for (char &c : why)
            c = c >= 0x20 && c < 0x7f ? c : '?';
        return Refusal{exitCertificate, why};
    }
    return answer.substr(1);
}

// The words as execve takes them, ended by a null; valid while the words are.
std::vector<char *> execList(const std::vector<std::string> &words)
{
    std::vector<char *> list;
    list.reserve(words.size() + 1);
    for (const std::string &word : words)
        list.push_back(const_cast<char *>(word.c_str()));
    list.push_back(nullptr);
    return list;
}

int exitStatusOf(int status)
{
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : exitInternal;
}

// glibc 2.36's <sys/pidfd.h> declares these without C linkage, so they are called as they are.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

std::string networkScriptPath()
{
    return fixedPaths.networkHooks + "/" + std::string(networkScript);
}

// The network scripts run as root: each must be root's own, as the guard is.
std::optional<Refusal> checkNetworkScripts()
{
    std::vector<std::string> files{std::string(networkScript)};
    for (const NetworkHook &hook : networkHooks)
        files.emplace_back(hook.file);
    for (const std::string &file : files)
        if (auto missing =
                checkOwnedFile(fixedPaths.networkHooks + "/" + file, "the network script " + file, 0))
            return missing;
    return std::nullopt;
}

// Undoes what tunnels left beyond their links (all of them, or the one named "UID.ID"); runs only
// while the tunnel lock is held or for a tunnel that has ended, with nothing of the caller's.
void tidyNetwork(const std::string &name = {})
{
    if (checkNetworkScripts())
        return;
    const std::string script = networkScriptPath();
    std::vector<std::string> words{script, "tidy"};
    if (!name.empty())
        words.push_back(name);
    std::vector<char *> argv = execList(words);
    std::vector<std::string> variables{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    std::vector<char *> envp = execList(variables);
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(exitInternal);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        say("zelvo-tunnel: the network script could not tidy what a tunnel left");
}

int stopTunnel(const StopRequest &request, const Caller &caller)
{
    const Refusal nothing{exitNothingToStop, "no tunnel " + request.id + " of yours is running"};
    const auto dirs = openRunDirectories(fixedPaths.runDir, 0);
    const auto find = [&] {
        return runningTunnel(dirs->tunnels.get(), caller.uid, request.id, 0, "/proc", fixedPaths.sstpc);
    };
    const auto found = dirs ? find() : std::nullopt;
    if (!found) {
        // None runs: what one left of the caller's (Zelvo, sstpc and pppd killed, a power cut) goes.
        const auto ready = prepareRunDirectories(fixedPaths.runDir, 0);
        if (ready && takeTunnelLock(ready->run.get()))
            tidyNetwork(TunnelNames(caller.uid, request.id).record);
        return refuse(nothing);
    }
    // Checked again through a pidfd: a pid used again after the check cannot be signalled.
    const UniqueFd process(pidfdOpen(found->pid));
    if (!process || !find() || !pidfdSignal(process.get(), SIGTERM))
        return refuse(nothing);
    return 0;
}

// Until sstpc ends: forwards the signals sudo relays from Zelvo, hands pppd its options once it opens
// the pipe. sstpc's wait status.
int superviseTunnel(pid_t sstpc, int signals, OptionsHandoff &handoff)
{
    // Without the wait pppd finds no options and ends, and with it the tunnel.
    if (!handoff.start())
        say(withErrno("zelvo-tunnel: cannot wait for pppd's options"));
    while (true) {
        handoff.step();
        std::array<pollfd, 3> wanted{
            {{signals, POLLIN, 0}, {handoff.readyFd(), POLLIN, 0}, {handoff.writeFd(), POLLOUT, 0}}};
        // Should poll itself fail, the loop still must not spin.
        if (::poll(wanted.data(), wanted.size(), -1) < 0 && errno != EINTR)
            ::poll(nullptr, 0, pollRetryMs);

        signalfd_siginfo info{};
        while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo != SIGCHLD)
                ::kill(sstpc, static_cast<int>(info.ssi_signo));
        }
        int status = 0;
        const pid_t ended = ::waitpid(sstpc, &status, WNOHANG);
        if (ended == sstpc)
            return status;
        if (ended < 0 && errno != EINTR)
            return W_EXITCODE(exitInternal, 0);
    }
}

int connectTunnel(const ConnectRequest &request, const Caller &caller)
{
    // Without the guard the client would trust more than Zelvo checked.
    if (auto missing = checkOwnedFile(fixedPaths.tlsGuard, "the TLS guard", 0))
        return refuse(*missing);
    if (auto missing = checkNetworkScripts())
        return refuse(*missing);
    std::string certificate;
    if (request.caFile) {
        auto file = readAsCaller(*request.caFile, caller);
        if (!file)
            return refuse(file.refusal());
        if (!isPemCertificates(*file))
            return refuse(
                {exitCertificate, "the certificate file holds something other than PEM certificates"});
        certificate = std::move(*file);
    }

    // Zelvo writes the password only after this line: sudo -S may have been reading its own
    // password from the same input until now.
    say(std::string(passwordPrompt));
    Password password;
    if (auto refusal = readPassword(STDIN_FILENO, password, passwordWait))
        return refuse(*refusal);
    OptionsText options;
    optionsText(password, options);
    password.wipe();

    // From here the signals come through the loop, so that what was made is always removed.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&forwarded, signal);
    sigset_t before;
    if (::sigprocmask(SIG_BLOCK, &forwarded, &before) != 0)
        return refuse({exitInternal, withErrno("cannot block signals")});
    const UniqueFd signals(::signalfd(-1, &forwarded, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals)
        return refuse({exitInternal, withErrno("cannot watch signals")});

    auto dirs = prepareRunDirectories(fixedPaths.runDir, 0);
    if (!dirs)
        return refuse(dirs.refusal());
    const auto lock = takeTunnelLock(dirs->run.get());
    if (!lock)
        return refuse(lock.refusal());

    // No tunnel runs while the lock is held: whatever one left is undone before this one starts.
    tidyNetwork();
    removeLeftoverPipes(dirs->secret.get());

    const TunnelNames names(caller.uid, request.id);
    const RemovedAtEnd network(dirs->secret.get(), names.network);
    if (const int error = writeFileReplacing(dirs->secret.get(), names.network, networkText(request), 0600))
        return refuse({exitCannotPrepare,
                       "cannot prepare the routes and name servers: " + std::string(std::strerror(error))});
    std::optional<RemovedAtEnd> caCopy;
    if (request.caFile) {
        caCopy.emplace(dirs->secret.get(), names.caCopy);
        if (const int error = writeFileReplacing(dirs->secret.get(), names.caCopy, certificate, 0600))
            return refuse({exitCannotPrepare,
                           "cannot prepare the certificate copy: " + std::string(std::strerror(error))});
    }
    if (const int error = makeOptionsPipe(dirs->secret.get(), names.optionsPipe)) {
        return refuse(
            {exitCannotPrepare, "cannot prepare the options pipe: " + std::string(std::strerror(error))});
    }
    OptionsHandoff handoff(dirs->secret.get(), names.optionsPipe, options);

    const std::vector<std::string> arguments = sstpcArguments(request, fixedPaths, names);
    const std::vector<std::string> variables = clientEnvironment(request, fixedPaths, names);
    std::vector<char *> argv = execList(arguments);
    std::vector<char *> envp = execList(variables);

    const pid_t sstpc = ::fork();
    if (sstpc < 0)
        return refuse({exitInternal, withErrno("cannot fork")});
    if (sstpc == 0) {
        options.wipe();
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) {
            say(withErrno("zelvo-tunnel: cannot open /dev/null"));
            ::_exit(exitInternal);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        say(withErrno("zelvo-tunnel: cannot start " + fixedPaths.sstpc));
        ::_exit(exitInternal);
    }

    const RemovedAtEnd record(dirs->tunnels.get(), names.record);
    TunnelRecord entry;
    entry.uid = caller.uid;
    entry.id = request.id;
    entry.pid = sstpc;
    entry.server = request.server;
    // Without a record the tunnel still runs; only --stop and a later Zelvo cannot find it.
    const auto start = processStartTime("/proc", sstpc);
    entry.start = start.value_or(0);
    const int error =
        start ? writeFileReplacing(dirs->tunnels.get(), names.record, formatRecord(entry), 0644) : ESRCH;
    if (error != 0)
        say("zelvo-tunnel: cannot record the tunnel: " + std::string(std::strerror(error)));

    const int status = superviseTunnel(sstpc, signals.get(), handoff);
    handoff.abandon();
    // pppd's ip-down undid it all, unless pppd was killed.
    tidyNetwork(names.record);
    return exitStatusOf(status);
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess();
    const auto variable = [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto sudoUid = variable("SUDO_UID");
    const auto sudoGid = variable("SUDO_GID");
    // Nothing of the caller's environment reaches sstpc, pppd or its scripts.
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("LC_ALL", "C", 1);

    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Command command = parseCommandLine(args);
    if (const auto *refusal = std::get_if<Refusal>(&command))
        return refuse(*refusal);
    const auto caller = sudoCaller(sudoUid, sudoGid);
    if (!caller)
        return refuse(caller.refusal());
    if (const auto *stop = std::get_if<StopRequest>(&command))
        return stopTunnel(*stop, *caller);
    return connectTunnel(std::get<ConnectRequest>(command), *caller);
}
