/*
 * Runs the controller through whole connection attempts, with shell scripts in place of sudo and
 * the tunnel client, and checks what is left in the log, the state and the file system. An attempt
 * goes from connect through sudo to the client, whose last argument is the path of a named pipe
 * that hands over the password; output comes back as log lines and state changes. The scripts
 * leave their arguments and input as files in the fixture's temporary folder, where the tests read
 * them. Events arrive through the event loop, so a test waits for the end of one attempt before it
 * starts another.
 */
#include "ProcessTreeGuard.h"
#include "ThreadsInOpen.h"
#include "VPNControllerFixture.h"
#include "platform/ExitStop.h"
#include "platform/SystemPaths.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/PrivateOptionsFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST(VPNControllerStateTest, FreshControllerAndTitles)
{
    QTemporaryDir dir;
    VPNController::Options options;
    // Keeps the private folder inside the temporary one, so that making a controller here leaves
    // the user's own folder alone.
    options.privateDir = dir.filePath(u"private"_s);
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
    // Ties the table to the enum: a state added without a title here fails at this line instead of
    // going unchecked.
    ASSERT_EQ(size_t(QMetaEnum::fromType<State>().keyCount()), std::size(titles));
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
    // The mode is set by chmod after the folder is made, because the umask takes bits off the mode
    // given to mkdir. The group argument of -1 leaves the group as it is. Folders made on the way
    // keep their default mode, so a test that needs another one there makes that folder first.
    QString folder(const QString &name, mode_t mode, uid_t owner = ::geteuid())
    {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        EXPECT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
        EXPECT_EQ(::chown(QFile::encodeName(path(name)).constData(), owner, gid_t(-1)), 0);
        return path(name);
    }
    // The target is stored as given. A relative one, such as "real" for f/link, is resolved from
    // the folder the link is in and not from the working directory.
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
    // Kept apart from the value because a variable that is unset and one that is empty both give
    // an empty byte array.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Runs on each way out of the test, an early return by ASSERT included, so that later tests in
    // the same process see the session's own value again.
    const auto restore = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    const QString caches = path(u"cache/Zelvo/private"_s);
    // Relative on purpose: the paths are given the temporary folder as their root, so this is
    // where /run/user/UID is looked for.
    const QString session = QStringLiteral("run/user/%1").arg(::geteuid());
    const bool root = ::geteuid() == 0; // only root can hand a folder to someone else

    struct Row
    {
        const char *name;
        // A function rather than a path, since most rows have to make their folder first, and that
        // must happen in the row's own turn.
        std::function<QString()> runtime; // what $XDG_RUNTIME_DIR names; empty: unset
        mode_t sessionMode;               // of /run/user/UID; 0: missing
        QString expected;
    };
    // The order of choice is $XDG_RUNTIME_DIR, then /run/user/UID, then the caches. In row b the
    // variable names a folder of mode 0755, so the session folder is taken; in row h that one is
    // 0755 too, and the caches are left. A parent others may write to (f, 0777) rules a folder
    // out, unless the sticky bit (g, 01777) keeps them from renaming what is not theirs.
    const Row rows[] = {
        {"OwnPrivateRuntimeFolder", [&] { return folder(u"a/runtime"_s, 0700); }, 0700,
         path(u"a/runtime/zelvo"_s)},
        {"RuntimeFolderOthersMayEnter", [&] { return folder(u"b/runtime"_s, 0755); }, 0700,
         path(session + u"/zelvo"_s)},
        {"RuntimeFolderOfSomeoneElse", [&] { return folder(u"c/runtime"_s, 0700, root ? nobody : 0); }, 0700,
         path(session + u"/zelvo"_s)},
        {"RuntimeFolderMissing", [&] { return path(u"d/runtime"_s); }, 0700, path(session + u"/zelvo"_s)},
        {"RuntimeFolderIsALink",
         [&] {
             folder(u"e/real"_s, 0700);
             link(path(u"e/real"_s), u"e/runtime"_s);
             return path(u"e/runtime"_s);
         },
         0700, path(session + u"/zelvo"_s)},
        {"RuntimeFolderInAFolderOthersMayWrite",
         [&] {
             folder(u"f"_s, 0777);
             return folder(u"f/runtime"_s, 0700);
         },
         0700, path(session + u"/zelvo"_s)},
        {"RuntimeFolderInASharedStickyFolder",
         [&] {
             folder(u"g"_s, 01777);
             return folder(u"g/runtime"_s, 0700);
         },
         0700, path(u"g/runtime/zelvo"_s)},
        {"VariableUnset", [] { return QString(); }, 0700, path(session + u"/zelvo"_s)},
        {"NoSessionFolderQualifies", [&] { return folder(u"h/runtime"_s, 0755); }, 0755, caches},
        {"NoSessionFolderAtAll", [] { return QString(); }, 0, caches},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The session folder has the same path in each row, so the last row's is taken away first.
        // Otherwise a row with mode 0 would still find one.
        QDir(path(u"run"_s)).removeRecursively();
        if (row.sessionMode)
            folder(session, row.sessionMode);
        // Called once and kept, because the call also makes the folders.
        const QString runtime = row.runtime();
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const SystemPaths paths(dir.path(), {QString(), path(u"cache"_s), QString()});
        EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), row.expected);
    }
}

// Every folder on the way to the file is root's or this user's and writable by no one else, so no
// other user can swap what root's pppd opens by the file's path; the folder itself is this user's.
TEST_F(PrivateFolderTest, WritingRefusesAFolderAnotherUserCouldChange)
{
    ASSERT_TRUE(dir.isValid());
    const bool root = ::geteuid() == 0;
    // The folder named is the one at fault, not the private folder below it. For b/deeper/zelvo,
    // where b is open to its group, the message names b.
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
        // Sets up the folders and returns the path to write under; that path itself need not exist
        // yet, as a/zelvo does not.
        std::function<QString()> prepare; // gives the private folder
        std::function<QString()> problem; // empty: written
    };
    // Links on the way are allowed and judged by where they lead: f/link passes since f/real is
    // private, while g/link fails and the message names g/open. The private folder itself may not
    // be a link at all, even to a folder of mode 0700.
    const Row rows[] = {
        {"FolderOnTheWayOthersMayWrite",
         [&] {
             folder(u"a"_s, 0777);
             return path(u"a/zelvo"_s);
         },
         [&] { return unsafe(path(u"a"_s)); }},
        {"FolderOnTheWayItsGroupMayWrite",
         [&] {
             folder(u"b"_s, 0770);
             return path(u"b/deeper/zelvo"_s);
         },
         [&] { return unsafe(path(u"b"_s)); }},
        {"FolderOnTheWayOfSomeoneElse",
         [&] {
             folder(u"c"_s, 0755, root ? nobody : 0);
             return path(u"c/zelvo"_s);
         },
         [&] { return root ? unsafe(path(u"c"_s)) : QString(); }},
        {"PrivateFolderOfSomeoneElse", [&] { return folder(u"d/zelvo"_s, 0700, root ? nobody : 0); },
         [&] { return root ? notPrivate(path(u"d/zelvo"_s)) : QString(); }},
        {"PrivateFolderIsALink",
         [&] {
             folder(u"e/real"_s, 0700);
             link(path(u"e/real"_s), u"e/zelvo"_s);
             return path(u"e/zelvo"_s);
         },
         [&] { return notPrivate(path(u"e/zelvo"_s)); }},
        {"LinkOnTheWayToASafeFolder",
         [&] {
             folder(u"f/real"_s, 0700);
             link(QStringLiteral("real"), u"f/link"_s);
             return path(u"f/link/zelvo"_s);
         },
         [] { return QString(); }},
        {"LinkOnTheWayToAFolderOthersMayWrite",
         [&] {
             folder(u"g/open"_s, 0777);
             link(path(u"g/open"_s), u"g/link"_s);
             return path(u"g/link/zelvo"_s);
         },
         [&] { return unsafe(path(u"g/open"_s)); }},
        {"SharedStickyFolderOnTheWay",
         [&] {
             folder(u"h"_s, 01777);
             return path(u"h/zelvo"_s);
         },
         [] { return QString(); }},
        {"OwnFolderOthersMayEnterIsTightened", [&] { return folder(u"i/zelvo"_s, 0755); },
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
            // A refusal must come before anything is made; a file left behind here would already
            // be in a folder that was turned down.
            EXPECT_FALSE(QFileInfo::exists(file.path()));
            continue;
        }
        ASSERT_TRUE(written.ok()) << written.error().toStdString();
        // The pipe waits there for pppd; what it hands over is another test's.
        struct stat info = {};
        // lstat looks at the path itself, so a link in its place would show as a link and fail the
        // next check.
        ASSERT_EQ(::lstat(QFile::encodeName(file.path()).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(private_).constData(), &info), 0);
        // Also for row i, which began as 0755: the user's own folder is tightened and not refused.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        file.remove();
        EXPECT_FALSE(QFileInfo::exists(file.path()));
    }
}

