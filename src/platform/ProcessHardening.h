#pragma once

#include "common/Result.h"

#include <QString>

// Keeps the passwords this process holds out of core dumps: no core file is written, and the
// process is not dumpable, which also keeps the user's other processes (a debugger, a reader of
// /proc/PID/mem) from reaching into it. Called first thing in main, before any secret is read.
class ProcessHardening
{
public:
    ProcessHardening() = delete;

    // For this process; the limit on core files passes on to its children. The error is the
    // system's reason for what could not be set.
    static zelvo::Result<void, QString> apply();
};
