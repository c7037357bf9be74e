// No dump of Zelvo can hold a password: the process writes no core file and is not dumpable.
#include "platform/ProcessHardening.h"

#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The soft and hard core limits of a process, as /proc/PID/limits shows them.
QString coreLimits(qint64 pid)
{
    const QByteArray limits = test::readFile(QStringLiteral("/proc/%1/limits").arg(pid));
    for (const QByteArray &line : limits.split('\n'))
        if (line.startsWith("Max core file size "))
            return QString::fromLatin1(line.simplified().mid(19));
    return {};
}

// In a child of its own, as the test process must stay dumpable for the sanitizers.
TEST(ProcessHardeningTest, TheProcessIsNotDumpableAndWritesNoCore)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit any = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &any);
        if (::prctl(PR_GET_DUMPABLE) != 1)
            ::_exit(2);
        if (!ProcessHardening::apply())
            ::_exit(3);
        struct rlimit core = {};
        ::getrlimit(RLIMIT_CORE, &core);
        ::_exit(::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The application itself does it at its start, though it was started allowed to dump.
TEST(ProcessHardeningTest, TheStartedApplicationWritesNoCore)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char *sub : {"config", "cache", "runtime"})
        ASSERT_TRUE(QDir(home.path()).mkdir(QString::fromLatin1(sub)));
    QFile::setPermissions(home.filePath(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // No session bus: the bus name stays with the control tests running beside this one.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-bus"_s));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProgram(QStringLiteral(ZELVO_PATH));
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setChildProcessModifier([] {
        const struct rlimit any = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &any);
    });
    app.start();
    ASSERT_TRUE(app.waitForStarted());
    const auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
        }
    });
    // Its own limit replaces the inherited one once main runs; unlimited until then.
    EXPECT_TRUE(test::waitUntil([&] { return coreLimits(app.processId()) == u"0 0 bytes"; }))
        << coreLimits(app.processId()).toStdString();
}

} // namespace
