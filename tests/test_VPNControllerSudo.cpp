// The tunnel through the launcher, and sudo's answers, against a fake sudo that asks for and checks
// its password as the real one does.
#include "VPNControllerFixture.h"
#include "tunnel/AttemptTexts.h"

#include <QFileInfo>

namespace {

// Says it waits for the password, reads the framed password into "launcher-read", then prints the
// lines in "launcher-says" and exits with the code in "launcher-exit" (0 without it).
const char *fakeLauncher = R"sh(d="$(dirname "$0")"
echo "zelvo-tunnel: waiting for the VPN password" >&2
IFS= read -r count || exit 65
head -c "$count" > "$d/launcher-read"
[ -e "$d/launcher-says" ] && cat "$d/launcher-says"
exit "$(cat "$d/launcher-exit" 2>/dev/null || echo 0)")sh";

class VPNControllerSudoTest : public VPNControllerTest
{
protected:
    void SetUp() override
    {
        VPNControllerTest::SetUp();
        test::writeScript(path("sudo"), QString::fromLatin1(test::checkingSudo));
        test::writeScript(path("zelvo-tunnel"), QString::fromLatin1(fakeLauncher));
    }

    VPNController &launcherController()
    {
        VPNController::Options settings = options();
        settings.launcherPath = path("zelvo-tunnel");
        vpn = std::make_unique<VPNController>(settings);
        return *vpn;
    }

    void touch(const QString &name, const QByteArray &content = {})
    {
        ASSERT_TRUE(test::writeFile(path(name), content));
    }

    // An attempt as the application makes it: without the administrator password, then with it.
    void attempt(const QString &admin = {})
    {
        vpn->connect("vpn.example.com", "alice", "vpn pw", path("sstpc-from-settings"), admin);
        waitForEnd();
    }
};

TEST_F(VPNControllerSudoTest, TheLauncherGetsOnlyZelvosFieldsAndTheVpnPasswordAfterItsLine)
{
    touch("nopasswd");
    touch("launcher-says", "sstpc[1]: Connection Established\nlocal  IP address 10.0.0.2\n");
    launcherController();
    attempt();
    const QStringList expected = {"-n",
                                  "--",
                                  path("zelvo-tunnel"),
                                  "--id",
                                  "default",
                                  "--server",
                                  "vpn.example.com",
                                  "--user",
                                  "alice",
                                  "--lcp-echo-interval",
                                  "10",
                                  "--lcp-echo-failure",
                                  "4"};
    EXPECT_EQ(args(), expected);
    EXPECT_EQ(test::readFile(path("launcher-read")), "vpn pw");
    // The client of the settings is never run, and no password file of the user's is made.
    EXPECT_FALSE(args().contains(path("sstpc-from-settings")));
    EXPECT_FALSE(QFileInfo::exists(path("private/pppd-options")));
    EXPECT_FALSE(vpn->log().contains("waiting for the VPN password")) << vpn->log().toStdString();
    EXPECT_TRUE(vpn->log().contains("Connection Established"));
    ASSERT_TRUE(vpn->outcome());
    EXPECT_TRUE(vpn->outcome()->wasConnected());
}

// Listed networks go to the launcher as its own words; the VPN's name servers come from pppd's lines.
TEST_F(VPNControllerSudoTest, TheListedNetworksGoToTheLauncherAndTheVpnsNameServersAreRead)
{
    touch("nopasswd");
    touch("launcher-says", "local  IP address 10.0.0.2\nprimary   DNS address 10.99.0.53\n"
                           "secondary DNS address 10.99.0.54\nprimary   DNS address 10.99.0.53\n");
    launcherController();
    const TunnelRouting listed{false, {"10.99.0.0/24", "fd00::/8"}, {"corp.test"}};
    vpn->connect("vpn.example.com", "alice", "vpn pw", path("sstpc-from-settings"), QString(), std::nullopt,
                 listed);
    waitForEnd();
    const QStringList tail = args().mid(args().indexOf("--lcp-echo-failure") + 2);
    EXPECT_EQ(tail,
              (QStringList{"--route", "10.99.0.0/24", "--route", "fd00::/8", "--dns-domain", "corp.test"}));
    EXPECT_EQ(vpn->vpnNameServers(), (QStringList{"10.99.0.53", "10.99.0.54"}));
}