// Connect says why and starts nothing when the folder could be changed by another user.
TEST_F(VPNControllerTest, AnUnsafePrivateFolderRefusesTheConnection)
{
    // mkpath gives the folder a mode narrowed by the umask, so the chmod that follows is what
    // opens it to others.
    QDir().mkpath(path(u"open"_s));
    ::chmod(QFile::encodeName(path(u"open"_s)).constData(), 0777);
    // The private folder does not exist yet. It is the parent, mode 0777, that has to stop the
    // attempt.
    VPNController::Options unsafe = options();
    unsafe.privateDir = path(u"open/private"_s);
    vpn = std::make_unique<VPNController>(unsafe);
    vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sleepingClient(), u""_s);
    EXPECT_FALSE(vpn->hasProcess());
    EXPECT_EQ(vpn->log(),
              connecting + own + u"ERROR: could not start the connection: "_s + path(u"open"_s) +
                  u" belongs to another user or can be changed by one, so the password file is not "
                  "kept under it\n"_s);
    EXPECT_EQ(vpn->lastExit(), u"Not started"_s);
    // The script in place of sudo writes this file as it runs, so its absence shows that sudo was
    // not started.
    EXPECT_FALSE(QFileInfo::exists(path(u"args"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"open/private/pppd-options"_s)));
}

TEST(VPNControllerStateTest, ChangesAreAnnouncedOnceAndEqualValuesNotAtAll)
{
    QTemporaryDir dir;
    VPNController::Options options;
    options.privateDir = dir.filePath(u"private"_s);
    VPNController vpn(options);
    // The three signals split what a window has to redraw: the questions, the state and the
    // details. Each is counted over the whole test, so the numbers below are running totals.
    QSignalSpy question(&vpn, &VPNController::questionChanged);
    QSignalSpy state(&vpn, &VPNController::stateChanged);
    QSignalSpy details(&vpn, &VPNController::detailsChanged);
    QStringList appended;
    QObject::connect(&vpn.tunnelLog(), &TunnelLog::appended, &vpn,
                     [&appended](QStringView text) { appended << text.toString(); });
    QSignalSpy replaced(&vpn.tunnelLog(), &TunnelLog::replaced);

    // The outside writes: the sheets closing, Clear Log.
    vpn.setNeedsAdminPassword(false);
    vpn.setCertificateReview(std::nullopt);
    // Both values were already as set, so nothing is announced.
    EXPECT_EQ(question.count(), 0);
    vpn.setNeedsAdminPassword(true);
    vpn.setNeedsAdminPassword(true);
    // Two calls with true make one announcement: the second changes nothing.
    EXPECT_EQ(question.count(), 1);
    vpn.setLog(QString());
    // Setting the log counts as a replacement and not as appended text, so whoever shows the log
    // has to listen to both signals.
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_TRUE(appended.isEmpty());

    // The lines of one read: one piece of log, one announcement of the details that changed.
    vpn.feed("remote IP address 10.0.0.1\nUsing interface ppp0\nremote IP address 10.0.0.1\n");
    EXPECT_EQ(
        appended,
        QStringList{u"remote IP address 10.0.0.1\nUsing interface ppp0\nremote IP address 10.0.0.1\n"_s});
    // The read brought a remote address and an interface name, two new details, yet there is one
    // announcement, made after the whole read.
    EXPECT_EQ(details.count(), 1);
    EXPECT_EQ(vpn.remoteIP(), u"10.0.0.1"_s);
    EXPECT_EQ(vpn.interfaceName(), u"ppp0"_s);
    vpn.feed("remote IP address 10.0.0.1\n");
    // The repeated line is still logged, which makes the second piece, but the address is the one
    // already known and the details stay at 1.
    EXPECT_EQ(appended.count(), 2);
    EXPECT_EQ(details.count(), 1);
    vpn.feed("remote IP address 10.0.0.9\n");
    EXPECT_EQ(details.count(), 2);
    // A remote address does not make a connection: through all of these reads the state was not
    // announced once.
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(question.count(), 1);
}

TEST_F(VPNControllerTest, LogIsTrimmedToItsLastCharactersOnlyPastTheLimit)
{
    // A client that does not exist is the shortest way to have the controller append one line of
    // known length, with no process to wait for.
    const QString missing = u"/nonexistent/sstpc"_s;
    const QString line = own + QStringLiteral("ERROR: sstpc not found at %1\n").arg(missing);
    auto &vpnController = controller();

    // Leaves exactly the room the line needs, so the log ends up at logLimit and nothing may be
    // cut.
    vpnController.setLog(QString(VPNController::logLimit - line.size(), u'a'));
    vpnController.connect(u"s"_s, u"u"_s, u"p"_s, missing, u""_s);
    EXPECT_EQ(vpnController.log().size(), VPNController::logLimit);
    EXPECT_TRUE(vpnController.log().endsWith(line));

    // One character more than before: the log passes the limit by one and is cut down to its last
    // logKeep characters, not merely back to the limit.
    const QString before = QString(VPNController::logLimit - line.size() + 1, u'b');
    vpnController.setLog(before);
    vpnController.connect(u"s"_s, u"u"_s, u"p"_s, missing, u""_s);
    EXPECT_EQ(vpnController.log(), (before + line).right(VPNController::logKeep));

    // Characters outside the basic plane count once and are never cut in half.
    const QString emoji = QStringLiteral("\U0001F43D");
    QString wide;
    // Fills the log to one character past the limit once the line is added, counting each emoji as
    // one although it takes two UTF-16 units.
    for (qsizetype i = 0; i < VPNController::logLimit - line.size() + 1; ++i)
        wide += emoji;
    vpnController.setLog(wide);
    vpnController.connect(u"s"_s, u"u"_s, u"p"_s, missing, u""_s);
    EXPECT_TRUE(vpnController.log().startsWith(emoji));
    // size() counts UTF-16 units. Of the logKeep characters kept, line.size() belong to the line
    // at one unit each, and the rest are emoji at two units each.
    EXPECT_EQ(vpnController.log().size(), 2 * (VPNController::logKeep - line.size()) + line.size());
}

