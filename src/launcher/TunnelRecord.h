#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace launcher {

// What the launcher writes to tunnels/UID.ID while its sstpc runs, one `key=value` line each; Zelvo
// reads it to find a tunnel an earlier run of its own left behind, --stop to find what it may end.
struct TunnelRecord
{
    uid_t uid = 0;
    std::string id;
    pid_t pid = 0;
    // The process's start in clock ticks since boot (field 22 of /proc/PID/stat): a pid used again
    // by another process has another.
    unsigned long long start = 0;
    std::string server;
};

std::string formatRecord(const TunnelRecord &record);
// Only the launcher's own form: each key once, in any order, each value checked.
std::optional<TunnelRecord> parseRecord(std::string_view text);

// Field 22 of a /proc/PID/stat text, counted after the last ')' as the command name may hold any.
std::optional<unsigned long long> startTimeFromStat(std::string_view stat);
std::optional<unsigned long long> processStartTime(const std::string &procDir, pid_t pid);

// The tunnel of this user with this ID, when it still runs: its record in tunnelsFd is a regular file
// owned by owner (root), is for uid and id, and its pid, started when recorded, runs exe.
std::optional<TunnelRecord> runningTunnel(int tunnelsFd, uid_t uid, std::string_view id, uid_t owner,
                                          const std::string &procDir, const std::string &exe);

} // namespace launcher