TEST_F(VPNControllerSudoTest, EachPasswordGoesOnlyToWhoAsksForIt)
{
    for (const char *sudoDoes : {"asks", "asks nothing", "asks with its own prompt"}) {
        SCOPED_TRACE(sudoDoes);
        const bool cached = QByteArray(sudoDoes) == "asks nothing";
        QFile::remove(path("cached"));
        QFile::remove(path("own-prompt"));
        if (cached)
            touch("cached");
        if (QByteArray(sudoDoes) == "asks with its own prompt")
            touch("own-prompt");
        launcherController();
        attempt();
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPassword);
        EXPECT_TRUE(vpn->needsAdminPassword());
        vpn->setNeedsAdminPassword(false);

        attempt("right");
        EXPECT_EQ(args().mid(0, 4), QStringList({"-S", "-p", "[zelvo] sudo password:", "--"}));
        EXPECT_EQ(test::readFile(path("sudo-read")), cached ? "" : "right\n");
        EXPECT_EQ(test::readFile(path("launcher-read")), "vpn pw");
        EXPECT_FALSE(vpn->log().contains("sudo password:")) << vpn->log().toStdString();
        EXPECT_FALSE(vpn->log().contains("password for alice")) << vpn->log().toStdString();
        EXPECT_FALSE(vpn->needsAdminPassword());
    }
}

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
            QFile::remove(path("launcher-read"));
            vpn->connect("vpn.example.com", "alice", "vpn pw", sleepingClient(), "wrong");
            waitForEnd();
            // sudo read the one password it was given, never the VPN password.
            EXPECT_EQ(test::readFile(path("sudo-read")), "wrong\n");
            EXPECT_FALSE(QFileInfo::exists(path("launcher-read")));
            ASSERT_TRUE(vpn->outcome());
            EXPECT_TRUE(vpn->log().contains(own + "Wrong administrator password.\n"));
            if (wrong < 3) {
                EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPasswordWrong);
                EXPECT_TRUE(vpn->needsAdminPassword()) << "the sheet asks again";
                vpn->setNeedsAdminPassword(false);
            } else {
                EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::adminPasswordTries);
                EXPECT_EQ(AttemptTexts::headline(*vpn->outcome()),
                          "sudo refused after three wrong administrator passwords.");
                EXPECT_FALSE(vpn->needsAdminPassword());
            }
        }
        // A connect of the user's own counts anew.
        touch("nopasswd");
        vpn->connect("vpn.example.com", "alice", "vpn pw", client({}), "");
        waitForEnd();
        QFile::remove(path("nopasswd"));
        vpn->connect("vpn.example.com", "alice", "vpn pw", client({}), "");
        waitForEnd();
        vpn->setNeedsAdminPassword(false);
        vpn->connect("vpn.example.com", "alice", "vpn pw", sleepingClient(), "wrong");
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
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        touch("nopasswd");
        QFile::remove(path("refuse"));
        QFile::remove(path("launcher-says"));
        if (row.sudoSays)
            touch("refuse", row.sudoSays);
        if (row.launcherSays) {
            touch("launcher-says", row.launcherSays);
            touch("launcher-exit", "64");
        }
        launcherController();
        attempt();
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, row.cause);
        EXPECT_TRUE(vpn->outcome()->failed());
        EXPECT_TRUE(AttemptTexts::hint(*vpn->outcome()).contains(QString::fromUtf8(row.hint)))
            << AttemptTexts::hint(*vpn->outcome()).toStdString();
        EXPECT_FALSE(vpn->needsAdminPassword());
    }
}

TEST_F(VPNControllerSudoTest, PasswordsTheLauncherWouldRefuseStartNothing)
{
    touch("nopasswd");
    for (const QString &password : {QString(256, u'x'), QStringLiteral("line\nbreak")}) {
        launcherController();
        vpn->connect("vpn.example.com", "alice", password, QString(), "");
        EXPECT_FALSE(vpn->hasProcess());
        EXPECT_EQ(vpn->lastExit(), vpn->log().section(": ", 1).trimmed()) << vpn->log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("args")));
    }
}

} // namespace