TEST_F(VPNControllerTest, MissingClientIsReportedWithoutStarting)
{
    auto &vpnController = controller();
    vpnController.connect(u"s"_s, u"u"_s, u"p"_s, path(u"absent"_s), u""_s);
    // The log holds the error alone, without a "Connecting to" line: the client is looked for
    // before the attempt is announced.
    EXPECT_EQ(vpnController.log(),
              own + QStringLiteral("ERROR: sstpc not found at %1\n").arg(path(u"absent"_s)));
    EXPECT_EQ(vpnController.lastExit(), QStringLiteral("sstpc not found"));
    EXPECT_EQ(vpnController.state(), State::disconnected);
    EXPECT_FALSE(vpnController.hasProcess());

    // A file without execute permission is as good as missing.
    QFile plain(path(u"plain"_s));
    // Opening for writing makes the file without an execute bit, which is all this case needs.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    vpnController.setLog({});
    vpnController.connect(u"s"_s, u"u"_s, u"p"_s, path(u"plain"_s), u""_s);
    EXPECT_TRUE(vpnController.log().startsWith(own + u"ERROR: sstpc not found at "_s));
}

// A server or user name the client would read as an option, or that a NUL would cut, starts
// nothing, wherever it came from: connect says what is wrong in the editor's words.
TEST_F(VPNControllerTest, AServerOrUserNameThatCouldBeAnOptionStartsNothing)
{
    const QString dash = QStringLiteral("The server must not begin with “-”.");
    // The bad part is the server in the first four rows and the username in the last two; the
    // other one is sound, so the message can come from one place only. The strings with QChar(0)
    // are joined from pieces to keep the NUL inside.
    const std::tuple<QString, QString, QString> rows[] = {
        {u"-V"_s, u"alice"_s, dash},
        {u"--ca-cert=/etc/shadow"_s, u"alice"_s, dash},
        {u"host"_s + QChar(0) + u"x"_s, u"alice"_s, u"The server must not contain control characters."_s},
        {u"a b"_s, u"alice"_s,
         u"The server must be a host name, an IPv4 address or an IPv6 address in brackets, optionally "
         "followed by “:port”."_s},
        {u"vpn.example.com"_s, u"-alice"_s, u"The username must not begin with “-”."_s},
        {u"vpn.example.com"_s, u"al"_s + QChar(0) + u"ice"_s,
         u"The username must not contain control characters."_s},
    };
    auto &vpnController = controller();
    for (const auto &[server, username, problem] : rows) {
        vpnController.setLog({});
        // The client exists and could be started, so the refusal is due to the names.
        vpnController.connect(server, username, u"p"_s, sleepingClient(), u""_s);
        EXPECT_EQ(vpnController.lastExit(), problem);
        // The message is used twice, bare as the last exit and behind "ERROR: " in the log, and no
        // "Connecting to" line comes before it.
        EXPECT_EQ(vpnController.log(), own + QStringLiteral("ERROR: ") + problem + u'\n');
        EXPECT_FALSE(vpnController.hasProcess());
        EXPECT_EQ(vpnController.state(), State::disconnected);
    }
}

TEST_F(VPNControllerTest, ArgumentVectorAndInputWithoutAdministratorPassword)
{
    start(client({}), QString(), u"p\"a\\ss wé"_s);
    // The state changes within the call to connect, before any event is handled.
    EXPECT_EQ(vpn->state(), State::connecting);
    EXPECT_TRUE(vpn->hasProcess());
    waitForEnd();
    // Three command lines in one: sudo's options up to "--", the client with its own options up to
    // the server, and behind that the options for pppd. The "--" keeps sudo from reading the
    // client's words as its own. The final pair makes pppd read more options from the private
    // path.
    const QStringList expected = {u"-n"_s,
                                  u"--"_s,
                                  path(u"sstpc"_s),
                                  u"--log-stderr"_s,
                                  u"--log-level"_s,
                                  u"4"_s,
                                  u"--ca-path"_s,
                                  u"/etc/ssl/certs"_s,
                                  u"--user"_s,
                                  u"alice"_s,
                                  u"vpn.example.com"_s,
                                  u"usepeerdns"_s,
                                  u"require-mschap-v2"_s,
                                  u"noauth"_s,
                                  u"noipdefault"_s,
                                  u"defaultroute"_s,
                                  u"refuse-eap"_s,
                                  u"noccp"_s,
                                  u"lcp-echo-interval"_s,
                                  u"10"_s,
                                  u"lcp-echo-failure"_s,
                                  u"4"_s,
                                  u"file"_s,
                                  path(u"private/pppd-options"_s)};
    // An exact match of the list also shows that the password is not among the arguments, which
    // other users of the machine can see.
    EXPECT_EQ(args(), expected);
    // With -n sudo asks for nothing, so no byte may be written to its input.
    EXPECT_EQ(test::readFile(path(u"stdin"_s)), QByteArray());
}

TEST_F(VPNControllerTest, ArgumentVectorAndInputWithAdministratorPassword)
{
    start(client({}), QString::fromUtf8("adm p\xc3\xa4ss"));
    waitForEnd();
    const QStringList words = args();
    // "-n" gives way to "-S", "-p" and the prompt, so the 24 words of the test above become 26,
    // and the server moves from place 10 to 12.
    ASSERT_EQ(words.size(), 26);
    // The prompt is set with -p to a text of the application's own, so it is the same in any
    // language and can be recognised in the output.
    EXPECT_EQ(words.mid(0, 4), QStringList({u"-S"_s, u"-p"_s, u"[zelvo] sudo password:"_s, u"--"_s}));
    EXPECT_EQ(words[4], path(u"sstpc"_s));
    EXPECT_EQ(words[12], u"vpn.example.com"_s);
    EXPECT_EQ(test::readFile(path(u"stdin"_s)), QByteArray("adm p\xc3\xa4ss\n"));
}

TEST_F(VPNControllerTest, LongestAdministratorPasswordSudoReadsArrivesWholeWithItsLineFeed)
{
    const QString euro = QString::fromUtf8("\xe2\x82\xac");
    // The limit is in bytes of UTF-8, not in characters: 341 three-byte characters make 1023, and
    // 255 four-byte ones make 1020, with "abc" for the last three.
    const QString pig = QStringLiteral("\U0001F43D");
    // 1023 bytes each: as ASCII, as three-byte characters, and with four-byte ones.
    for (const QString &admin : {QString(1023, u'a'), euro.repeated(341), pig.repeated(255) + u"abc"_s}) {
        // Removes the input noted by the last round, so a round that writes nothing cannot pass on
        // old content.
        QFile::remove(path(u"stdin"_s));
        start(client({}), admin);
        waitForEnd();
        EXPECT_EQ(test::readFile(path(u"stdin"_s)), admin.toUtf8() + '\n');
        EXPECT_FALSE(vpn->log().contains(u"ERROR"_s));
    }
}

