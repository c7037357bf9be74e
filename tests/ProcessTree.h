#pragma once

// The processes below one that still run, from /proc; plain C++, so that the test reaper, which
// runs before any test and links nothing of ours, can use it too.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace test {

// Every process below `root` that has not ended (a zombie has); one that started a session of its
// own is still below it.
inline std::vector<pid_t> runningDescendantsOf(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
                continue;
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent && state != "Z" && state != "X")
                children.emplace(parent, pid_t(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (std::vector<pid_t> parents{root}; !parents.empty();) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

} // namespace test
