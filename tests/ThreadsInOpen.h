#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/syscall.h>

namespace test {

// The threads of this process blocked in openat(), as the kernel names their system call.
inline int threadsInOpen()
{
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream syscall(task.path() / "syscall");
        std::string number;
        count += syscall >> number && number == std::to_string(SYS_openat);
    }
    return count;
}

} // namespace test