// sudo would read a cut password and take its rest as the next attempt: the attempt ends before
// sudo runs, and says why.
TEST_F(VPNControllerTest, AdministratorPasswordSudoCannotReadWholeStartsNothing)
{
    const QString tooLong =
        u"ERROR: sudo reads at most 1023 bytes of a password, and this one is longer.\n"_s;
    const QString lineBreak =
        u"ERROR: sudo reads a password only up to a line break or a null character, and this one holds one.\n"_s;
    // Just past the limit in each width: 1024 letters, 342 × 3 = 1026 bytes, and 255 × 4 + 4 =
    // 1024 bytes. The last three are short, but hold a character that ends a line or a string, so
    // their length is not what is refused.
    const std::pair<QString, QString> cases[] = {
        {QString(1024, u'a'), tooLong},
        {QString::fromUtf8("\xe2\x82\xac").repeated(342), tooLong},
        {QStringLiteral("\U0001F43D").repeated(255) + u"abcd"_s, tooLong},
        {QString(70'000, u'a'), tooLong},
        {u"first\nsecond"_s, lineBreak},
        {u"first\rsecond"_s, lineBreak},
        {QStringLiteral("first") + QChar(0) + u"second"_s, lineBreak},
    };
    for (const auto &[admin, line] : cases) {
        SCOPED_TRACE(admin.left(20).toStdString());
        QFile::remove(path(u"args"_s));
        auto &vpnController = controller();
        vpnController.setLog({});
        // Drops the changes noted in earlier rounds, so the check below speaks of this attempt
        // alone.
        states.clear();
        start(client({}), admin);
        EXPECT_EQ(vpnController.log(), own + line);
        EXPECT_FALSE(vpnController.hasProcess());
        EXPECT_EQ(vpnController.lastExit(), u"Not started"_s);
        // The state did not even pass through connecting: the password is checked before the
        // attempt begins.
        EXPECT_TRUE(states.empty());
        EXPECT_FALSE(QFileInfo::exists(path(u"args"_s)));
    }
}

TEST_F(VPNControllerTest, PasswordReachesPppdOnlyThroughAPrivatePipe)
{
    // The fake client reads what pppd would read, as pppd does, after looking at how it is protected.
    const QString sstpc = test::writeScript(path(u"sstpc"_s), uR"sh(d="$(dirname "$0")"
for last in "$@"; do :; done
stat -c '%F %a' "$last" > "$d/file-mode"
stat -c %a "$(dirname "$last")" > "$d/dir-mode"
cat "$last" > "$d/options-copy")sh"_s);
    start(sstpc, u"adm"_s, u"p\"a\\ss w"_s);
    waitForEnd();
    // Inside the quotes pppd takes a backslash as an escape, so the quote and the backslash of the
    // password each get one in front. The logfd line sends pppd's messages to descriptor 2, its
    // standard error.
    EXPECT_EQ(test::readFile(path(u"options-copy"_s)), QByteArray("password \"p\\\"a\\\\ss w\"\nlogfd 2\n"));
    // A fifo keeps its content in the kernel and not on the disk, and mode 600 lets no one but the
    // owner and root open it.
    EXPECT_EQ(test::readFile(path(u"file-mode"_s)), "fifo 600\n");
    EXPECT_EQ(test::readFile(path(u"dir-mode"_s)), "700\n");
    // Just the end of the password is sought, as it holds no character that quoting could have
    // changed and so hidden from the search.
    EXPECT_FALSE(args().join(u' ').contains(u"ss w"_s));
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    EXPECT_FALSE(vpn->log().contains(u"ss w"_s));
}

// Whatever is in the private folder, as bytes: a regular file there would hold the password at rest.
QByteArray privateFolderContent(const QString &folder)
{
    QByteArray all;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // The names are taken too, so a password that ended up in a file name would be found as
        // well. QDir::System is what makes the listing include pipes.
        all += entry.fileName().toUtf8() + '\n';
        // Only regular files are read. Opening the pipe here would make this function its reader,
        // and it would take the password meant for pppd.
        if (entry.isFile())
            all += test::readFile(entry.filePath());
    }
    return all;
}

TEST_F(VPNControllerTest, PasswordPathHoldsNothingBeforeOrAfterPppdReadsIt)
{
    // A fake pppd that starts late, reads its options once, as pppd does, and then keeps running;
    // its second look at the path shows what anyone after it would find.
    const QString sstpc = test::writeScript(path(u"sstpc"_s), uR"sh(d="$(dirname "$0")"
for last in "$@"; do :; done
while [ ! -e "$d/go" ]; do sleep 0.02; done
cat "$last" > "$d/pppd-read"
if cat "$last" > "$d/second-read" 2>/dev/null; then echo "read it twice"; fi
echo "pppd: options read"
exec sleep 30)sh"_s);
    start(sstpc, {}, u"Zv-secret-4411"_s);
    ASSERT_TRUE(vpn->hasProcess());

    // Before pppd: a pipe holding nothing, and no file with the password in the folder.
    test::spin(150);
    struct stat info = {};
    // The script is still waiting for the file "go", so nobody has opened the pipe yet, and this
    // is how it looks during the handshake.
    ASSERT_EQ(::lstat(QFile::encodeName(path(u"private/pppd-options"_s)).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_FALSE(privateFolderContent(path(u"private"_s)).contains("Zv-secret-4411"));

    // Lets the script go on to its first read. Until then the order of events is in the test's
    // hands and does not depend on timing.
    ASSERT_TRUE(test::writeFile(path(u"go"_s), {}));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains(u"pppd: options read"_s); }))
        << vpn->log().toStdString();
    // The reader came long after the write was asked for and still got everything: the writer had
    // waited for it.
    EXPECT_EQ(test::readFile(path(u"pppd-read"_s)), QByteArray("password \"Zv-secret-4411\"\nlogfd 2\n"));
    // The script says this if the path could be opened a second time; the path has to be gone as
    // soon as the first read is over.
    EXPECT_FALSE(vpn->log().contains(u"read it twice"_s));
    // While the tunnel runs on, the path is gone and nothing in the folder holds the password.
    EXPECT_TRUE(vpn->hasProcess());
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    EXPECT_TRUE(QDir(path(u"private"_s)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));

    vpn->disconnect();
    waitForEnd();
    EXPECT_FALSE(vpn->log().contains(u"Zv-secret-4411"_s));
}

// The timer events the main thread gets, but those of `except`.
class TimerEvents : public QObject
{
public:
    // A filter on the application object sees the events of every object in the main thread, so a
    // timer inside the controller's or the file's code is counted without knowing its name.
    explicit TimerEvents(const QObject *except) : m_except(except) { qApp->installEventFilter(this); }
    ~TimerEvents() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched != m_except)
            ++count;
        // Counting must not swallow the event: false passes it on, and the timer the test waits
        // for still fires.
        return false;
    }

private:
    const QObject *m_except;
};

// The pipe waits for pppd through the whole handshake, and for a client that never opens it until
// the attempt ends: the main thread is not woken meanwhile, and the end leaves no thread waiting.
TEST_F(PrivateFolderTest, PipeWaitsForItsReaderWithoutWakingTheApplication)
{
    // One object serves both rounds, so the second one also shows that a new pipe can be written
    // after the first was read.
    PrivateOptionsFile file(path(u"private"_s));
    const QByteArray pipe = QFile::encodeName(file.path());
    for (const bool readerComes : {true, false}) {
        SCOPED_TRACE(readerComes ? "read" : "given up");
        // write() has to return although no reader is there; a plain open of the pipe for writing
        // would block the main thread at this point.
        ASSERT_TRUE(file.write(QStringLiteral("Zv-secret")).ok());
        QTimer stop;
        stop.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
        const TimerEvents timers(&stop);
        stop.start(1000);
        // Lets the event loop run for a full second. With the stopping timer left out, any timer
        // event counted in that time comes from something that polls.
        loop.exec();
        EXPECT_EQ(timers.count, 0);
        // One thread sits in the blocking open, which is how the wait costs no wake-ups.
        EXPECT_EQ(test::threadsInOpen(), 1);

        if (readerComes) {
            // O_NONBLOCK makes the open return at once even if there were no writer, so a fault
            // shows as a failed check and not as a test that hangs.
            const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            QByteArray read;
            // The text may come in several reads, and a read may find nothing yet; the loop
            // collects until the last line is complete.
            EXPECT_TRUE(test::waitUntil([&] {
                char buffer[256];
                const ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n > 0)
                    read.append(buffer, n);
                return read.endsWith("logfd 2\n");
            }));
            ::close(reader);
            EXPECT_EQ(read, QByteArray("password \"Zv-secret\"\nlogfd 2\n"));
        } else {
            // Giving up has to free the thread that still waits in open, which deleting the path
            // alone would not do.
            file.remove();
        }
        // In the first round remove() was not called: the path goes by itself once it has been
        // read.
        EXPECT_FALSE(QFileInfo::exists(file.path()));
        EXPECT_EQ(test::threadsInOpen(), 0);
    }
}

