#include "VPNControllerFixture.h"
#include "platform/SystemPaths.h"
#include "tunnel/PrivateOptionsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(VPNControllerStateTest, FreshControllerAndTitles)
{
    QTemporaryDir dir;
    VPNController::Options options;
    options.privateDir = dir.filePath("private");
    VPNController vpn(options);
    EXPECT_EQ(vpn.state(), State::disconnected);
    EXPECT_TRUE(vpn.log().isEmpty());
    EXPECT_FALSE(vpn.localIP() || vpn.remoteIP() || vpn.connectedSince() || vpn.lastExit());
    EXPECT_FALSE(vpn.needsAdminPassword());
    EXPECT_FALSE(vpn.hasProcess());

    const std::pair<State, const char *> titles[] = {{State::disconnected, "Disconnected"},
                                                     {State::connecting, "Connecting\u2026"},
                                                     {State::connected, "Connected"},
                                                     {State::disconnecting, "Disconnecting\u2026"}};
    for (auto [state, text] : titles) {
        EXPECT_EQ(VPNController::rawValue(state), QString::fromUtf8(text));
        EXPECT_EQ(VPNController::title(state), QString::fromUtf8(text));
    }
}

// Folders for the private file's tests, each made with the mode given, whatever the umask.
class PrivateFolderTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString folder(const QString &name, mode_t mode, uid_t owner = ::geteuid())
    {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        EXPECT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
        EXPECT_EQ(::chown(QFile::encodeName(path(name)).constData(), owner, gid_t(-1)), 0);
        return path(name);
    }
    void link(const QString &target, const QString &name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()),
                  0);
    }
    static constexpr uid_t nobody = 65534;
    QTemporaryDir dir;
};

// The private file holds a clear password: it goes to memory-backed storage whenever the session
// has some that is this user's alone, and only otherwise under the caches folder.
TEST_F(PrivateFolderTest, DefaultFolderTakesTheFirstSessionFolderThatIsThisUsersAlone)
{
    ASSERT_TRUE(dir.isValid());
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    const QString caches = path("cache/Zelvo/private");
    const QString session = QStringLiteral("run/user/%1").arg(::geteuid());
    const bool root = ::geteuid() == 0; // only root can hand a folder to someone else

    struct Row
    {
        const char *name;
        std::function<QString()> runtime; // what $XDG_RUNTIME_DIR names; empty: unset
        mode_t sessionMode;               // of /run/user/UID; 0: missing
        QString expected;
    };
    const Row rows[] = {
        {"OwnPrivateRuntimeFolder", [&] { return folder("a/runtime", 0700); }, 0700, path("a/runtime/zelvo")},
        {"RuntimeFolderOthersMayEnter", [&] { return folder("b/runtime", 0755); }, 0700,
         path(session + "/zelvo")},
        {"RuntimeFolderOfSomeoneElse", [&] { return folder("c/runtime", 0700, root ? nobody : 0); }, 0700,
         path(session + "/zelvo")},
        {"RuntimeFolderMissing", [&] { return path("d/runtime"); }, 0700, path(session + "/zelvo")},
        {"RuntimeFolderIsALink",
         [&] {
             folder("e/real", 0700);
             link(path("e/real"), "e/runtime");
             return path("e/runtime");
         },
         0700, path(session + "/zelvo")},
        {"RuntimeFolderInAFolderOthersMayWrite",
         [&] {
             folder("f", 0777);
             return folder("f/runtime", 0700);
         },
         0700, path(session + "/zelvo")},
        {"RuntimeFolderInASharedStickyFolder",
         [&] {
             folder("g", 01777);
             return folder("g/runtime", 0700);
         },
         0700, path("g/runtime/zelvo")},
        {"VariableUnset", [] { return QString(); }, 0700, path(session + "/zelvo")},
        {"NoSessionFolderQualifies", [&] { return folder("h/runtime", 0755); }, 0755, caches},
        {"NoSessionFolderAtAll", [] { return QString(); }, 0, caches},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(path("run")).removeRecursively();
        if (row.sessionMode)
            folder(session, row.sessionMode);
        const QString runtime = row.runtime();
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const SystemPaths paths(dir.path(), {QString(), path("cache"), QString()});
        EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), row.expected);
    }
}

