// The tunnel through the launcher, and sudo's answers, against a fake sudo that asks for and checks
// its password as the real one does.
#include "VPNControllerFixture.h"
#include "tunnel/AttemptTexts.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Says it waits for the password, reads the framed password into "launcher-read", then prints the
// lines in "launcher-says" and exits with the code in "launcher-exit" (0 without it).
const char *fakeLauncher = R"sh(d="$(dirname "$0")"
echo "zelvo-tunnel: waiting for the VPN password" >&2
IFS= read -r count || exit 65
head -c "$count" > "$d/launcher-read"
[ -e "$d/launcher-says" ] && cat "$d/launcher-says"
exit "$(cat "$d/launcher-exit" 2>/dev/null || echo 0)")sh";

// Each test here works through vpn, the pointer the base fixture holds: launcherController() fills
// it for the route through the launcher, controller() for the route where sudo runs the client
// itself. The fakes are steered by small files beside them and record what they read in others, so
// a test sets its files before it connects and reads the records after waitForEnd().
class VPNControllerSudoTest : public VPNControllerTest
{
protected:
    void SetUp() override
    {
        // The base goes first, so the two scripts written after it are what lies at these paths
        // when a test runs.
        VPNControllerTest::SetUp();
        test::writeScript(path(u"sudo"_s), QString::fromLatin1(test::checkingSudo));
        test::writeScript(path(u"zelvo-tunnel"_s), QString::fromLatin1(fakeLauncher));
    }

    // The new controller is built before the assignment destroys the old one, and with the old one
    // go its log, its outcome and its count of wrong passwords. A reference taken from an earlier
    // call dangles afterwards.
    VPNController &launcherController()
    {
        VPNController::Options settings = options();
        settings.launcherPath = path(u"zelvo-tunnel"_s);
        vpn = std::make_unique<VPNController>(settings);
        return *vpn;
    }

    // Where the mere presence of a file steers a script, the empty default content will do. A
    // failed write is reported, but the ASSERT returns from this helper and not from the test that
    // called it.
    void touch(const QString &name, const QByteArray &content = {})
    {
        ASSERT_TRUE(test::writeFile(path(name), content));
    }

    // An attempt as the application makes it: without the administrator password, then with it.
    void attempt(const QString &admin = {})
    {
        // vpn must be set before this is called. The client path names a script this class does
        // not create: it is passed to show that a controller with a launcher leaves the client of
        // the settings alone.
        vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, path(u"sstpc-from-settings"_s), admin);
        waitForEnd();
    }
};