TEST_F(VPNControllerTest, PasswordPipeGoesWithATunnelWhosePppdNeverCame)
{
    // The two ends take different ways through the controller, a stop that was asked for and a
    // client that exits with code 255, and both have to take the pipe along.
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "ended by itself");
        start(stopped ? sleepingClient() : client({"**Error: Could not perform HTTP handshake\n"}, 255));
        ASSERT_TRUE(vpn->hasProcess());
        if (stopped)
            vpn->disconnect();
        waitForEnd();
        EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    }
}

TEST_F(VPNControllerTest, ReaderLeavingEarlyNeitherEndsTheApplicationNorLeavesThePipe)
{
    // The reader goes after a part: the rest, and a write to a pipe nobody reads any more (which
    // raises SIGPIPE), must not reach the application.
    const QString sstpc = test::writeScript(path(u"sstpc"_s), uR"sh(d="$(dirname "$0")"
for last in "$@"; do :; done
head -c 10 "$last" > "$d/pppd-read"
echo "pppd: gone"
exec sleep 30)sh"_s);
    // The options file is then far longer than the ten bytes the script takes, so text is left
    // over when the reader goes.
    start(sstpc, {}, QString(255, u'x'));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains(u"pppd: gone"_s); }))
        << vpn->log().toStdString();
    // Gives the writer time to meet the closed pipe. The test shares its process with the writer,
    // so an unhandled SIGPIPE would end the test run here.
    test::spin(100);
    // Ten bytes: the word, the blank and the opening quote.
    EXPECT_EQ(test::readFile(path(u"pppd-read"_s)), QByteArray("password \""));
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    EXPECT_TRUE(vpn->hasProcess());
    vpn->disconnect();
    waitForEnd();
}

// Whether a process below this one watches the file: the watcher names it on its command line.
bool watched(const QString &file)
{
    // Looks only below the test's own process, so a watcher that belongs to another program on the
    // machine is not taken for this one.
    for (const pid_t pid : test::runningDescendants()) {
        // The kernel separates the arguments with NUL bytes. A process that has just ended gives
        // an empty text, which splits into a single word, and the size check below skips it.
        const QList<QByteArray> words =
            test::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        if (words.size() >= 2 && words[0].endsWith("/zelvo-watcher") && words[1] == QFile::encodeName(file))
            return true;
    }
    return false;
}

// Calls back when a child of the object's children is made: as the tunnel's QProcess starts sudo,
// it makes the notifiers of its channels. (The QProcess itself, as it is made, is only a QObject
// yet, which no cast can tell from the others.)
class GrandchildMade : public QObject
{
public:
    GrandchildMade(QObject &parent, std::function<void()> made) : m_parent(&parent), m_made(std::move(made))
    {
        // Begins with the parent alone. Each child is given the filter as it is added, so children
        // that existed before are not watched.
        parent.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ChildAdded)
            return false;
        // An event at the parent brings a new child to watch. An event at anything else comes from
        // one of those children, and that is the moment waited for.
        if (watched == m_parent)
            static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
        else
            m_made();
        return false;
    }

private:
    QObject *m_parent;
    std::function<void()> m_made;
};

// The application may be killed at any moment of a start (SIGKILL, a display plugin's _exit):
// from the moment the password pipe is there, its watcher is too, to remove it. Seen as sudo
// starts, after the pipe is made and before the application has sudo's process id.
TEST_F(VPNControllerTest, ThePasswordPipeIsNeverThereWithoutItsWatcher)
{
    const QString pipe = path(u"private/pppd-options"_s);
    int looked = 0;
    // Calling controller() makes the controller before the attempt, so the filter is in place when
    // start() makes the process.
    const GrandchildMade starting(controller(), [&] {
        // The first grandchild marks the moment of interest. Later ones come when the process may
        // already be running, and a check there would prove less.
        if (looked++ > 0)
            return;
        EXPECT_TRUE(QFileInfo(pipe).exists());
        EXPECT_TRUE(watched(pipe)) << "the pipe is there without a watcher";
    });
    start(sleepingClient());
    // Ends on either outcome, the moment seen or the process gone, so an attempt that breaks off
    // early does not use up the whole waiting time.
    ASSERT_TRUE(test::waitUntil([&] { return looked > 0 || !vpn->hasProcess(); }));
    // Without this the test would pass when the callback, and the checks in it, had not run at
    // all.
    EXPECT_GT(looked, 0);
    EXPECT_TRUE(watched(pipe));
    vpn->disconnect();
    waitForEnd();
    // The watcher ends with the attempt; otherwise each connection would leave one process behind.
    EXPECT_FALSE(watched(pipe));
}

// What an earlier run left, a pipe (killed before pppd came) or a file, goes when the next starts.
TEST_F(VPNControllerTest, LeftoverPasswordFileIsRemovedAtStart)
{
    QDir().mkpath(path(u"private"_s));
    // Two kinds of leftover: a pipe, and a regular file with a password in it. Both stand at the
    // path a new attempt will use.
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        if (pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"private/pppd-options"_s)).constData(), 0600), 0);
        } else {
            QFile leftover(path(u"private/pppd-options"_s));
            ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
            leftover.write("password \"old\"\n");
            leftover.close();
        }
        vpn.reset();
        // Making the controller is enough; the old file is gone without a connect.
        controller();
        EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    }
}

TEST_F(VPNControllerTest, MissingSudoIsSaidBeforeAnythingStarts)
{
    VPNController::Options settings = options();
    settings.sudoPath = path(u"no-such-sudo"_s);
    VPNController vpnController(settings);
    // The client exists, so sudo is the one thing that can stop this attempt.
    vpnController.connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u""_s);
    // No "Connecting to" line here either: sudo is looked for first.
    EXPECT_EQ(vpnController.log(), own + u"ERROR: sudo is not installed.\n"_s);
    EXPECT_EQ(vpnController.lastExit(), u"Not started"_s);
    // Has to be an ASSERT, as the lines below read the value and an empty optional must not be
    // dereferenced.
    ASSERT_TRUE(vpnController.outcome());
    EXPECT_EQ(vpnController.outcome()->cause, OutcomeCause::sudoMissing);
    EXPECT_EQ(AttemptTexts::hint(*vpnController.outcome()),
              u"Install the package “sudo”, then connect again."_s);
    EXPECT_EQ(vpnController.state(), State::disconnected);
    EXPECT_FALSE(vpnController.hasProcess());
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
}

TEST_F(VPNControllerTest, FailedLaunchSaysWhyAndLeavesNoProcess)
{
    // There, but nothing the system can run.
    VPNController::Options settings = options();
    // writeScript is used for the execute permission it gives; the content is then replaced in
    // place, which keeps that permission. The file passes the check for sudo, but the system
    // cannot run it, since the interpreter in its first line does not exist.
    settings.sudoPath = test::writeScript(path(u"broken-sudo"_s), {});
    QFile broken(settings.sudoPath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("#!/no/such/interpreter\n");
    broken.close();
    VPNController vpnController(settings);
    vpnController.connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u""_s);
    // A failed start is reported to the controller through an event, so the process may still be
    // listed right after connect.
    ASSERT_TRUE(test::waitUntil([&] { return !vpnController.hasProcess(); }));
    // Unlike a sudo that is not there, this one is found out only by running it, so the
    // "Connecting to" line has already been written.
    ASSERT_TRUE(vpnController.log().startsWith(connecting));
    const QStringList lines = vpnController.log().sliced(connecting.size()).split(u'\n');
    // One line and the empty rest after its line feed: the failure is said once and no end marker
    // follows. The text after the colon is the system's, so only the beginning is compared.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(own + u"ERROR: could not start the connection: "_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(vpnController.lastExit(), u"Not started"_s);
    ASSERT_TRUE(vpnController.outcome());
    EXPECT_EQ(vpnController.outcome()->cause, OutcomeCause::clientFailed);
    EXPECT_EQ(vpnController.state(), State::disconnected);
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
}