// Every folder on the way to the file is root's or this user's and writable by no one else, so no
// other user can swap what root's pppd opens by the file's path; the folder itself is this user's.
TEST_F(PrivateFolderTest, WritingRefusesAFolderAnotherUserCouldChange)
{
    ASSERT_TRUE(dir.isValid());
    const bool root = ::geteuid() == 0;
    const auto unsafe = [](const QString &folder) {
        return folder + QStringLiteral(" belongs to another user or can be changed by one, so the password "
                                       "file is not kept under it");
    };
    const auto notPrivate = [](const QString &folder) {
        return folder + QStringLiteral(" is not a private folder of this user");
    };
    struct Row
    {
        const char *name;
        std::function<QString()> prepare; // gives the private folder
        std::function<QString()> problem; // empty: written
    };
    const Row rows[] = {
        {"FolderOnTheWayOthersMayWrite",
         [&] {
             folder("a", 0777);
             return path("a/zelvo");
         },
         [&] { return unsafe(path("a")); }},
        {"FolderOnTheWayItsGroupMayWrite",
         [&] {
             folder("b", 0770);
             return path("b/deeper/zelvo");
         },
         [&] { return unsafe(path("b")); }},
        {"FolderOnTheWayOfSomeoneElse",
         [&] {
             folder("c", 0755, root ? nobody : 0);
             return path("c/zelvo");
         },
         [&] { return root ? unsafe(path("c")) : QString(); }},
        {"PrivateFolderOfSomeoneElse", [&] { return folder("d/zelvo", 0700, root ? nobody : 0); },
         [&] { return root ? notPrivate(path("d/zelvo")) : QString(); }},
        {"PrivateFolderIsALink",
         [&] {
             folder("e/real", 0700);
             link(path("e/real"), "e/zelvo");
             return path("e/zelvo");
         },
         [&] { return notPrivate(path("e/zelvo")); }},
        {"LinkOnTheWayToASafeFolder",
         [&] {
             folder("f/real", 0700);
             link(QStringLiteral("real"), "f/link");
             return path("f/link/zelvo");
         },
         [] { return QString(); }},
        {"LinkOnTheWayToAFolderOthersMayWrite",
         [&] {
             folder("g/open", 0777);
             link(path("g/open"), "g/link");
             return path("g/link/zelvo");
         },
         [&] { return unsafe(path("g/open")); }},
        {"SharedStickyFolderOnTheWay",
         [&] {
             folder("h", 01777);
             return path("h/zelvo");
         },
         [] { return QString(); }},
        {"OwnFolderOthersMayEnterIsTightened", [&] { return folder("i/zelvo", 0755); },
         [] { return QString(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString private_ = row.prepare();
        const QString problem = row.problem();
        PrivateOptionsFile file(private_);
        auto written = file.write(QStringLiteral("secret"));
        if (!problem.isEmpty()) {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error(), problem);
            EXPECT_FALSE(QFileInfo::exists(file.path()));
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.error().toStdString();
        EXPECT_EQ(test::readFile(file.path()), "password \"secret\"\nlogfd 2\n");
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(private_).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        file.remove();
        EXPECT_FALSE(QFileInfo::exists(file.path()));
    }
}

// Connect says why and starts nothing when the folder could be changed by another user.
TEST_F(VPNControllerTest, AnUnsafePrivateFolderRefusesTheConnection)
{
    QDir().mkpath(path("open"));
    ::chmod(QFile::encodeName(path("open")).constData(), 0777);
    VPNController::Options unsafe = options();
    unsafe.privateDir = path("open/private");
    vpn = std::make_unique<VPNController>(unsafe);
    vpn->connect("vpn.example.com", "alice", "secret", sleepingClient(), "");
    EXPECT_FALSE(vpn->hasProcess());
    EXPECT_EQ(vpn->log(),
              connecting + own + "ERROR: could not start the connection: " + path("open") +
                  " belongs to another user or can be changed by one, so the password file is not "
                  "kept under it\n");
    EXPECT_EQ(vpn->lastExit(), "Not started");
    EXPECT_FALSE(QFileInfo::exists(path("args")));
    EXPECT_FALSE(QFileInfo::exists(path("open/private/pppd-options")));
}

TEST(VPNControllerStateTest, OutsideWritesAnnounceEveryAssignmentAndTouchNothingElse)
{
    QTemporaryDir dir;
    VPNController::Options options;
    options.privateDir = dir.filePath("private");
    VPNController vpn(options);
    QSignalSpy needs(&vpn, &VPNController::needsAdminPasswordChanged);
    QSignalSpy state(&vpn, &VPNController::stateChanged);
    QSignalSpy log(&vpn, &VPNController::logChanged);
    vpn.setNeedsAdminPassword(false);
    vpn.setNeedsAdminPassword(false);
    EXPECT_EQ(needs.count(), 2);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(log.count(), 0);
    vpn.setLog(QString());
    EXPECT_EQ(log.count(), 1);
}

TEST_F(VPNControllerTest, LogIsTrimmedToItsLastCharactersOnlyPastTheLimit)
{
    const QString missing = "/nonexistent/sstpc";
    const QString line = own + QStringLiteral("ERROR: sstpc not found at %1\n").arg(missing);
    auto &vpn = controller();

    vpn.setLog(QString(VPNController::logLimit - line.size(), u'a'));
    vpn.connect("s", "u", "p", missing, "");
    EXPECT_EQ(vpn.log().size(), VPNController::logLimit);
    EXPECT_TRUE(vpn.log().endsWith(line));

    const QString before = QString(VPNController::logLimit - line.size() + 1, u'b');
    vpn.setLog(before);
    vpn.connect("s", "u", "p", missing, "");
    EXPECT_EQ(vpn.log(), (before + line).right(VPNController::logKeep));

    // Characters outside the basic plane count once and are never cut in half.
    const QString emoji = QStringLiteral("\U0001F43D");
    QString wide;
    for (qsizetype i = 0; i < VPNController::logLimit - line.size() + 1; ++i)
        wide += emoji;
    vpn.setLog(wide);
    vpn.connect("s", "u", "p", missing, "");
    EXPECT_TRUE(vpn.log().startsWith(emoji));
    EXPECT_EQ(vpn.log().size(), 2 * (VPNController::logKeep - line.size()) + line.size());
}

TEST_F(VPNControllerTest, MissingClientIsReportedWithoutStarting)
{
    auto &vpn = controller();
    vpn.connect("s", "u", "p", path("absent"), "");
    EXPECT_EQ(vpn.log(), own + QStringLiteral("ERROR: sstpc not found at %1\n").arg(path("absent")));
    EXPECT_EQ(vpn.lastExit(), QStringLiteral("sstpc not found"));
    EXPECT_EQ(vpn.state(), State::disconnected);
    EXPECT_FALSE(vpn.hasProcess());

    // A file without execute permission is as good as missing.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    vpn.setLog({});
    vpn.connect("s", "u", "p", path("plain"), "");
    EXPECT_TRUE(vpn.log().startsWith(own + "ERROR: sstpc not found at "));
}

TEST_F(VPNControllerTest, ArgumentVectorAndInputWithoutAdministratorPassword)
{
    start(client({}), QString(), "p\"a\\ss w\xc3\xa9");
    EXPECT_EQ(vpn->state(), State::connecting);
    EXPECT_TRUE(vpn->hasProcess());
    waitForEnd();
    const QStringList expected = {path("sstpc"),
                                  "--log-stderr",
                                  "--log-level",
                                  "4",
                                  "--ca-path",
                                  "/etc/ssl/certs",
                                  "--user",
                                  "alice",
                                  "vpn.example.com",
                                  "usepeerdns",
                                  "require-mschap-v2",
                                  "noauth",
                                  "noipdefault",
                                  "defaultroute",
                                  "refuse-eap",
                                  "noccp",
                                  "file",
                                  path("private/pppd-options")};
    EXPECT_EQ(args(), expected);
    EXPECT_EQ(test::readFile(path("stdin")), QByteArray());
}

TEST_F(VPNControllerTest, ArgumentVectorAndInputWithAdministratorPassword)
{
    start(client({}), QString::fromUtf8("adm p\xc3\xa4ss"));
    waitForEnd();
    const QStringList words = args();
    ASSERT_EQ(words.size(), 21);
    EXPECT_EQ(words.mid(0, 3), QStringList({"-S", "-p", ""}));
    EXPECT_EQ(words[3], path("sstpc"));
    EXPECT_EQ(words[11], "vpn.example.com");
    EXPECT_EQ(test::readFile(path("stdin")), QByteArray("adm p\xc3\xa4ss\n"));
}

TEST_F(VPNControllerTest, PasswordReachesPppdOnlyThroughAPrivateFile)
{
    // The fake client copies what pppd would read, and how it is protected.
    const QString sstpc = test::writeScript(path("sstpc"), R"sh(d="$(dirname "$0")"
for last in "$@"; do :; done
cp "$last" "$d/options-copy"
stat -c %a "$last" > "$d/file-mode"
stat -c %a "$(dirname "$last")" > "$d/dir-mode")sh");
    start(sstpc, "adm", "p\"a\\ss w");
    waitForEnd();
    EXPECT_EQ(test::readFile(path("options-copy")), QByteArray("password \"p\\\"a\\\\ss w\"\nlogfd 2\n"));
    EXPECT_EQ(test::readFile(path("file-mode")), "600\n");
    EXPECT_EQ(test::readFile(path("dir-mode")), "700\n");
    EXPECT_FALSE(args().join(u' ').contains("ss w"));
    EXPECT_FALSE(QFileInfo::exists(path("private/pppd-options")));
    EXPECT_FALSE(vpn->log().contains("ss w"));
}

TEST_F(VPNControllerTest, LeftoverPasswordFileIsRemovedAtStart)
{
    QDir().mkpath(path("private"));
    QFile leftover(path("private/pppd-options"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("password \"old\"\n");
    leftover.close();
    controller();
    EXPECT_FALSE(QFileInfo::exists(path("private/pppd-options")));
}

TEST_F(VPNControllerTest, FailedLaunchSaysWhyAndLeavesNoProcess)
{
    VPNController::Options settings = options();
    settings.sudoPath = path("no-such-sudo");
    VPNController vpn(settings);
    vpn.connect("vpn.example.com", "alice", "secret", client({}), "");
    ASSERT_TRUE(vpn.log().startsWith(connecting));
    const QStringList lines = vpn.log().sliced(connecting.size()).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(own + "ERROR: could not start the connection: "))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(vpn.lastExit(), "Not started");
    ASSERT_TRUE(vpn.outcome());
    EXPECT_EQ(vpn.outcome()->cause, OutcomeCause::clientFailed);
    EXPECT_EQ(vpn.state(), State::disconnected);
    EXPECT_FALSE(vpn.hasProcess());
    EXPECT_FALSE(QFileInfo::exists(path("private/pppd-options")));
}

TEST_F(VPNControllerTest, PasswordFileIsNeverWrittenThroughALinkedFolder)
{
    // A folder link could send the password file somewhere others can read: nothing starts.
    QDir().mkpath(path("elsewhere"));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("private")));
    start(client({}));
    EXPECT_FALSE(vpn->hasProcess());
    EXPECT_TRUE(
        vpn->log().contains(QStringLiteral("ERROR: could not start the connection: %1 is not a private "
                                           "folder of this user\n")
                                .arg(path("private"))))
        << vpn->log().toStdString();
    EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());
}

TEST_F(VPNControllerTest, SecondConnectWhileRunningChangesNothing)
{
    start(sleepingClient());
    const QString log = vpn->log();
    states.clear();
    start(client({"never\n"}, 0, "other"));
    EXPECT_EQ(vpn->log(), log);
    EXPECT_TRUE(states.empty());
    vpn->disconnect();
    waitForEnd();
}

TEST_F(VPNControllerTest, LaunchClearsTheValuesOfTheLastConnection)
{
    start(client({"local IP address 10.0.0.2\n"}, 3));
    waitForEnd();
    EXPECT_EQ(vpn->lastExit(), "Exited with code 3");
    start(sleepingClient({}, "second"));
    EXPECT_EQ(vpn->state(), State::connecting);
    EXPECT_FALSE(vpn->lastExit() || vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
    vpn->disconnect();
    waitForEnd();
}

TEST_F(VPNControllerTest, StopLeavesTheDisconnectedMarkerAndNoExitText)
{
    start(sleepingClient("echo 'local IP address 10.0.0.2'"));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->state() == State::connected; }));
    vpn->disconnect();
    EXPECT_EQ(vpn->state(), State::disconnecting);
    waitForEnd();
    EXPECT_TRUE(vpn->log().endsWith("local IP address 10.0.0.2\n" OWN_TIME "[Disconnected]\n\n"));
    EXPECT_FALSE(vpn->lastExit());
    EXPECT_EQ(vpn->state(), State::disconnected);
    EXPECT_FALSE(vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
}

