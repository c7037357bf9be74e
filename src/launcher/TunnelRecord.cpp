/*
 * Writes and reads back the text record of a running tunnel, and decides whether the process it
 * names is still the same one. runningTunnel chains the checks: the record file's type and owner,
 * its parsed content, the process's start time, and last its executable. A failure at any step
 * gives nullopt, so callers get one answer for a missing, damaged or outdated record.
 */
#include "launcher/TunnelRecord.h"

#include "launcher/CommandLine.h"
#include "launcher/UniqueFd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

namespace launcher {

namespace {

std::optional<unsigned long long> decimal(std::string_view text)
{
    // Nineteen digits end at 9999999999999999999, below 2^64 (about 1.8e19), so the value cannot
    // wrap; some numbers of twenty digits would.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned long long value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    return value;
}

// A small file read whole through fd; nullopt when it cannot be or is larger than most.
std::optional<std::string> readSmall(int fd, std::size_t most)
{
    // One byte more than allowed, so a longer file shows itself: with most at 4096, reading 4097
    // bytes means nullopt rather than a cut text.
    std::string text(most + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        have += static_cast<std::size_t>(n);
    }
    if (have > most)
        return std::nullopt;
    text.resize(have);
    return text;
}

} // namespace

std::string formatRecord(const TunnelRecord &record)
{
    return "uid=" + std::to_string(record.uid) + "\nid=" + record.id + "\npid=" + std::to_string(record.pid) +
           "\nstart=" + std::to_string(record.start) + "\nserver=" + record.server + "\n";
}

std::optional<TunnelRecord> parseRecord(std::string_view text)
{
    std::array<std::optional<std::string_view>, 5> values;
    constexpr std::array<std::string_view, 5> keys{"uid", "id", "pid", "start", "server"};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line without its line break is refused, so a record cut short there does not pass
        // with a shortened value.
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        std::size_t key = 0;
        while (key < keys.size() && keys[key] != line.substr(0, equals))
            ++key;
        // Reached with an unknown key, or with one whose slot is filled: a second pid= line is
        // refused, not taken over the first.
        if (key == keys.size() || values[key])
            return std::nullopt;
        values[key] = line.substr(equals + 1);
    }
    for (const auto &value : values)
        if (!value)
            return std::nullopt;

    const auto uid = parseId(*values[0]);
    const auto pid = decimal(*values[2]);
    const auto start = decimal(*values[3]);
    // The range is checked before the cast to pid_t. 0 and 1 are left out as no tunnel's own:
    // kill() takes 0 as the caller's process group, and 1 is init. checkId and checkServer give a
    // value when they object.
    if (!uid || !pid || *pid < 2 || *pid > INT_MAX || !start || checkId(*values[1]) ||
        checkServer(*values[4]))
        return std::nullopt;
    TunnelRecord record;
    record.uid = *uid;
    record.id = *values[1];
    record.pid = static_cast<pid_t>(*pid);
    record.start = *start;
    record.server = *values[4];
    return record;
}

std::optional<unsigned long long> startTimeFromStat(std::string_view stat)
{
    // For "42 (a) b) S 1" the last bracket leaves "S 1", while the first would shift the fields by
    // one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Field 3 (the state) comes first after the name.
    for (int field = 3;; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(begin);
        const std::size_t end = rest.find_first_of(" \n");
        const std::string_view word = rest.substr(0, end);
        // Tested before the end of the text is, so a 22nd word with nothing after it still counts.
        if (field == 22)
            return decimal(word);
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end);
    }
}

std::optional<unsigned long long> processStartTime(const std::string &procDir, pid_t pid)
{
    const std::string path = procDir + "/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    const auto stat = readSmall(fd.get(), 4096);
    if (!stat)
        return std::nullopt;
    return startTimeFromStat(*stat);
}

std::optional<TunnelRecord> runningTunnel(int tunnelsFd, uid_t uid, std::string_view id, uid_t owner,
                                          const std::string &procDir, const std::string &exe)
{
    const TunnelNames names(uid, id);
    const UniqueFd fd(
        ::openat(tunnelsFd, names.record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != owner)
        return std::nullopt;
    const auto text = readSmall(fd.get(), 4096);
    if (!text)
        return std::nullopt;
    auto record = parseRecord(*text);
    if (!record || record->uid != uid || record->id != id)
        return std::nullopt;
    // An empty optional differs from any number, so a process that is gone or unreadable also ends
    // here.
    if (processStartTime(procDir, record->pid) != record->start)
        return std::nullopt;
    const std::string link = procDir + "/" + std::to_string(record->pid) + "/exe";
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink adds no terminator and cuts a long target silently, so a length equal to the
    // buffer's is taken as cut off.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size() ||
        std::string_view(target.data(), static_cast<std::size_t>(length)) != exe)
        return std::nullopt;
    return record;
}

} // namespace launcher