TEST_F(VPNControllerTest, PasswordFileIsNeverWrittenThroughALinkedFolder)
{
    // A folder link could send the password file somewhere others can read: nothing starts.
    QDir().mkpath(path(u"elsewhere"_s));
    // The link points to a folder of this user, so it is refused for being a link and not for who
    // owns what is behind it.
    ASSERT_TRUE(QFile::link(path(u"elsewhere"_s), path(u"private"_s)));
    start(client({}));
    EXPECT_FALSE(vpn->hasProcess());
    EXPECT_TRUE(
        vpn->log().contains(QStringLiteral("ERROR: could not start the connection: %1 is not a private "
                                           "folder of this user\n")
                                .arg(path(u"private"_s))))
        << vpn->log().toStdString();
    EXPECT_TRUE(QDir(path(u"elsewhere"_s)).isEmpty());
}

TEST_F(VPNControllerTest, SecondConnectWhileRunningChangesNothing)
{
    start(sleepingClient());
    const QString log = vpn->log();
    states.clear();
    // The second client has a name of its own, as writing it under the first one's name would
    // change the script that is running.
    start(client({"never\n"}, 0, u"other"_s));
    EXPECT_EQ(vpn->log(), log);
    // Together with the unchanged log this shows that the second call returned before it touched
    // anything.
    EXPECT_TRUE(states.empty());
    vpn->disconnect();
    waitForEnd();
}

TEST_F(VPNControllerTest, LaunchClearsTheValuesOfTheLastConnection)
{
    // Leaves an exit code and a local address behind, so there is something for the next launch to
    // clear.
    start(client({"local IP address 10.0.0.2\n"}, 3));
    waitForEnd();
    EXPECT_EQ(vpn->lastExit(), u"Exited with code 3"_s);
    start(sleepingClient({}, u"second"_s));
    EXPECT_EQ(vpn->state(), State::connecting);
    // Checked right after the start, before any output can arrive: the old values go at launch and
    // are not merely overwritten later.
    EXPECT_FALSE(vpn->lastExit() || vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
    vpn->disconnect();
    waitForEnd();
}

TEST_F(VPNControllerTest, StopLeavesTheDisconnectedMarkerAndNoExitText)
{
    start(sleepingClient(u"echo 'local IP address 10.0.0.2'"_s));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->state() == State::connected; }));
    vpn->disconnect();
    // The new state is there as soon as the call returns, while the process is still running.
    EXPECT_EQ(vpn->state(), State::disconnecting);
    waitForEnd();
    EXPECT_TRUE(vpn->log().endsWith(u"local IP address 10.0.0.2\n"_s OWN_TIME "[Disconnected]\n\n"));
    // A stop the user asked for is no failure, so there is no exit text, whatever the client's
    // exit code was.
    EXPECT_FALSE(vpn->lastExit());
    EXPECT_EQ(vpn->state(), State::disconnected);
    EXPECT_FALSE(vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
}

TEST_F(VPNControllerTest, StopWhilePasswordIsNeededKeepsTheRequiredText)
{
    start(sleepingClient(u"echo 'sudo: a password is required'"_s));
    // Stopping earlier would miss the point: the question has to be open before the user gives up.
    ASSERT_TRUE(test::waitUntil([this] { return vpn->needsAdminPassword(); }));
    vpn->disconnect();
    waitForEnd();
    EXPECT_TRUE(vpn->log().endsWith(
        QString::fromUtf8(OWN_TIME "Administrator password needed.\n" OWN_TIME "[Disconnected]\n\n")));
    // Differs from the plain stop above: the reason is already known, and the stop keeps it
    // instead of clearing it.
    EXPECT_EQ(vpn->lastExit(), u"Administrator password required"_s);
}

TEST_F(VPNControllerTest, DisconnectWithoutProcessDoesNothing)
{
    auto &vpnController = controller();
    vpnController.disconnect();
    EXPECT_EQ(vpnController.state(), State::disconnected);
    EXPECT_TRUE(vpnController.log().isEmpty());
    EXPECT_TRUE(states.empty());
}

TEST_F(VPNControllerTest, ProcessIgnoringTerminationIsInterruptedOnceAfterTheGracePeriod)
{
    // Sets a grace period of 300 ms; the controller has to be made with it before start(), which
    // uses the one it finds.
    controller(300ms);
    // Deaf to SIGTERM, but leaves on SIGINT. It says "ready" after both traps are set, and the
    // test waits for that, since a signal sent earlier would meet the shell's default behaviour.
    start(sleepingClient(u"trap '' TERM\ntrap 'exit 7' INT\necho ready\nwhile :; do sleep 0.05; done\n"_s));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains(u"ready"_s); }));
    vpn->disconnect();
    // Half of the grace period: nothing more may have been said or done yet.
    test::spin(150);
    EXPECT_FALSE(vpn->log().contains(u"Still running"_s));
    waitForEnd();
    EXPECT_EQ(vpn->log().count(QStringLiteral("Still running, stopping it…\n")), 1);
    // The client leaves with code 7, but the marker says Disconnected: the end counts as the stop
    // that was asked for, even when it took an interrupt.
    EXPECT_TRUE(vpn->log().endsWith(
        QString::fromUtf8(OWN_TIME "Still running, stopping it…\n" OWN_TIME "[Disconnected]\n\n")));
}

TEST_F(VPNControllerTest, GracePeriodCheckLeavesANewProcessAlone)
{
    // The first tunnel ends well within the 400 ms, so the check set up by its stop is still to
    // come when the second one starts.
    controller(400ms);
    start(sleepingClient());
    vpn->disconnect();
    waitForEnd();
    // The new tunnel ignores termination, so only an interrupt could end it.
    start(sleepingClient(u"trap '' TERM"_s, u"stubborn"_s));
    // 700 ms is past the moment the first stop's check falls due. If it acted on whatever runs by
    // then, the second tunnel would be interrupted.
    test::spin(700);
    EXPECT_TRUE(vpn->hasProcess());
    EXPECT_EQ(vpn->state(), State::connecting);
    EXPECT_FALSE(vpn->log().contains(u"Still running"_s));
}

// sudo speaks the session's language, as this stand-in does with the Debian catalogue's own lines,
// unless the C locale rules (LANGUAGE outranks even LC_ALL, except under C).
TEST_F(VPNControllerTest, SudoAnswersInEnglishInAGermanSession)
{
    // Written to the path of the sudo that start() runs. It answers in German unless LC_ALL is C
    // and LANGUAGE is unset or empty, so the English lines come only if the controller sets both.
    test::writeScript(path(u"sudo"_s), uR"sh(if [ "$LC_ALL" != C ] || [ -n "$LANGUAGE" ]; then
  echo "sudo: Zum Lesen des Passworts ist ein Terminal erforderlich; verwenden Sie entweder die Option -S, um aus der Standardeingabe zu lesen oder richten Sie das Askpass-Hilfsprogramm ein"
  echo "sudo: Ein Passwort ist notwendig"
  exit 1
fi
echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper"
echo "sudo: a password is required"
exit 1)sh"_s);
    // The order has to match the list of names in the guard below, which walks both with one
    // index. A null value marks a variable that was not set.
    const QByteArray saved[] = {qgetenv("LANG"), qgetenv("LANGUAGE"), qgetenv("LC_ALL")};
    const auto restore = qScopeGuard([&saved] {
        int i = 0;
        for (const char *name : {"LANG", "LANGUAGE", "LC_ALL"}) {
            if (saved[i].isNull())
                qunsetenv(name);
            else
                qputenv(name, saved[i]);
            ++i;
        }
    });
    // Set before the start, as the child's environment is made from the application's at that
    // time.
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LANGUAGE", "de");
    qputenv("LC_ALL", "de_DE.UTF-8");

    start(client({}));
    waitForEnd();
    // The German lines would not be recognised, and the attempt would end with a plain exit code
    // instead of the question.
    EXPECT_TRUE(vpn->needsAdminPassword()) << vpn->log().toStdString();
    EXPECT_EQ(vpn->lastExit(), u"Administrator password required");
}