// Without an administrator password sudo gets -n, so it fails instead of asking. The -- ends
// sudo's own options, which keeps the words after the launcher's path from being read as options
// of sudo.
TEST_F(VPNControllerSudoTest, TheLauncherGetsOnlyZelvosFieldsAndTheVpnPasswordAfterItsLine)
{
    touch(u"nopasswd"_s);
    touch(u"launcher-says"_s, "sstpc[1]: Connection Established\nlocal  IP address 10.0.0.2\n");
    launcherController();
    attempt();
    const QStringList expected = {u"-n"_s,
                                  u"--"_s,
                                  path(u"zelvo-tunnel"_s),
                                  u"--id"_s,
                                  u"default"_s,
                                  u"--server"_s,
                                  u"vpn.example.com"_s,
                                  u"--user"_s,
                                  u"alice"_s,
                                  u"--lcp-echo-interval"_s,
                                  u"10"_s,
                                  u"--lcp-echo-failure"_s,
                                  u"4"_s};
    EXPECT_EQ(args(), expected);
    // The fake launcher reads a line with a byte count and then that many bytes. For this password
    // the count is 6, so a wrong count or a stray newline in front would show in the file.
    EXPECT_EQ(test::readFile(path(u"launcher-read"_s)), "vpn pw");
    // The client of the settings is never run, and no password file of the user's is made.
    EXPECT_FALSE(args().contains(path(u"sstpc-from-settings"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    // The launcher's waiting line on stderr is a signal to the controller and stays out of the
    // log, while the client's own lines do reach it.
    EXPECT_FALSE(vpn->log().contains(u"waiting for the VPN password"_s)) << vpn->log().toStdString();
    EXPECT_TRUE(vpn->log().contains(u"Connection Established"_s));
    ASSERT_TRUE(vpn->outcome());
    EXPECT_TRUE(vpn->outcome()->wasConnected());
}

// Listed networks go to the launcher as its own words; the VPN's name servers come from pppd's lines.
TEST_F(VPNControllerSudoTest, TheListedNetworksGoToTheLauncherAndTheVpnsNameServersAreRead)
{
    touch(u"nopasswd"_s);
    // The primary address is printed twice. The list expected at the end holds it once, with the
    // addresses in the order they were first seen.
    touch(u"launcher-says"_s, "local  IP address 10.0.0.2\nprimary   DNS address 10.99.0.53\n"
                              "secondary DNS address 10.99.0.54\nprimary   DNS address 10.99.0.53\n");
    launcherController();
    const TunnelRouting listed{false, {u"10.99.0.0/24"_s, u"fd00::/8"_s}, {u"corp.test"_s}};
    vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, path(u"sstpc-from-settings"_s), QString(),
                 std::nullopt, listed);
    waitForEnd();
    // Adding 2 skips the option and its value, so the tail holds the routing words alone. Were the
    // option missing, indexOf would give -1 and the tail would begin at the second word, which
    // fails the comparison.
    const QStringList tail = args().mid(args().indexOf(u"--lcp-echo-failure"_s) + 2);
    EXPECT_EQ(tail, (QStringList{u"--route"_s, u"10.99.0.0/24"_s, u"--route"_s, u"fd00::/8"_s,
                                 u"--dns-domain"_s, u"corp.test"_s}));
    EXPECT_EQ(vpn->vpnNameServers(), (QStringList{u"10.99.0.53"_s, u"10.99.0.54"_s}));
}

// Sudo and the launcher read the same input one after the other. A password written before anyone
// asks would reach the wrong reader: when sudo asks nothing, the launcher would take "right" for
// its byte count.
TEST_F(VPNControllerSudoTest, EachPasswordGoesOnlyToWhoAsksForIt)
{
    for (const char *sudoDoes : {"asks", "asks nothing", "asks with its own prompt"}) {
        SCOPED_TRACE(sudoDoes);
        const bool cached = QByteArray(sudoDoes) == "asks nothing";
        // The marker files outlive a pass of the loop, so both are removed before the current case
        // sets its own.
        QFile::remove(path(u"cached"_s));
        QFile::remove(path(u"own-prompt"_s));
        if (cached)
            touch(u"cached"_s);
        if (QByteArray(sudoDoes) == "asks with its own prompt")
            touch(u"own-prompt"_s);
        launcherController();
        attempt();
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPassword);
        EXPECT_TRUE(vpn->needsAdminPassword());
        // Cleared by hand, as the sheet would do it, so that the last check of the loop shows the
        // second attempt did not ask again.
        vpn->setNeedsAdminPassword(false);

        attempt(u"right"_s);
        EXPECT_EQ(args().mid(0, 4), QStringList({u"-S"_s, u"-p"_s, u"[zelvo] sudo password:"_s, u"--"_s}));
        // With "cached" there, sudo reads nothing and its record stays empty. In the other two
        // cases it gets the password with the newline that ends it.
        EXPECT_EQ(test::readFile(path(u"sudo-read"_s)), cached ? "" : "right\n");
        EXPECT_EQ(test::readFile(path(u"launcher-read"_s)), "vpn pw");
        EXPECT_FALSE(vpn->log().contains(u"sudo password:"_s)) << vpn->log().toStdString();
        EXPECT_FALSE(vpn->log().contains(u"password for alice"_s)) << vpn->log().toStdString();
        EXPECT_FALSE(vpn->needsAdminPassword());
    }
}

// The count belongs to the controller and runs across attempts: wrong passwords one and two ask
// again, the third ends with adminPasswordTries and no question. Both routes must count alike, so
// the same steps run for each.
TEST_F(VPNControllerSudoTest, AWrongAdministratorPasswordIsAskedForAgainUpToSudosThreeTries)
{
    for (const bool throughLauncher : {false, true}) {
        SCOPED_TRACE(throughLauncher ? "the launcher" : "the client itself");
        if (!throughLauncher) {
            controller();
        } else {
            launcherController();
        }
        for (int wrong = 1; wrong <= 3; ++wrong) {
            // The check further down is that this file is absent, so one left by an earlier
            // attempt must not be found.
            QFile::remove(path(u"launcher-read"_s));
            vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, sleepingClient(), u"wrong"_s);
            waitForEnd();
            // sudo read the one password it was given, never the VPN password.
            EXPECT_EQ(test::readFile(path(u"sudo-read"_s)), "wrong\n");
            EXPECT_FALSE(QFileInfo::exists(path(u"launcher-read"_s)));
            ASSERT_TRUE(vpn->outcome());
            EXPECT_TRUE(vpn->log().contains(own + u"Wrong administrator password.\n"_s));
            if (wrong < 3) {
                EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPasswordWrong);
                EXPECT_TRUE(vpn->needsAdminPassword()) << "the sheet asks again";
                vpn->setNeedsAdminPassword(false);
            } else {
                EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPasswordTries);
                EXPECT_EQ(AttemptTexts::headline(*vpn->outcome()),
                          u"sudo refused after three wrong administrator passwords."_s);
                EXPECT_FALSE(vpn->needsAdminPassword());
            }
        }
        // A connect of the user's own counts anew.
        touch(u"nopasswd"_s);
        // An attempt that gets through without a password starts the count again. The one after it
        // makes sudo ask, and the wrong password that follows is then the first of a new count.
        // Had the old count gone on, it would be past the third and the cause would not be
        // adminPasswordWrong.
        vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, client({}), u""_s);
        waitForEnd();
        QFile::remove(path(u"nopasswd"_s));
        vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, client({}), u""_s);
        waitForEnd();
        vpn->setNeedsAdminPassword(false);
        vpn->connect(u"vpn.example.com"_s, u"alice"_s, u"vpn pw"_s, sleepingClient(), u"wrong"_s);
        waitForEnd();
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPasswordWrong);
        vpn->setNeedsAdminPassword(false);
    }
}