TEST_F(VPNControllerTest, StopWhilePasswordIsNeededKeepsTheRequiredText)
{
    start(sleepingClient("echo 'sudo: a password is required'"));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->needsAdminPassword(); }));
    vpn->disconnect();
    waitForEnd();
    EXPECT_TRUE(
        vpn->log().endsWith(OWN_TIME "Administrator password needed.\n" OWN_TIME "[Disconnected]\n\n"));
    EXPECT_EQ(vpn->lastExit(), "Administrator password required");
}

TEST_F(VPNControllerTest, DisconnectWithoutProcessDoesNothing)
{
    auto &vpn = controller();
    vpn.disconnect();
    EXPECT_EQ(vpn.state(), State::disconnected);
    EXPECT_TRUE(vpn.log().isEmpty());
    EXPECT_TRUE(states.empty());
}

TEST_F(VPNControllerTest, ProcessIgnoringTerminationIsInterruptedOnceAfterTheGracePeriod)
{
    controller(300ms);
    start(sleepingClient("trap '' TERM\ntrap 'exit 7' INT\necho ready\nwhile :; do sleep 0.05; done\n"));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains("ready"); }));
    vpn->disconnect();
    test::spin(150);
    EXPECT_FALSE(vpn->log().contains("Still running"));
    waitForEnd();
    EXPECT_EQ(vpn->log().count(QStringLiteral("Still running, stopping it…\n")), 1);
    EXPECT_TRUE(vpn->log().endsWith(OWN_TIME "Still running, stopping it…\n" OWN_TIME "[Disconnected]\n\n"));
}

