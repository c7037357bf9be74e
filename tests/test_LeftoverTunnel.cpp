/*
 * Checks how LeftoverTunnel finds an SSTP client that outlived an earlier run and how it ends it
 * through sudo. Most tests start a shell script in the client's place, let find() look for it in
 * the real /proc, call stop() and wait for the status to change. A script in sudo's place leaves
 * its arguments and input in files of the temporary folder, and the client notes the interrupt in
 * another, so both ends of the call can be compared. Without a launcher the search goes by command
 * lines; with one it goes by record files. The client must be up before find() is called.
 */
#include "TestSupport.h"
#include "platform/ProcessTable.h"
#include "tunnel/LeftoverTunnel.h"

#include <QDir>
#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using Status = LeftoverTunnel::Status;

namespace {

// The command lines it is given.
class CommandLines final : public ProcessTable
{
public:
    explicit CommandLines(std::vector<CommandLine> lines) : m_lines(std::move(lines)) {}
    std::optional<std::vector<Process>> currentUserProcesses() const override { return std::nullopt; }
    // The user asked for is ignored, so a test using this table need not set an owner in the
    // options.
    std::optional<std::vector<CommandLine>> commandLinesOf(uint) const override { return m_lines; }

private:
    std::vector<CommandLine> m_lines;
};

class LeftoverTunnelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(dir.isValid());
        test::writeScript(path(u"sudo"_s), QString::fromLatin1(test::fakeSudo));
    }

    void TearDown() override
    {
        // Tests in which sudo refuses or asks for a password leave the client looping. kill()
        // sends SIGKILL, which the script's INT trap cannot catch, and the wait reaps it before
        // the folder is removed.
        if (earlier.state() != QProcess::NotRunning) {
            earlier.kill();
            earlier.waitForFinished();
        }
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString privateDir() const { return path(u"run/zelvo"_s); }

    // A client an earlier run left: it runs until interrupted, and notes the interrupt.
    void startEarlier(const QString &folder)
    {
        // "ready" is printed only after the trap is set, so a readable line proves that an
        // interrupt will be noted and not just end the shell. A shell runs its trap once the
        // current foreground command ends; the short sleep keeps that delay to about 50 ms.
        const QString sstpc = test::writeScript(
            path(u"sstpc"_s),
            QStringLiteral("trap 'echo INT > \"%1\"; exit 0' INT\necho ready\nwhile :; do sleep 0.05; done")
                .arg(path(u"got"_s)));
        earlier.setProcessChannelMode(QProcess::MergedChannels);
        earlier.start(sstpc, {u"--user"_s, u"alice"_s, u"vpn.example.com"_s, u"noauth"_s, u"file"_s,
                              folder + u"/pppd-options"_s});
        ASSERT_TRUE(test::waitUntil([this] { return earlier.canReadLine(); }));
    }

    // This user's processes stand for root's here, read from the real /proc.
    LeftoverTunnel &leftover()
    {
        // No launcher is set, so the client has to be recognised by the pppd-options path among
        // its arguments.
        LeftoverTunnel::Options options;
        options.sudoPath = path(u"sudo"_s);
        options.privateDir = privateDir();
        options.processes = std::make_shared<ProcProcessTable>();
        options.owner = ::geteuid();
        options.recheck = 50ms;
        // Replaces the tunnel of an earlier call, so a reference returned before is no longer
        // valid.
        tunnel = std::make_unique<LeftoverTunnel>(options);
        tunnel->find();
        return *tunnel;
    }

    QTemporaryDir dir;
    QProcess earlier;
    std::unique_ptr<LeftoverTunnel> tunnel;
};

TEST_F(LeftoverTunnelTest, FoundAtStartAndInterruptedThroughSudo)
{
    startEarlier(privateDir());
    // Read now: once the client's end is seen, QProcess says 0.
    const qint64 pid = earlier.processId();
    LeftoverTunnel &found = leftover();
    ASSERT_EQ(found.status(), Status::running);
    EXPECT_EQ(found.pid(), pid);
    EXPECT_EQ(found.command(), QStringLiteral("sudo /usr/bin/kill -INT %1").arg(pid));

    // An empty password makes sudo run with -n, which fails instead of prompting.
    found.stop(QString());
    EXPECT_TRUE(test::waitUntil([&] { return found.status() == Status::none; })) << int(found.status());
    // The "--" ends sudo's own options, so -INT reaches kill.
    EXPECT_EQ(test::readFile(path(u"args"_s)),
              QStringLiteral("-n\n--\n/usr/bin/kill\n-INT\n%1\n").arg(pid).toUtf8());
    // Needs no wait of its own: the trap writes the file before the script exits.
    EXPECT_EQ(test::readFile(path(u"got"_s)), "INT\n");
    EXPECT_FALSE(found.isPresent());
}

