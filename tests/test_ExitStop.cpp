#include "platform/ExitStop.h"

#include "ProcessTree.h"
#include "TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A child to watch, that ends only when told.
pid_t startSleeper()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "300", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stopSleeper(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The watcher ExitStop started for `watched`: the other process just below this one.
pid_t watcherBeside(pid_t watched)
{
    for (const pid_t pid : test::runningDescendantsOf(::getpid()))
        if (pid != watched)
            return pid;
    return 0;
}

// Every readable mapping of the process, searched for each needle; the ones found. Mappings of more
// than 4 GiB are the sanitizers' shadow, reserved but never holding what the process had.
std::vector<std::string> foundIn(pid_t pid, const std::vector<std::string> &needles)
{
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0) << "cannot read the watcher's memory: " << std::strerror(errno);
    if (mem < 0)
        return found;
    std::size_t longest = 0;
    for (const std::string &needle : needles)
        longest = std::max(longest, needle.size());
    std::size_t readable = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        const auto dash = range.find('-');
        const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        if (perms.empty() || perms[0] != 'r' || end - start > (4UL << 30))
            continue;
        // In steps that overlap by a needle's length, so none is missed at a step's edge.
        constexpr std::size_t step = 1 << 20;
        std::string chunk;
        for (unsigned long at = start; at < end; at += step) {
            const std::size_t want = std::min<std::size_t>(step + longest, end - at);
            chunk.resize(want);
            const ssize_t n = ::pread(mem, chunk.data(), want, off_t(at));
            if (n <= 0)
                break; // [vvar] and the like
            readable += std::size_t(n);
            chunk.resize(std::size_t(n));
            for (const std::string &needle : needles)
                if (chunk.find(needle) != std::string::npos &&
                    std::find(found.begin(), found.end(), needle) == found.end())
                    found.push_back(needle);
        }
    }
    ::close(mem);
    EXPECT_GT(readable, 0U) << "nothing of the watcher's memory was read";
    return found;
}

std::string utf16(const QString &text)
{
    return std::string(reinterpret_cast<const char *>(text.utf16()), std::size_t(text.size()) * 2);
}

} // namespace

// The watcher outlives the application for the tunnel's lifetime: it holds no copy of the
// passwords the application had when it started it, nor any descriptor of the application's, and
// only its pipe ends it (its stop when the application is killed is VPNControllerEndingTest's).
TEST(ExitStopTest, TheWatcherHoldsNoPasswordNoDescriptorAndIgnoresTheSessionsEnd)
{
    // As the application holds them when a tunnel starts: the administrator password as text
    // (UTF-16), the VPN password as text and as the UTF-8 that goes to pppd. Made at run time, so
    // they are nowhere but in this process's heap.
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString admin = QStringLiteral("admin-Zq7%1-pw").arg(tag);
    const QString vpn = QStringLiteral("vpn-Xk4%1-pw").arg(tag);
    const QByteArray vpnUtf8 = vpn.toUtf8();
    const QByteArray adminUtf8 = admin.toUtf8();
    // And a descriptor of the application's that is not closed on exec.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 0);

    const pid_t child = startSleeper();
    ASSERT_GT(child, 0);
    const int id = ExitStop::add(child, QByteArray(), QStringLiteral(ZELVO_WATCHER));
    const pid_t watcher = watcherBeside(child);
    ASSERT_GT(watcher, 0);
    // It has started and waits in read(), on its pipe.
    ASSERT_TRUE(test::waitUntil([&] {
        std::ifstream syscall("/proc/" + std::to_string(watcher) + "/syscall");
        std::string number;
        return syscall >> number && number == "0";
    }));

    const std::vector<std::string> needles{adminUtf8.toStdString(), utf16(admin), vpnUtf8.toStdString(),
                                           utf16(vpn)};
    EXPECT_EQ(foundIn(watcher, needles).size(), 0U) << "of the two passwords' UTF-8 and UTF-16 forms";

    // Its standard streams and its pipe, nothing else.
    QStringList descriptors =
        QDir(QStringLiteral("/proc/%1/fd").arg(watcher)).entryList(QDir::Files | QDir::System);
    descriptors.sort();
    EXPECT_EQ(descriptors, QStringList({u"0"_s, u"1"_s, u"2"_s, u"3"_s}));

    // The session's end signals every process of the session; the watcher stays for the pipe.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
        ::kill(watcher, signal);
    test::spin(100);
    siginfo_t info = {};
    EXPECT_EQ(::waitid(P_PID, id_t(watcher), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, 0) << "the watcher ended on a signal";

    ExitStop::remove(id);
    EXPECT_FALSE(ExitStop::hasEnded(child));
    stopSleeper(child);
    ::close(open);
}

// The application killed between making the password pipe and starting the tunnel: the watcher,
// told of no child yet, removes the pipe and signals nothing (a process id of 0 would be the whole
// process group, this test's included).
TEST(ExitStopTest, AWatcherOfOnlyAFileRemovesItWhenTheApplicationIsKilled)
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("pppd-options")));
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t application = ::fork();
    if (application == 0) {
        ExitStop::addFile(file, QStringLiteral(ZELVO_WATCHER));
        const bool made = ::mkfifo(file.constData(), 0600) == 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], made ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(application, 0);
    ::close(ready[1]);
    char made = 0;
    ASSERT_EQ(::read(ready[0], &made, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(made, 'y');
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(file)));

    ::kill(application, SIGKILL);
    ::waitpid(application, nullptr, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(QFile::decodeName(file)); }));
}