TEST_F(VPNControllerTest, GracePeriodCheckLeavesANewProcessAlone)
{
    controller(400ms);
    start(sleepingClient());
    vpn->disconnect();
    waitForEnd();
    // The new tunnel ignores termination, so only an interrupt could end it.
    start(sleepingClient("trap '' TERM", "stubborn"));
    test::spin(700);
    EXPECT_TRUE(vpn->hasProcess());
    EXPECT_EQ(vpn->state(), State::connecting);
    EXPECT_FALSE(vpn->log().contains("Still running"));
}

TEST_F(VPNControllerTest, StartedFromATerminalSudoGetsNoTerminalToAskOn)
{
    // sudo asks on the controlling terminal when there is one, and the window's sheet would never
    // come; this stand-in tells whether it could have.
    const QString sudo = test::writeScript(path("tty-sudo"), R"sh(if (: </dev/tty) 2>/dev/null; then
  echo "had a terminal"
  exit 1
fi
echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper"
echo "sudo: a password is required"
exit 1)sh");
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    // script(1) runs the probe on a pseudo-terminal of its own, as a shell in a terminal window would.
    terminal.start(
        "script",
        {"-qec", QStringLiteral("'%1' '%2' '%3'").arg(ZELVO_TERMINAL_PROBE, sudo, client({})), "/dev/null"});
    ASSERT_TRUE(terminal.waitForFinished(30000));
    const QString output = QString::fromUtf8(terminal.readAll());
    EXPECT_TRUE(output.contains("needs password: yes")) << output.toStdString();
    EXPECT_FALSE(output.contains("had a terminal")) << output.toStdString();
}

} // namespace
