#include "tunnel/VPNController.h"

#include "TestSupport.h"
#include "platform/SystemPaths.h"
#include "tunnel/PrivateOptionsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using State = VPNController::State;

// The output path without a process of its own: the bytes as if the tunnel had printed them.
class VPNControllerProbe
{
public:
    static void feed(VPNController &vpn, QByteArrayView bytes) { vpn.feed(bytes); }
};
using namespace std::chrono_literals;

namespace {

class VPNControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::writeScript(path("sudo"), QString::fromLatin1(test::fakeSudo));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    VPNController &controller(std::chrono::milliseconds grace = 8000ms)
    {
        if (!vpn) {
            VPNController::Options options;
            options.sudoPath = path("sudo");
            options.stopGracePeriod = grace;
            options.privateDir = path("private");
            vpn = std::make_unique<VPNController>(options);
            QObject::connect(vpn.get(), &VPNController::stateChanged, vpn.get(),
                             [this] { states.push_back(vpn->state()); });
            QObject::connect(vpn.get(), &VPNController::localIPChanged, vpn.get(), [this] {
                if (vpn->localIP())
                    seenLocalIP = *vpn->localIP();
            });
            QObject::connect(vpn.get(), &VPNController::remoteIPChanged, vpn.get(), [this] {
                if (vpn->remoteIP())
                    seenRemoteIP = *vpn->remoteIP();
            });
            QObject::connect(vpn.get(), &VPNController::connectedSinceChanged, vpn.get(), [this] {
                if (vpn->connectedSince())
                    sawConnectedSince = true;
            });
        }
        return *vpn;
    }

    // A fake tunnel client that writes each chunk as a separate write, then exits with the code.
    QString client(const QList<QByteArray> &chunks, int exitCode = 0, const QString &name = "sstpc")
    {
        QString body;
        for (int i = 0; i < chunks.size(); ++i) {
            const QString chunk = path(QStringLiteral("%1.out%2").arg(name).arg(i));
            QFile file(chunk);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(chunks[i]);
            body += QStringLiteral("cat '%1'; sleep 0.1\n").arg(chunk);
        }
        body += QStringLiteral("exit %1").arg(exitCode);
        return test::writeScript(path(name), body);
    }

    QString sleepingClient(const QString &prelude = {}, const QString &name = "sstpc")
    {
        return test::writeScript(path(name), prelude + "\nexec sleep 30");
    }

    void start(const QString &sstpc, const QString &admin = {}, const QString &password = "secret")
    {
        controller().connect("vpn.example.com", "alice", password, sstpc, admin);
    }

    void waitForEnd()
    {
        ASSERT_TRUE(test::waitUntil([this] { return !vpn->hasProcess(); })) << vpn->log().toStdString();
    }

    QStringList args() const
    {
        QString text = QString::fromUtf8(test::readFile(path("args")));
        text.chop(1);
        return text.split(u'\n');
    }

    QTemporaryDir dir;
    std::vector<State> states;
    QString seenLocalIP, seenRemoteIP;
    bool sawConnectedSince = false;
    std::unique_ptr<VPNController> vpn;
};

const QString connecting = QStringLiteral("Connecting to vpn.example.com…\n");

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

