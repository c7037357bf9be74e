/*
 * Checks two things: how a LaunchContext decides that the program was started by a login, and how
 * ProcProcessTable reads processes, owners and start times from a proc tree. The first is driven
 * by a table of cases, each turned into a set of sources: environment, cgroup file, login item
 * status, process list and clock. The second runs against small files written under a temporary
 * folder, so that pids, owners and tick counts are known exactly. A last test reads the real /proc
 * and looks for the test process itself.
 */
#include "app/LaunchContext.h"
#include "platform/AutostartService.h"
#include "platform/ProcessTable.h"

#include "Fakes.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>

#include <unistd.h>

namespace {

// Answers with the status given at construction, whatever was registered or unregistered
// meanwhile, so a case's login item state cannot shift under the code being checked.
class FixedAutostart : public AutostartService
{
public:
    explicit FixedAutostart(Status status) : m_status(status) {}
    zelvo::Result<void, QString> registerItem() override { return QString(); }
    zelvo::Result<void, QString> unregisterItem() override { return QString(); }
    Status status() const override { return m_status; }

private:
    Status m_status;
};

// Process start times and the fake clock of the table test are offsets from this one instant, so
// no result depends on the machine's own clock.
const QDateTime loginAt = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// Two processes are named systemd: pid 1, started a day earlier, and the user's manager, started
// at the login itself. Only the second marks the login. If pid 1 were taken, a clock 5 s after
// login would read as 86405 s, and the rows that expect true just after login would fail.
std::vector<ProcessTable::Process> session(qint64 managerPid = 1234)
{
    return {{1, QStringLiteral("systemd"), loginAt.addSecs(-86400)},
            {900, QStringLiteral("systemd-logind"), loginAt.addSecs(-5)},
            {managerPid, QStringLiteral("systemd"), loginAt},
            {managerPid + 1, QStringLiteral("(sd-pam)"), loginAt}};
}

TEST(LaunchContextTest, LaunchedAtLogin)
{
    using Status = AutostartService::Status;
    struct Case
    {
        const char *name;
        QStringList environment;
        // An empty value means that no cgroup file exists for the case, not that the file is
        // empty.
        QByteArray cgroup;
        Status item;
        // Without a value the table could not be read at all, which differs from a table that
        // merely lacks the user manager.
        std::optional<std::vector<ProcessTable::Process>> processes;
        // A negative number puts the clock before the login, as after a clock correction.
        qint64 secondsAfterLogin;
        bool expected;
    };
    const QByteArray plainCgroup =
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-zelvo-4242.scope\n";
    const QByteArray autostartCgroup =
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-zelvo@autostart.service\n";
    // Rows where the variable, the unit or the ID must suffice by itself have no process table and
    // a clock at 9999 s, so the login item rule cannot be what made them true. Rows where such a
    // sign must not count have a fresh session but no registered item. The item's own window ends
    // before 120 s: 119 still counts, 120 does not, and -30 does.
    const Case cases[] = {
        {"variable 1, not a login item",
         {QStringLiteral("ZELVO_START_HIDDEN=1")},
         plainCgroup,
         Status::notRegistered,
         std::nullopt,
         9999,
         true},
        {"variable true does not count",
         {QStringLiteral("ZELVO_START_HIDDEN=true")},
         plainCgroup,
         Status::notRegistered,
         session(),
         5,
         false},
        {"variable with a space does not count",
         {QStringLiteral("ZELVO_START_HIDDEN=1 ")},
         plainCgroup,
         Status::notRegistered,
         session(),
         5,
         false},
        {"variable true, login item just after login",
         {QStringLiteral("ZELVO_START_HIDDEN=true")},
         plainCgroup,
         Status::enabled,
         session(),
         5,
         true},
        {"autostart unit", {}, autostartCgroup, Status::notRegistered, std::nullopt, 9999, true},
        {"another program's autostart unit",
         {},
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.gnome.Terminal@autostart.service\n",
         Status::notRegistered,
         session(),
         5,
         false},
        {"a unit whose name ends in ours",
         {},
         "0::/user.slice/app-notzelvo@autostart.service\n",
         Status::notRegistered,
         session(),
         5,
         false},
        {"autostart unit in a cgroup v1 line",
         {},
         "1:name=systemd:/user.slice/app-zelvo@autostart.service\n",
         Status::notRegistered,
         std::nullopt,
         9999,
         true},
        {"autostart id",
         {QStringLiteral("DESKTOP_AUTOSTART_ID=10d8f2c1a3")},
         plainCgroup,
         Status::notRegistered,
         std::nullopt,
         9999,
         true},
        {"empty autostart id",
         {QStringLiteral("DESKTOP_AUTOSTART_ID=")},
         plainCgroup,
         Status::notRegistered,
         session(),
         5,
         false},
        {"not a login item, just after login", {}, plainCgroup, Status::notRegistered, session(), 5, false},
        {"login item needs approval", {}, plainCgroup, Status::requiresApproval, session(), 5, false},
        {"login item, 119 s after login", {}, plainCgroup, Status::enabled, session(), 119, true},
        {"login item, 120 s after login", {}, plainCgroup, Status::enabled, session(), 120, false},
        {"login item, login in the future", {}, plainCgroup, Status::enabled, session(), -30, true},
        {"login item, no process table", {}, plainCgroup, Status::enabled, std::nullopt, 5, false},
        {"login item, no user manager",
         {},
         plainCgroup,
         Status::enabled,
         std::vector<ProcessTable::Process>{{1, QStringLiteral("systemd"), loginAt}},
         5,
         false},
        {"login item, no cgroup file", {}, QByteArray(), Status::enabled, session(), 5, true},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LaunchContext::Sources sources;
        // Only the first '=' divides name from value. A trailing space stays in the value, which
        // the row "1 " needs, and "DESKTOP_AUTOSTART_ID=" gives a variable that is set but empty.
        for (const QString &entry : c.environment)
            sources.environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        sources.cgroupFile = dir.filePath(QStringLiteral("cgroup"));
        // All cases share one path, so a case without a cgroup file would otherwise read what the
        // case before it wrote.
        QFile::remove(sources.cgroupFile);
        if (!c.cgroup.isEmpty()) {
            // The file is closed, and so flushed, at the end of this block, before LaunchContext
            // reads it.
            QFile file(sources.cgroupFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.cgroup);
        }
        sources.autostart = std::make_shared<FixedAutostart>(c.item);
        sources.processes = std::make_shared<test::FixedProcessTable>(c.processes);
        const qint64 offset = c.secondsAfterLogin;
        sources.now = [offset] { return loginAt.addSecs(offset); };
        EXPECT_EQ(LaunchContext(sources).launchedAtLogin(), c.expected);
    }
}

TEST(LaunchContextTest, AutostartUnitNameIsEscapedAsSystemdDoes)
{
    EXPECT_EQ(LaunchContext::autostartUnit(QStringLiteral("zelvo")), "app-zelvo@autostart.service");
    EXPECT_EQ(LaunchContext::autostartUnit(QStringLiteral("org.example.Zelvo_2")),
              "app-org.example.Zelvo_2@autostart.service");
    // A dash and a space become a backslash, an x and their hex codes, 2d and 20, while the name
    // above shows that dots, underscores, digits and capitals stay. The doubled backslashes are
    // C++ spelling for a single one.
    EXPECT_EQ(LaunchContext::autostartUnit(QStringLiteral("my-vpn app")),
              "app-my\\x2dvpn\\x20app@autostart.service");
}

// The session's ID is ours alone: it is read, then gone from what a program we start inherits.
TEST(LaunchContextTest, AutostartIdIsTakenOutOfTheEnvironment)
{
    qputenv("DESKTOP_AUTOSTART_ID", "10d8f2c1a3");
    const QProcessEnvironment taken = LaunchContext::takeSystemEnvironment();
    EXPECT_EQ(taken.value(QStringLiteral("DESKTOP_AUTOSTART_ID")), u"10d8f2c1a3");
    EXPECT_FALSE(qEnvironmentVariableIsSet("DESKTOP_AUTOSTART_ID"));
    // The child gets no environment of its own and so inherits this process's. The shell's
    // "-unset" form prints the word only if the variable is absent; one that was merely emptied
    // would print nothing and fail the check.
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s \"${DESKTOP_AUTOSTART_ID-unset}\"")});
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.readAllStandardOutput(), "unset");
}

class ProcProcessTableTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Creates the folders on the way, so a pid's folder appears with its first file. A failed
    // assertion leaves only this helper, not the test that called it.
    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Writes the two files a process is known by: status for the owner, stat for the parent, here
    // always 1, and the start. The ticks land in field 22 of stat, counted from the pid as field
    // 1, which is the start time in clock ticks since boot.
    void process(qint64 pid, const QByteArray &name, uint uid, qint64 ticks)
    {
        const QByteArray id = QByteArray::number(pid);
        const QByteArray u = QByteArray::number(uid);
        write(QString::number(pid) + QStringLiteral("/status"),
              "Name:\t" + name + "\nUid:\t" + u + '\t' + u + '\t' + u + '\t' + u + "\nGid:\t0\t0\t0\t0\n");
        write(QString::number(pid) + QStringLiteral("/stat"),
              id + " (" + name + ") S 1 " + id + ' ' + id + " 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " +
                  QByteArray::number(ticks) + " 1000 100 18446744073709551615\n");
    }

    QTemporaryDir dir;
};

TEST_F(ProcProcessTableTest, ReadsTheCurrentUsersProcesses)
{
    const uint me = ::getuid();
    const long hz = ::sysconf(_SC_CLK_TCK);
    write(QStringLiteral("stat"), "cpu  1 2 3 4\nbtime 1700000000\nprocesses 99\n");
    process(1, "systemd", me, 1);
    // Half a second on top of 30 shows that parts of a second survive. With 100 ticks a second
    // this is 3050 ticks, and the expected start is boot plus 30500 ms.
    process(4242, "systemd", me, 30 * hz + hz / 2);
    process(77, "my (odd) name", me, 5 * hz);
    process(500, "systemd", me + 1, 2 * hz);            // another user's
    QDir().mkpath(dir.filePath(QStringLiteral("600"))); // ended between the listing and the reads
    QDir().mkpath(dir.filePath(QStringLiteral("sys"))); // not a process
    write(QStringLiteral("700/stat"), "700 (broken");   // no owner, cut short

    const auto table = ProcProcessTable(dir.path()).currentUserProcesses();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 3u);
    const QDateTime boot = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_EQ((*table)[0].pid, 1);
    // The order is by pid as a number. Sorted as text, or in the order written above, 4242 would
    // come before 77.
    EXPECT_EQ((*table)[1].pid, 77);
    EXPECT_EQ((*table)[1].name, u"my (odd) name");
    EXPECT_EQ((*table)[1].startTime, boot.addSecs(5));
    EXPECT_EQ((*table)[2].pid, 4242);
    EXPECT_EQ((*table)[2].name, u"systemd");
    EXPECT_EQ((*table)[2].startTime, boot.addMSecs(30'000 + (hz / 2) * 1000 / hz));

    // Without the boot time no start time can be known.
    QFile::remove(dir.filePath(QStringLiteral("stat")));
    // The whole answer is withheld, rather than a list whose start times are missing or wrong.
    EXPECT_FALSE(ProcProcessTable(dir.path()).currentUserProcesses());
}

// One pass answers the first of each question; the table is read again for later ones.
TEST_F(ProcProcessTableTest, APrefetchedPassAnswersTheFirstQuestionsOnly)
{
    const uint me = ::getuid();
    const uint owner = me + 1;
    write(QStringLiteral("stat"), "btime 1700000000\n");
    process(10, "systemd", me, 100);
    process(20, "sstpc", owner, 200);
    // The arguments are separated by NUL bytes, so the length, 5+1+6+1+1+1 = 15, must be given;
    // without it the array would end after the first word.
    write(QStringLiteral("20/cmdline"), QByteArray("sstpc\0--user\0u\0", 15));

    ProcProcessTable table(dir.path());
    // Takes both answers ahead: the current user's processes and the command lines of the given
    // owner.
    table.prefetch(owner);
    const auto mine = table.currentUserProcesses();
    const auto owned = table.commandLinesOf(owner);
    // Read in the one pass, before these: a process started since is not in its answers.
    process(30, "later", me, 300);
    process(40, "later", owner, 400);
    ASSERT_TRUE(mine && owned);
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ((*mine)[0].name, u"systemd");
    ASSERT_EQ(owned->size(), 1u);
    EXPECT_EQ((*owned)[0].pid, 20);
    EXPECT_EQ((*owned)[0].parentPid, 1);
    EXPECT_EQ((*owned)[0].arguments,
              (QStringList{QStringLiteral("sstpc"), QStringLiteral("--user"), QStringLiteral("u")}));

    // Later questions read the table again.
    EXPECT_EQ(table.currentUserProcesses()->size(), 2u);
    EXPECT_EQ(table.commandLinesOf(owner)->size(), 2u);
}

TEST(ProcProcessTableRealTest, FindsThisProcess)
{
    const auto table = ProcProcessTable().currentUserProcesses();
    ASSERT_TRUE(table);
    const qint64 me = QCoreApplication::applicationPid();
    const auto found =
        std::find_if(table->begin(), table->end(), [me](const auto &p) { return p.pid == me; });
    ASSERT_NE(found, table->end());
    // The kernel ends comm with a line feed, which has to go before the names can match.
    EXPECT_EQ(found->name.toUtf8(), test::readFile(QStringLiteral("/proc/self/comm")).trimmed());
    // The boot time is known in whole seconds only, so the computed start may lie slightly past
    // the present.
    EXPECT_LE(found->startTime, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_GT(found->startTime, QDateTime::currentDateTimeUtc().addDays(-1000));
}

} // namespace