TEST_F(LeftoverTunnelTest, SudoAsksForThePasswordAndTheSheetsPasswordStopsIt)
{
    // Replaces the script from SetUp. Without -S as first argument it fails with sudo's message;
    // with it, control falls through to the usual fake, which runs the command.
    test::writeScript(path(u"sudo"_s), QStringLiteral("if [ \"$1\" != -S ]; then echo 'sudo: a password is "
                                                      "required'; exit 1; fi\n") +
                                           QString::fromLatin1(test::fakeSudo));
    startEarlier(privateDir());
    LeftoverTunnel &found = leftover();
    found.stop(QString());
    ASSERT_TRUE(test::waitUntil([&] { return found.status() == Status::needsAdminPassword; }));
    EXPECT_EQ(earlier.state(), QProcess::Running);

    found.stop(u"admin secret"_s);
    EXPECT_TRUE(test::waitUntil([&] { return found.status() == Status::none; })) << int(found.status());
    // The password goes in on standard input, ended by a newline, and so stays out of the argument
    // list.
    EXPECT_EQ(test::readFile(path(u"stdin"_s)), "admin secret\n");
    // The blank line is the empty prompt given to -p. The process ID follows the compared part.
    EXPECT_TRUE(test::readFile(path(u"args"_s)).startsWith("-S\n-p\n\n--\n/usr/bin/kill\n-INT\n"));
}

TEST_F(LeftoverTunnelTest, WhereSudoRefusesTheCommandToRunIsShown)
{
    // The 42 is deliberately not the client's process ID: the text must come through as sudo
    // printed it, not be rebuilt.
    const QString refusal =
        u"Sorry, user alice is not allowed to execute '/usr/bin/kill -INT 42' as root on this-host."_s;
    test::writeScript(path(u"sudo"_s), QStringLiteral("echo \"%1\"\nexit 1").arg(refusal));
    startEarlier(privateDir());
    LeftoverTunnel &found = leftover();
    found.stop(QString());
    ASSERT_TRUE(test::waitUntil([&] { return found.status() == Status::notAllowed; })) << int(found.status());
    EXPECT_EQ(found.failure(), refusal);
    EXPECT_EQ(found.command(), QStringLiteral("sudo /usr/bin/kill -INT %1").arg(earlier.processId()));
    EXPECT_EQ(earlier.state(), QProcess::Running);
}

TEST_F(LeftoverTunnelTest, OnlyAProcessNamingThePrivateFolderCounts)
{
    // Another folder whose name begins the same.
    startEarlier(path(u"run/zelvo-other"_s));
    // A bare prefix test would take run/zelvo-other/pppd-options for a file in run/zelvo; the
    // folder name has to match up to the slash.
    EXPECT_EQ(leftover().status(), Status::none);
}

TEST(LeftoverTunnelTreeTest, TheInterruptGoesToTheTopOfTheTunnelsTree)
{
    const QString file = QStringLiteral("/run/user/1000/zelvo/pppd-options");
    const QStringList sudo{
        u"/usr/bin/sudo"_s, u"/usr/sbin/sstpc"_s, u"--user"_s, u"alice"_s, u"file"_s, file};
    const QStringList sstpc = sudo.mid(1);
    const QStringList pppd{u"/usr/sbin/pppd"_s, u"plugin"_s, u"sstp-pppd-plugin.so"_s, u"file"_s, file};
    struct Case
    {
        // Each entry is process ID, parent ID and arguments. In the first case 20, 21 and 22 all
        // name the file, but only 20 has a parent, 1, that does not, so 20 is the target. In the
        // second, 21 is the one whose parent is 1.
        std::vector<ProcessTable::CommandLine> lines;
        // 0 stands for no tunnel found.
        qint64 target;
    } cases[] = {
        // sudo still runs and passes the interrupt on.
        {{{1, 0, {u"/sbin/init"_s}}, {20, 1, sudo}, {21, 20, sstpc}, {22, 21, pppd}}, 20},
        // sudo is gone (the fault of old): the client is the top.
        {{{21, 1, sstpc}, {22, 21, pppd}, {30, 1, {u"/usr/sbin/cron"_s}}}, 21},
        {{{30, 1, {u"/usr/sbin/sstpc"_s, u"file"_s, u"/run/user/1000/other/pppd-options"_s}}}, 0},
    };
    for (const Case &c : cases) {
        LeftoverTunnel::Options options;
        options.privateDir = QStringLiteral("/run/user/1000/zelvo");
        options.processes = std::make_shared<CommandLines>(c.lines);
        LeftoverTunnel tunnel(options);
        tunnel.find();
        EXPECT_EQ(tunnel.pid(), c.target);
        EXPECT_EQ(tunnel.isPresent(), c.target != 0);
    }
}

} // namespace