// The private file holds a clear password: it goes to memory-backed storage whenever the session
// has some, and only otherwise under the caches folder.
TEST(PrivateOptionsFileTest, DefaultFolderPrefersTheSessionsMemoryBackedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", savedCache);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    const SystemPaths paths(dir.path());
    const QString session = dir.filePath(QStringLiteral("run/user/%1").arg(::geteuid()));
    const QString caches = dir.filePath("cache/Zelvo/private");

    qputenv("XDG_RUNTIME_DIR", "/run/elsewhere");
    EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), "/run/elsewhere/zelvo");

    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), caches);
    ASSERT_TRUE(QDir().mkpath(session));
    ASSERT_TRUE(QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), session + "/zelvo");
    // A session folder others may enter is not used.
    ASSERT_TRUE(QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
    EXPECT_EQ(PrivateOptionsFile::defaultFolder(paths), caches);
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
    const QString line = QStringLiteral("ERROR: sstpc not found at %1\n").arg(missing);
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
    EXPECT_EQ(vpn.log(), QStringLiteral("ERROR: sstpc not found at %1\n").arg(path("absent")));
    EXPECT_EQ(vpn.lastExit(), QStringLiteral("sstpc not found"));
    EXPECT_EQ(vpn.state(), State::disconnected);
    EXPECT_FALSE(vpn.hasProcess());

    // A file without execute permission is as good as missing.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    vpn.setLog({});
    vpn.connect("s", "u", "p", path("plain"), "");
    EXPECT_TRUE(vpn.log().startsWith("ERROR: sstpc not found at "));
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
                                  "--cert-warn",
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
    ASSERT_EQ(words.size(), 20);
    EXPECT_EQ(words.mid(0, 3), QStringList({"-S", "-p", ""}));
    EXPECT_EQ(words[3], path("sstpc"));
    EXPECT_EQ(words[10], "vpn.example.com");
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
    EXPECT_EQ(test::readFile(path("options-copy")), QByteArray("password \"p\\\"a\\\\ss w\"\n"));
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

TEST_F(VPNControllerTest, FailedLaunchLeavesTwoLinesAndNoProcess)
{
    VPNController::Options options;
    options.sudoPath = path("no-such-sudo");
    options.privateDir = path("private");
    VPNController vpn(options);
    vpn.connect("vpn.example.com", "alice", "secret", client({}), "");
    const QStringList lines = vpn.log().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0] + u'\n', connecting);
    EXPECT_TRUE(lines[1].startsWith("ERROR: could not start the connection: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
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

struct OutputCase;
void PrintTo(const OutputCase &c, std::ostream *os);

struct OutputCase
{
    const char *name;
    QList<QByteArray> chunks;
    const char *admin;
    int exitCode;
    const char *logged; // between the "Connecting to" line and the end marker
    const char *marker;
    const char *lastExit;
    const char *localIP;
    const char *remoteIP;
    int timesConnected;
    bool needsAdmin;
};

void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutputTest : public VPNControllerTest, public ::testing::WithParamInterface<OutputCase>
{
};

TEST_P(OutputTest, LinesBecomeLogStateAndFlags)
{
    const OutputCase &c = GetParam();
    start(client(c.chunks, c.exitCode), QString::fromUtf8(c.admin));
    waitForEnd();
    EXPECT_EQ(vpn->log(), connecting + QString::fromUtf8(c.logged) + QString::fromUtf8(c.marker));
    EXPECT_EQ(vpn->lastExit(), QString::fromUtf8(c.lastExit));
    EXPECT_EQ(seenLocalIP, QString::fromUtf8(c.localIP));
    EXPECT_EQ(seenRemoteIP, QString::fromUtf8(c.remoteIP));
    EXPECT_EQ(std::count(states.begin(), states.end(), State::connected), c.timesConnected);
    EXPECT_EQ(sawConnectedSince, c.timesConnected > 0);
    EXPECT_EQ(vpn->needsAdminPassword(), c.needsAdmin);
    EXPECT_EQ(vpn->state(), State::disconnected);
    EXPECT_FALSE(vpn->localIP() || vpn->remoteIP() || vpn->connectedSince());
}

const char *ended0 = "[Connection ended]\n\n";
const char *ended1 = "[Connection ended, code 1]\n\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, OutputTest,
    ::testing::Values(
        OutputCase{"TagAtStart", {"sstpc[123]: Resolved vpn to 10.1.1.1\n"}, "", 0,
                   "Resolved vpn to 10.1.1.1\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"TagInTheMiddleAndTrailingNul",
                   {QByteArray("Dec 21 07:58:32 sstpc[11927]: Connected to 127.0.0.1\0\n", 54)}, "", 1,
                   "Dec 21 07:58:32 Connected to 127.0.0.1\n", ended1, "Exited with code 1", "", "", 0,
                   false},
        OutputCase{"BlanksTrimmedEmptyLineKeptCrLfEnds",
                   {" \tsome text\t \n\nwindows\r\n\xc2\xa0no-break\xc2\xa0\n"}, "", 0,
                   "some text\n\nwindows\nno-break\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"AddressesAndLinkUp", {"local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n"}, "",
                   0, "local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n", ended0, "Exited",
                   "10.0.0.2", "10.0.0.1", 1, false},
        OutputCase{"AddressPatternIsCaseSensitive", {"Local IP address 10.0.0.2\n"}, "", 0,
                   "Local IP address 10.0.0.2\n", ended0, "Exited", "", "", 0, false},
        OutputCase{"EstablishedInCapitalsCountsOnce",
                   {"CONNECTION ESTABLISHED\nconnection established\n"}, "", 0,
                   "CONNECTION ESTABLISHED\nconnection established\n", ended0, "Exited", "", "", 1, false},
        OutputCase{"PasswordNeededWithoutAdministratorPassword",
                   {"sudo: a terminal is required to read the password\nsudo: a password is required\n"}, "",
                   1, "Administrator password needed.\n", "", "Administrator password required", "", "", 0,
                   true},
        OutputCase{"PasswordLinesIgnoredWithAdministratorPassword",
                   {"sudo: a password is required\nsudo: no password was provided\n"}, "pw", 1, "", ended1,
                   "Exited with code 1", "", "", 0, false},
        OutputCase{"WrongAdministratorPassword", {"Sorry, try again.\n\nsudo: 1 incorrect password attempt\n"},
                   "pw", 1, "\nWrong administrator password.\n", ended1, "Exited with code 1", "", "", 0,
                   false},
        OutputCase{"LineSplitAcrossChunks", {"hel", "lo\n"}, "", 0, "hello\n", ended0, "Exited", "", "", 0,
                   false},
        OutputCase{"CharacterSplitAcrossChunks", {"caf\xc3", "\xa9\n"}, "", 0, "caf\xc3\xa9\n", ended0,
                   "Exited", "", "", 0, false},
        OutputCase{"InvalidBytesBecomeReplacementCharacters", {"a\xff b\n"}, "", 0, "a\xef\xbf\xbd b\n",
                   ended0, "Exited", "", "", 0, false},
        OutputCase{"UnterminatedLastLineComesBeforeTheMarker", {"first\n", "last words"}, "", 1,
                   "first\nlast words\n", ended1, "Exited with code 1", "", "", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// One line of tunnel output, fed to a controller whose tunnel is up but silent, and what it gives.
struct LineCase
{
    enum Reaction
    {
        none,
        passwordNeeded,
        wrongPassword
    };

    const char *name;
    QByteArray line;    // without its line feed
    const char *logged; // nullptr: kept out of the log
    const char *localIP = "-";
    const char *remoteIP = "-";
    bool linkUp = false;
    Reaction reaction = none;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

LineCase line(const char *name, QByteArray text, const char *logged, const char *localIP = "-",
              const char *remoteIP = "-", bool linkUp = false, LineCase::Reaction reaction = LineCase::none)
{
    return {name, std::move(text), logged, localIP, remoteIP, linkUp, reaction};
}

LineCase sudoLine(const char *name, QByteArray text, const char *logged, LineCase::Reaction reaction)
{
    return line(name, std::move(text), logged, "-", "-", false, reaction);
}

// A literal's bytes, the NULs inside it included.
template <qsizetype N> QByteArray withNuls(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

class LineTest : public VPNControllerTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(LineTest, LineGivesItsFacts)
{
    const LineCase &c = GetParam();
    start(sleepingClient());
    ASSERT_TRUE(vpn->hasProcess()) << vpn->log().toStdString();
    VPNControllerProbe::feed(*vpn, c.line + '\n');

    QString expected = connecting;
    if (c.logged)
        expected += QString::fromUtf8(c.logged) + u'\n';
    if (c.reaction == LineCase::passwordNeeded)
        expected += "Administrator password needed.\n";
    if (c.reaction == LineCase::wrongPassword)
        expected += "Wrong administrator password.\n";
    EXPECT_EQ(vpn->log(), expected);
    EXPECT_EQ(vpn->localIP().value_or("-"), QString::fromUtf8(c.localIP));
    EXPECT_EQ(vpn->remoteIP().value_or("-"), QString::fromUtf8(c.remoteIP));
    EXPECT_EQ(vpn->state(), c.linkUp ? State::connected : State::connecting);
    EXPECT_EQ(vpn->needsAdminPassword(), c.reaction == LineCase::passwordNeeded);
    vpn->disconnect();
    waitForEnd();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        line("TagAtStart", "sstpc[123]: Resolved vpn to 10.1.1.1", "Resolved vpn to 10.1.1.1"),
        line("TagAfterTheTimeAndNuls", withNuls("Dec 21 07:58:32 sstpc[11927]: Connected\0 to\0"),
             "Dec 21 07:58:32 Connected to"),
        line("BlanksAroundATagBecomeOneSpace", "a  sstpc[1]:  b\t\vsstpc[2]:\tc", "a  b c"),
        line("EveryTagGoesEvenAfterALetter", "ssstpc[1]:x sstpc[2]:", "s x"),
        line("NoDigitsNoTag", "sstpc[]: x sstpc[1a]: y", "sstpc[]: x sstpc[1a]: y"),
        line("NoBreakSpacesAtTheEndsAreTrimmed", "\xc2\xa0 a\xc2\xa0" "b \t", "a\xc2\xa0" "b"),
        line("OnlyBlanksGiveAnEmptyLine", " \t ", ""),
        line("LocalAddressBringsTheLinkUp", "local  IP address 10.0.0.2", "local  IP address 10.0.0.2",
             "10.0.0.2", "-", true),
        line("RemoteAddressInATaggedLine", "sstpc[5]: remote IP address\t10.0.0.1 peer",
             "remote IP address\t10.0.0.1 peer", "-", "10.0.0.1"),
        line("BothAddressesInOneLine", "local IP address 1.1.1.1 remote IP address 2.2.2.2",
             "local IP address 1.1.1.1 remote IP address 2.2.2.2", "1.1.1.1", "2.2.2.2", true),
        line("AddressWordsAreCaseSensitive", "Local IP address 10.0.0.2 remote ip address 3.3.3.3",
             "Local IP address 10.0.0.2 remote ip address 3.3.3.3"),
        line("AddressNeedsWhiteSpaceOnBothSides", "localIP address 1.1.1.1 remote IP address2.2.2.2",
             "localIP address 1.1.1.1 remote IP address2.2.2.2"),
        line("AddressWordMayEndAnotherWord", "xlocal IP address 10.0.0.9", "xlocal IP address 10.0.0.9",
             "10.0.0.9", "-", true),
        line("AddressEndsAtAsciiWhiteSpaceOnly", "local IP address 10.0.0.2\xc2\xa0x y",
             "local IP address 10.0.0.2\xc2\xa0x y", "10.0.0.2\xc2\xa0x", "-", true),
        line("EstablishedInCapitals", "CONNECTION ESTABLISHED", "CONNECTION ESTABLISHED", "-", "-", true),
        sudoLine("SudoLinesStayOutOfTheLog", "SUDO: a password is required", nullptr, LineCase::passwordNeeded),
        sudoLine("SudoOnlyAtTheVeryStart", " sudo: A Terminal Is Required", "sudo: A Terminal Is Required",
                 LineCase::passwordNeeded),
        sudoLine("RetryPromptStaysOutOfTheLog", "Sorry, TRY again.", nullptr, LineCase::none),
        sudoLine("IncorrectPasswordAnywhere", "1 Incorrect Password attempt", "1 Incorrect Password attempt",
                 LineCase::wrongPassword),
        sudoLine("NeedingAPasswordOutranksAWrongOne", "sudo: incorrect password; no password was provided",
                 nullptr, LineCase::passwordNeeded),
        // The texts are sought in the lower-case copy, where a long s stays itself.
        line("LongSIsNoS", "\xc5\xbforry, try again", "\xc5\xbforry, try again")),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(VPNControllerTest, StopLeavesTheDisconnectedMarkerAndNoExitText)
{
    start(sleepingClient("echo 'local IP address 10.0.0.2'"));
    ASSERT_TRUE(test::waitUntil([this] { return vpn->state() == State::connected; }));
    vpn->disconnect();
    EXPECT_EQ(vpn->state(), State::disconnecting);
    waitForEnd();
    EXPECT_TRUE(vpn->log().endsWith("local IP address 10.0.0.2\n[Disconnected]\n\n"));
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
    EXPECT_TRUE(vpn->log().endsWith("Administrator password needed.\n[Disconnected]\n\n"));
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
    EXPECT_TRUE(vpn->log().endsWith("Still running, stopping it…\n[Disconnected]\n\n"));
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

} // namespace
