#pragma once

// For tests that start real root processes (sudo, sstpc, pppd): none may outlive the test, whichever
// way it ends, an ASSERT that returns early included.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace test {

// The processes below this one that still run.
inline std::vector<pid_t> runningDescendants()
{
    return runningDescendantsOf(::getpid());
}

// Makes this process the reaper of everything it starts, so a client whose sudo has died stays below
// it instead of moving to init, and on its way out ends whatever still runs there: the termination
// signal (sudo hands it on), then the interrupt, then SIGKILL, each with time to take effect. A
// process this test may not signal is killed through sudo as root.
class ProcessTreeGuard
{
public:
    ProcessTreeGuard() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~ProcessTreeGuard() { EXPECT_TRUE(stopAll()) << "processes outlived the test"; }
    ProcessTreeGuard(const ProcessTreeGuard &) = delete;
    ProcessTreeGuard &operator=(const ProcessTreeGuard &) = delete;

    // True when nothing below this process runs any more.
    static bool stopAll()
    {
        for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
            const std::vector<pid_t> pids = runningDescendants();
            if (pids.empty())
                return true;
            for (const pid_t pid : pids)
                send(pid, signal);
            for (QDeadlineTimer deadline(5000); !deadline.hasExpired() && !runningDescendants().empty();)
                QThread::msleep(20);
        }
        return runningDescendants().empty();
    }

private:
    static void send(pid_t pid, int signal)
    {
        if (::kill(pid, signal) == 0 || errno != EPERM)
            return;
        QProcess::execute(QStringLiteral("/usr/bin/sudo"),
                          {QStringLiteral("-n"), QStringLiteral("/bin/kill"),
                           QStringLiteral("-%1").arg(signal), QString::number(pid)});
    }
};

} // namespace test