TEST_F(VPNControllerTest, DisconnectAfterTheEndBeforeItIsHandledDoesNothing)
{
    start(test::writeScript(path(u"sstpc"_s), u"exit 1"_s));
    // Read before the wait, because the controller forgets the process when it handles the end.
    // The test needs the number to ask the system directly.
    const qint64 pid = vpn->processId();
    ASSERT_NE(pid, 0);
    // The end has happened, but no event has told the controller yet.
    for (QDeadlineTimer deadline(20000); !ExitStop::hasEnded(pid);)
        ASSERT_FALSE(deadline.hasExpired());
    // The waiting loop above runs no events, so the controller still believes the process is
    // alive. What is noted from here on comes from disconnect().
    states.clear();
    const QString log = vpn->log();
    vpn->disconnect();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(vpn->log(), log);
    // Now the events run and the end is handled as an ordinary one: the marker carries the code
    // and does not say Disconnected.
    waitForEnd();
    EXPECT_TRUE(vpn->log().endsWith(QString::fromUtf8(OWN_TIME "[Connection ended, code 1]\n\n")))
        << vpn->log().toStdString();
    EXPECT_EQ(vpn->lastExit(), u"Exited with code 1"_s);
}

// A sudo that passes the signals on to what it runs, as the real one does, and notes its own end
// next to itself; SIGKILL would leave no note, and the client would get nothing. The signals wait
// until the relay is in place: the client may be up, and the test signalling, before Popen returns.
constexpr char relayingSudo[] = R"py(import os, signal, subprocess, sys
args = sys.argv[1:]
if args[:1] == ["-S"]:
    args = args[3:]
elif args[:1] == ["-n"]:
    args = args[1:]
if args[:1] == ["--"]:
    args = args[1:]
relayed = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
signal.pthread_sigmask(signal.SIG_BLOCK, relayed)
child = subprocess.Popen(args, preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, relayed))
for number in relayed:
    signal.signal(number, lambda n, frame: child.send_signal(n))
signal.pthread_sigmask(signal.SIG_UNBLOCK, relayed)
status = child.wait()
with open(os.path.join(os.path.dirname(sys.argv[0]), "sudo-ended"), "w") as note:
    note.write(str(status))
sys.exit(status)
)py";

void writeRelayingSudo(const QTemporaryDir &dir)
{
    // exec replaces the shell by Python under the same process id, so signals sent to sudo reach
    // the relay and not a shell in between. "$0.py" names the file beside the script, which also
    // puts the note "sudo-ended" in that folder.
    test::writeScript(dir.filePath(u"sudo"_s), QStringLiteral("exec /usr/bin/python3 \"$0.py\" \"$@\""));
    ASSERT_TRUE(test::writeFile(dir.filePath(u"sudo.py"_s), relayingSudo));
}

struct SlowStop
{
    const char *name;
    // GOT stands for the path of the file where the client notes a signal; the test puts the path
    // in before it writes the script.
    const char *traps; // how the client answers the signals
    // Holds the signal that made the client leave. The second client ignores SIGTERM without a
    // note, so only INT is expected from it.
    const char *got;   // what it noted receiving
    friend void PrintTo(const SlowStop &stop, std::ostream *os) { *os << stop.name; }
};

class VPNControllerGoneTest : public VPNControllerTest, public ::testing::WithParamInterface<SlowStop>
{
};

TEST_P(VPNControllerGoneTest, ControllerGoneWhileTheClientStopsSlowlyLeavesSudoToFinishTheStop)
{
    // Ends whatever a fault leaves running.
    test::ProcessTreeGuard guard;
    writeRelayingSudo(dir);
    VPNController::Options settings = options();
    // A tenth of the second the client takes to stop, so the controller is gone while the client
    // is still busy and sudo is left to see it through.
    settings.endWait = 100ms;
    vpn = std::make_unique<VPNController>(settings);
    const QString got = path(u"got"_s);
    start(sleepingClient(QStringLiteral("%1\necho ready\nwhile :; do sleep 0.05; done\n")
                             .arg(QString::fromLatin1(GetParam().traps).replace(u"GOT"_s, got))));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains(u"ready"_s); }))
        << vpn->log().toStdString();
    // This client does not read its options, so the pipe is still there and its removal below is
    // the controller's doing.
    ASSERT_TRUE(QFileInfo::exists(path(u"private/pppd-options"_s)));

    // Destroys the controller with the tunnel running; this, and not disconnect(), is what the
    // test is about.
    vpn.reset();
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    // sudo outlived the controller, passed the signal on, and saw its client end.
    ASSERT_TRUE(test::waitUntil([this] { return QFileInfo::exists(path(u"sudo-ended"_s)); }));
    // One line means the signal arrived once. An empty file would mean that the client was killed
    // outright.
    EXPECT_EQ(test::readFile(got), GetParam().got);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, VPNControllerGoneTest,
    ::testing::Values(
        SlowStop{"SlowOnTermination", "trap 'echo TERM >> GOT; sleep 1; exit 0' TERM", "TERM\n"},
        SlowStop{"DeafToTermination", "trap '' TERM\ntrap 'echo INT >> GOT; sleep 1; exit 0' INT", "INT\n"}),
    [](const ::testing::TestParamInfo<SlowStop> &testCase) { return std::string(testCase.param.name); });

TEST_F(VPNControllerTest, RealSudoPassesTheStopOnWhenTheControllerGoes)
{
    // Root may use sudo without a password; anyone else would be asked for one, and the client
    // would not start.
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable())
        GTEST_SKIP() << "needs root: the real sudo must run the client without asking for a password";
    test::ProcessTreeGuard guard;
    VPNController::Options settings = options();
    settings.sudoPath = QStringLiteral("/usr/bin/sudo");
    settings.endWait = 100ms;
    vpn = std::make_unique<VPNController>(settings);
    // Slow to stop, and deaf to the interrupt that follows: only sudo's relay reaches it.
    start(sleepingClient(
        QStringLiteral("trap 'echo TERM >> \"%1\"; sleep 1; echo done >> \"%1\"; exit 0' TERM\n"
                       "trap '' INT\necho ready\nwhile :; do sleep 0.05; done\n")
            .arg(path(u"got"_s))));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->log().contains(u"ready"_s); }))
        << vpn->log().toStdString();
    vpn.reset();
    // "done" is written a second after the signal, so both lines together show that SIGTERM came
    // through sudo and that the client had the time to finish.
    EXPECT_TRUE(test::waitUntil([this] { return test::readFile(path(u"got"_s)) == "TERM\ndone\n"; }))
        << test::readFile(path(u"got"_s)).toStdString();
}

// How the application running the tunnel ends without destroying its objects.
enum class Ending
{
    x11ConnectionBroke,     // Qt's xcb plugin calls exit()
    waylandConnectionBroke, // the Wayland plugin calls _exit()
    killed                  // SIGKILL
};

