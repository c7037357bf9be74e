#pragma once

#include "launcher/Refusal.h"
#include "launcher/Secret.h"
#include "launcher/UniqueFd.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace launcher {

// RUN (0755), RUN/tunnels (0755: the records Zelvo reads), RUN/private (0700: the options pipe and
// the certificate copies) and RUN/private/no-authorities (0700, empty: the client's authorities
// folder when a pin is its only trust), each a real directory owned by owner that no one else may
// write to.
struct RunDirectories
{
    UniqueFd run;
    UniqueFd tunnels;
    UniqueFd secret;
    UniqueFd noAuthorities;
};
inline constexpr const char *noAuthoritiesFolder = "private/no-authorities";

// Makes what is missing; refuses a directory that is a symbolic link or open to others.
Checked<RunDirectories> prepareRunDirectories(const std::string &runDir, uid_t owner);
// The same checks, making nothing: for --stop, which has nothing to end without them.
std::optional<RunDirectories> openRunDirectories(const std::string &runDir, uid_t owner);

// A file root runs or loads (the TLS guard): a regular file of owner's, in a folder of owner's, that
// no one else may change. The refusal names it as shown.
std::optional<Refusal> checkOwnedFile(const std::string &path, const std::string &shown, uid_t owner);

// The machine's one tunnel (sstpc has one fixed control socket): held while the descriptor is open.
Checked<UniqueFd> takeTunnelLock(int runFd);

// Writes name in dirFd through a temporary file renamed over it, so a reader sees all or nothing.
// 0 or the errno of what failed.
int writeFileReplacing(int dirFd, const std::string &name, std::string_view content, mode_t mode);

// An empty pipe for pppd's options (0600), after whatever had its name.
int makeOptionsPipe(int dirFd, const std::string &name);
// Removes the options pipes a tunnel killed before its pppd came left in dirFd ("*.options"), any
// user's: called with the machine's one tunnel lock held, when none can be in use.
void removeLeftoverPipes(int dirFd);

// Hands the options text to pppd through the pipe: opens it for writing as soon as pppd has opened
// it for reading, removes its name then, and writes the text. Whatever way it ends, the pipe's name
// is gone and the text wiped. The wait for pppd is a thread of its own blocked in the pipe's open,
// which returns when a reader opens it: nothing polls meanwhile, however long the client takes.
class OptionsHandoff
{
public:
    OptionsHandoff(int dirFd, std::string name, OptionsText &text);
    ~OptionsHandoff() { abandon(); }
    OptionsHandoff(const OptionsHandoff &) = delete;
    OptionsHandoff &operator=(const OptionsHandoff &) = delete;

    // Starts the wait for the reader; after the last fork that is not followed by exec. False (and
    // done) when no thread could be started.
    bool start();
    // Does what can be done now without waiting.
    void step();
    // Nothing left to hand over.
    bool done() const { return m_done; }
    // Wait for this to be readable (POLLIN) while no reader has come: the reader has; -1 otherwise.
    int readyFd() const { return m_pipe ? -1 : m_ready.get(); }
    // Wait for this to take more (POLLOUT) while writing; -1 while no reader has come.
    int writeFd() const { return m_pipe.get(); }
    // True once the text went whole into the pipe.
    bool delivered() const { return m_delivered; }
    void abandon();

private:
    struct Opener;
    int m_dir;
    std::string m_name;
    OptionsText &m_text;
    std::shared_ptr<Opener> m_opener;
    std::thread m_waiting;
    UniqueFd m_ready; // an eventfd the waiting thread signals when its open has returned
    UniqueFd m_pipe;
    std::size_t m_written = 0;
    bool m_named = true;
    bool m_done = false;
    bool m_delivered = false;
};

// Removes name from dirFd when it goes.
class RemovedAtEnd
{
public:
    RemovedAtEnd(int dirFd, std::string name) : m_dir(dirFd), m_name(std::move(name)) {}
    ~RemovedAtEnd();
    RemovedAtEnd(const RemovedAtEnd &) = delete;
    RemovedAtEnd &operator=(const RemovedAtEnd &) = delete;

private:
    int m_dir;
    std::string m_name;
};

} // namespace launcher