namespace {

// With the launcher, only its records count: one of this user's whose process still runs as it
// was started. The launcher's --stop is what sudo runs to end it.
TEST_F(LeftoverTunnelTest, TheLaunchersRecordOfThisUsersRunningTunnelIsFoundAndStoppedByIt)
{
    // The folder is unrelated, so only the record can lead to this client.
    startEarlier(path(u"elsewhere"_s));
    const qint64 pid = earlier.processId();
    // Process IDs are reused; together with the start time they tell this process from a later one
    // with the same ID.
    const std::optional<quint64> start = ProcProcessTable().startTicks(pid);
    ASSERT_TRUE(start);
    const uint me = ::getuid();
    const QString launcher = test::writeScript(
        path(u"zelvo-tunnel"_s), QStringLiteral("[ \"$1\" = --stop ] && kill -INT %1").arg(pid));
    QDir().mkpath(path(u"tunnels"_s));
    // Empties the folder first, so each find() sees exactly one record.
    const auto record = [&](const QString &name, uint uid, qint64 recordedPid, quint64 ticks) {
        QDir(path(u"tunnels"_s)).removeRecursively();
        QDir().mkpath(path(u"tunnels"_s));
        ASSERT_TRUE(test::writeFile(path(u"tunnels/"_s) + name,
                                    QStringLiteral("uid=%1\nid=default\npid=%2\nstart=%3\n"
                                                   "server=vpn.example.com\n")
                                        .arg(uid)
                                        .arg(recordedPid)
                                        .arg(ticks)
                                        .toUtf8()));
    };
    const auto found = [&] {
        LeftoverTunnel::Options options;
        options.sudoPath = path(u"sudo"_s);
        options.launcherPath = launcher;
        options.recordsDir = path(u"tunnels"_s);
        options.user = me;
        options.processes = std::make_shared<ProcProcessTable>();
        options.recheck = 50ms;
        tunnel = std::make_unique<LeftoverTunnel>(options);
        tunnel->find();
        return tunnel->status();
    };
    const QString mine = QStringLiteral("%1.default").arg(me);
    // Each row spoils one part of an otherwise valid record: its owner, its file name, its start
    // time or its process ID. The last ID lies above the highest that Linux hands out.
    const struct
    {
        const char *name;
        QString file;
        uint uid;
        qint64 pid;
        quint64 start;
    } notFound[] = {
        {"another user's", QStringLiteral("%1.default").arg(me + 1), me + 1, pid, *start},
        {"a name that is not the record's", mine + u"x"_s, me, pid, *start},
        {"another process with the same id", mine, me, pid, *start + 1},
        {"a process that is gone", mine, me, 999'999'999, *start},
    };
    for (const auto &row : notFound) {
        SCOPED_TRACE(row.name);
        record(row.file, row.uid, row.pid, row.start);
        EXPECT_EQ(found(), Status::none);
    }

    // The same values unspoiled are accepted, which shows that the rows above failed for their one
    // difference.
    record(mine, me, pid, *start);
    ASSERT_EQ(found(), Status::running);
    EXPECT_EQ(tunnel->pid(), pid);
    EXPECT_EQ(tunnel->command(), u"sudo "_s + launcher + u" --stop default"_s);
    tunnel->stop(QString());
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(path(u"got"_s)) == "INT\n"; }));
    EXPECT_EQ(test::readFile(path(u"args"_s)),
              (u"-n\n--\n"_s + launcher + u"\n--stop\ndefault\n"_s).toUtf8());
    // The record goes with the tunnel, as the launcher removes it.
    QFile::remove(path(u"tunnels/"_s) + mine);
    EXPECT_TRUE(test::waitUntil([&] { return tunnel->status() == Status::none; }));
}

} // namespace

namespace {

// What an ended tunnel of this user's left beyond its link goes at start: the launcher's --stop of
// its ID, without a password, finds no tunnel and tidies; nothing is shown for it.
TEST_F(LeftoverTunnelTest, WhatAnEndedTunnelLeftIsTidiedByTheLaunchersStop)
{
    const uint me = ::getuid();
    // Appends instead of overwriting, so a second run would show as extra lines.
    const QString launcher = test::writeScript(
        path(u"zelvo-tunnel"_s), QStringLiteral("printf '%s\\n' \"$@\" >> \"%1\"").arg(path(u"launched"_s)));
    const QString notes = path(u"network"_s);
    QDir().mkpath(notes);
    // Two files share the ID "work" and must lead to one --stop between them; the third belongs to
    // another user ID and must lead to none.
    for (const QString &name :
         {QStringLiteral("%1.work").arg(me), QStringLiteral("%1.work.resolv.conf").arg(me),
          QStringLiteral("%1.work").arg(me + 1)})
        ASSERT_TRUE(test::writeFile(notes + u'/' + name, "pppd 1\n"));
    LeftoverTunnel::Options options;
    options.sudoPath = path(u"sudo"_s);
    options.launcherPath = launcher;
    options.recordsDir = path(u"tunnels"_s);
    options.networkStateDir = notes;
    options.user = me;
    options.processes = std::make_shared<ProcProcessTable>();
    tunnel = std::make_unique<LeftoverTunnel>(options);
    // No stop() follows: find() by itself sets off the tidying.
    tunnel->find();
    EXPECT_EQ(tunnel->status(), Status::none);
    ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(path(u"launched"_s)).isEmpty(); }));
    EXPECT_EQ(test::readFile(path(u"args"_s)), (u"-n\n--\n"_s + launcher + u"\n--stop\nwork\n"_s).toUtf8());
    // Leaves time for another launcher run under way to add its lines, which the exact comparison
    // below would reveal.
    QThread::msleep(100);
    EXPECT_EQ(test::readFile(path(u"launched"_s)), "--stop\nwork\n");
}

} // namespace