class VPNControllerEndingTest : public VPNControllerTest, public ::testing::WithParamInterface<Ending>
{
protected:
    // Runs after a failed or skipped test too. Both calls do nothing to a server that was not
    // started for this ending.
    void TearDown() override
    {
        for (QProcess *server : {&xvfb, &weston}) {
            server->kill();
            server->waitForFinished();
        }
    }

    // Starts the display the probe runs on, and says how the probe finds it.
    bool startDisplay(QProcessEnvironment &environment)
    {
        switch (GetParam()) {
        case Ending::x11ConnectionBroke: {
            // It prints its display's number once it takes connections.
            xvfb.start(QStringLiteral("/usr/bin/Xvfb"), {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s});
            // The line carries the number Xvfb picked, which avoids a clash with displays already
            // in use. A number of 99 becomes the display name ":99".
            if (!xvfb.waitForStarted() || !test::waitUntil([&] { return xvfb.canReadLine(); }))
                return false;
            environment.insert(u"DISPLAY"_s, u':' + QString::fromLatin1(xvfb.readLine()).trimmed());
            environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
            return true;
        }
        case Ending::waylandConnectionBroke: {
            // The Wayland socket is made in the folder $XDG_RUNTIME_DIR names, so the server and
            // the probe have to be given the same one. It is made with access for its owner alone,
            // as such a folder is meant to be.
            const QString runtime = path(u"wayland"_s);
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
            serverEnvironment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
            weston.setProcessEnvironment(serverEnvironment);
            weston.start(QStringLiteral("/usr/bin/weston"),
                         {u"--backend=headless-backend.so"_s, u"--socket=zelvo-test"_s, u"--no-config"_s});
            // weston makes this lock file beside its socket, so its appearance tells that the
            // server has got that far.
            if (!test::waitUntil([&] { return QFileInfo::exists(runtime + u"/zelvo-test.lock"_s); }))
                return false;
            environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
            environment.insert(u"WAYLAND_DISPLAY"_s, u"zelvo-test"_s);
            environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
            return true;
        }
        case Ending::killed:
            // The offscreen plugin needs no display server, so SIGKILL is the only thing that can
            // end this probe.
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            return true;
        }
        return false;
    }

    // For the two display cases the server is killed and the probe is left to notice; in the third
    // case the signal goes to the probe itself.
    void end(QProcess &probe)
    {
        switch (GetParam()) {
        case Ending::x11ConnectionBroke:
            xvfb.kill();
            break;
        case Ending::waylandConnectionBroke:
            weston.kill();
            break;
        case Ending::killed:
            probe.kill();
            break;
        }
    }

    QProcess xvfb;
    QProcess weston;
};

TEST_P(VPNControllerEndingTest, TheTunnelIsStoppedAndThePrivateFileRemoved)
{
    // /bin/true fills the place of the server for the ending that needs none, so one check decides
    // for all three whether to skip.
    const char *server = GetParam() == Ending::x11ConnectionBroke       ? "/usr/bin/Xvfb"
                         : GetParam() == Ending::waylandConnectionBroke ? "/usr/bin/weston"
                                                                        : "/bin/true";
    if (!QFileInfo(QLatin1String(server)).isExecutable())
        GTEST_SKIP() << "needs " << server;
    test::ProcessTreeGuard guard;
    writeRelayingSudo(dir);
    // The client notes a SIGTERM and leaves at once. Whatever sends it, the probe's controller can
    // no longer do so by its destructor.
    const QString sstpc = sleepingClient(
        QStringLiteral("trap 'echo TERM >> \"%1\"; exit 0' TERM\necho ready\nwhile :; do sleep 0.05; done\n")
            .arg(path(u"got"_s)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ASSERT_TRUE(startDisplay(environment));

    // A controller with a tunnel up, in a QGuiApplication on that display.
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // Puts the probe's own words and its error output into one stream, so the wait below and the
    // checks on the message read a single text.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(ZELVO_DISPLAY_LOSS_PROBE), {dir.path(), sstpc});
    QByteArray output;
    // Also ends when the probe is no longer running. Then the next check fails at once and shows
    // what the probe said, instead of waiting for a line that cannot come.
    ASSERT_TRUE(test::waitUntil([&] {
        output += probe.readAll();
        return output.contains("up\n") || probe.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(output.contains("up\n")) << output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(path(u"private/pppd-options"_s)));

    end(probe);
    // The probe has to be gone before the checks: they are about what is cleaned up after its end,
    // not by it.
    ASSERT_TRUE(probe.waitForFinished(20000));
    output += probe.readAll();
    // Shows that the probe ended the way the row means and not by some other fault. A killed one
    // cannot say anything, so it has no check.
    if (GetParam() == Ending::x11ConnectionBroke) {
        EXPECT_TRUE(output.contains("The X11 connection broke")) << output.toStdString();
    } else if (GetParam() == Ending::waylandConnectionBroke) {
        EXPECT_TRUE(output.contains("The Wayland connection broke")) << output.toStdString();
    }
    // The note is written by the relaying sudo after its client has ended, so it also means that
    // what the client wrote is complete.
    EXPECT_TRUE(test::waitUntil([this] { return QFileInfo::exists(path(u"sudo-ended"_s)); }));
    // A single line: the client was asked to stop once, and gently.
    EXPECT_EQ(test::readFile(path(u"got"_s)), "TERM\n");
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
}

INSTANTIATE_TEST_SUITE_P(Endings, VPNControllerEndingTest,
                         ::testing::Values(Ending::x11ConnectionBroke, Ending::waylandConnectionBroke,
                                           Ending::killed),
                         [](const ::testing::TestParamInfo<Ending> &testCase) {
                             // GoogleTest allows only letters and digits in these names, and
                             // without this function the rows would be numbered.
                             switch (testCase.param) {
                             case Ending::x11ConnectionBroke:
                                 return std::string("X11ConnectionBroke");
                             case Ending::waylandConnectionBroke:
                                 return std::string("WaylandConnectionBroke");
                             case Ending::killed:
                                 return std::string("Killed");
                             }
                             return std::string();
                         });

TEST_F(VPNControllerTest, StartedFromATerminalSudoGetsNoTerminalToAskOn)
{
    // sudo asks on the controlling terminal when there is one, and the window's sheet would never
    // come; this stand-in tells whether it could have.
    const QString sudo = test::writeScript(path(u"tty-sudo"_s), uR"sh(if (: </dev/tty) 2>/dev/null; then
  echo "had a terminal"
  exit 1
fi
echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper"
echo "sudo: a password is required"
exit 1)sh"_s);
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    // script(1) runs the probe on a pseudo-terminal of its own, as a shell in a terminal window would.
    terminal.start(
        u"script"_s,
        {u"-qec"_s,
         QStringLiteral("'%1' '%2' '%3'").arg(QString::fromUtf8(ZELVO_TERMINAL_PROBE), sudo, client({})),
         u"/dev/null"_s});
    // The probe runs a whole attempt in a process of its own, because a controlling terminal
    // belongs to a session and the test itself may have none.
    ASSERT_TRUE(terminal.waitForFinished(30000));
    const QString output = QString::fromUtf8(terminal.readAll());
    // The question was opened, which is what the window needs to show its sheet.
    EXPECT_TRUE(output.contains(u"needs password: yes"_s)) << output.toStdString();
    // The script says this if it can open /dev/tty. The terminal is there for the probe, so it is
    // the controller that has to start sudo without it.
    EXPECT_FALSE(output.contains(u"had a terminal"_s)) << output.toStdString();
}

} // namespace