TEST_F(VPNControllerSudoTest, RefusalsOfSudoAndTheLauncherAreSaidWithWhatToDo)
{
    const struct
    {
        const char *name;
        const char *sudoSays;     // written to "refuse"
        const char *launcherSays; // after the password, with exit 64
        OutcomeCause cause;
        const char *hint; // a part of it
    } rows[] = {
        {"not in sudoers", "alice is not in the sudoers file.\n", nullptr, OutcomeCause::sudoRefused,
         " zelvo\"; then log out and in again."},
        {"not allowed",
         "Sorry, user alice is not allowed to execute '/usr/libexec/zelvo/zelvo-tunnel' as root on host.\n",
         nullptr, OutcomeCause::sudoRefused, "to the group “zelvo”"},
        {"launcher refuses", nullptr, "zelvo-tunnel: refused: unknown option plugin\n",
         OutcomeCause::launcherRefused, "zelvo-tunnel said: unknown option plugin"},
    };
    // With "nopasswd" there, a row that leaves sudoSays null gets past sudo and is refused by the
    // launcher instead. The files of the row before are removed first, or its refusal would answer
    // for this one.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        touch(u"nopasswd"_s);
        QFile::remove(path(u"refuse"_s));
        QFile::remove(path(u"launcher-says"_s));
        if (row.sudoSays)
            touch(u"refuse"_s, row.sudoSays);
        if (row.launcherSays) {
            touch(u"launcher-says"_s, row.launcherSays);
            touch(u"launcher-exit"_s, "64");
        }
        launcherController();
        attempt();
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, row.cause);
        EXPECT_TRUE(vpn->outcome()->failed());
        // The hint carries the launcher's reason without its "refused:" prefix. The rows hold
        // UTF-8 with curly quotes, hence fromUtf8.
        EXPECT_TRUE(AttemptTexts::hint(*vpn->outcome()).contains(QString::fromUtf8(row.hint)))
            << AttemptTexts::hint(*vpn->outcome()).toStdString();
        EXPECT_FALSE(vpn->needsAdminPassword());
    }
}

// Both passwords are turned down before any process exists: one has 256 characters, the other a
// line break. The reason is the single line of the log, and lastExit() repeats it without the
// prefix up to the first colon and without the newline at the end.
TEST_F(VPNControllerSudoTest, PasswordsTheLauncherWouldRefuseStartNothing)
{
    touch(u"nopasswd"_s);
    for (const QString &password : {QString(256, u'x'), QStringLiteral("line\nbreak")}) {
        launcherController();
        vpn->connect(u"vpn.example.com"_s, u"alice"_s, password, QString(), u""_s);
        EXPECT_FALSE(vpn->hasProcess());
        EXPECT_EQ(vpn->lastExit(), vpn->log().section(u": "_s, 1).trimmed()) << vpn->log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(u"args"_s)));
    }
}

} // namespace
