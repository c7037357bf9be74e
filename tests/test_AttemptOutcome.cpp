// How far an attempt got and how it ended, from the lines the real client and pppd print.
#include "VPNControllerFixture.h"

#include "platform/KernelPpp.h"
#include "tunnel/AttemptTexts.h"

using namespace Qt::StringLiterals;

namespace {

using Cause = OutcomeCause;
using Stage = ConnectionStage;

// A line as the client prints it: the time, its tag, the text, the NUL before the line feed.
QByteArray tagged(const char *text)
{
    // The explicit length of 2 keeps both bytes. Built from the bare literal, the array would stop
    // at the NUL and lose the line feed as well.
    return QByteArray("Dec 21 15:29:39 sstpc[6545]: ") + text + QByteArray("\0\n", 2);
}

// pppd's lines (through logfd 2) and the client's "**Error:" line come untagged.
QByteArray plain(const char *text)
{
    return QByteArray(text) + '\n';
}

// One recorded run and what must come of it. The test writes the lines through a fake client that
// then exits with exitCode, and compares the last three fields with the cause, the headline and
// the exit text the controller reports.
struct EndCase
{
    const char *name;
    // Each item brings its own line feed, because the test joins them with nothing in between. An
    // empty list is a client that says nothing at all.
    QList<QByteArray> lines;
    // The code as the parent process sees it, which keeps only eight bits: the client's "(-1)"
    // arrives as 255 and its "(-2)" as 254.
    int exitCode;
    Cause cause;
    const char *headline;
    // A zero exit reads "Exited" and others name their code. The sudo row is the exception: its
    // code 1 gives way to a text about the password.
    const char *lastExit;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase. A failing row is then reported by its name and not as a dump of its bytes.
void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class EndTest : public VPNControllerTest, public ::testing::WithParamInterface<EndCase>
{
};

// Runs one row through a real child process, so reading the output, splitting it into lines and
// handling the exit are covered together. Small differences matter: ClosedPort and
// ServerWithoutTls share their other lines and code 255, and only "socket error, 5" against
// "socket error, 1" separates noAnswer from tlsFailed.
TEST_P(EndTest, LinesAndExitDecideTheOutcome)
{
    const EndCase &c = GetParam();
    start(client({c.lines.join()}, c.exitCode));
    waitForEnd();
    // This has to be an ASSERT, as the lines below dereference the outcome. The log goes into the
    // message because it shows which lines the controller got.
    ASSERT_TRUE(vpn->outcome()) << vpn->log().toStdString();
    EXPECT_EQ(vpn->outcome()->cause, c.cause) << vpn->log().toStdString();
    EXPECT_EQ(AttemptTexts::headline(*vpn->outcome()), QString::fromUtf8(c.headline));
    EXPECT_EQ(vpn->lastExit(), QString::fromUtf8(c.lastExit));
    // However the client exits, an attempt that never came up is a failure.
    EXPECT_EQ(vpn->outcome()->failed(), !vpn->outcome()->wasConnected());
}

// The three lists build on each other, each one a longer stretch of the same successful start.
// They are initialised in the order they are written, so a list must stay below the one it
// extends.
const QList<QByteArray> reachedTheServer = {
    tagged("Waiting for sstp-plugin to connect on: /var/run/sstpc/sstpc-uds-sock"),
    tagged("Resolved 127.0.0.1 to 127.0.0.1"), tagged("Connected to 127.0.0.1")};
// Nine lines, three of them from reachedTheServer. NoKernelPppExitsZero takes first(6), which ends
// with "Sending Connect-Request Message", just before PPP starts; a line added or removed above
// that point moves the cut. The failed certificate check is part of this list too, so that line
// alone must not be read as a refusal: here the client goes on after "ignoring".
const QList<QByteArray> startedPpp =
    reachedTheServer +
    QList<QByteArray>{tagged("SSL certificate verification failed: self-signed certificate (18)"),
                      tagged("Server certificated failed verification, ignoring"),
                      tagged("Sending Connect-Request Message"),
                      tagged("Started PPP Link Negotiation"),
                      plain("Using interface ppp0"),
                      plain("Connect: ppp0 <--> /dev/pts/0")};
// What makes this list a connection is the local address near its end. EstablishedWithoutAnAddress
// has the same lines up to "Connection Established" but no address, and must count as a failure.
const QList<QByteArray> cameUp =
    startedPpp +
    QList<QByteArray>{plain("CHAP authentication succeeded"),   tagged("Received callback from sstp-plugin"),
                      tagged("Sending Connected Message"),      tagged("Connection Established"),
                      plain("local  IP address 192.168.30.10"), plain("remote IP address 192.168.30.1")};
// The client prints this after failed attempts as well, so "session was established" must not be
// taken as a sign that the tunnel was up. The rows that use it all expect a failure.
const QList<QByteArray> clientSummary = {tagged("SSTP session was established for 0 seconds"),
                                         tagged("Received 0 bytes, sent 0 bytes")};

// Recorded from the real sstpc 1.0.18 and pppd 2.4.9: on this machine (closed port, no such name, a
// TLS server that is not SSTP, a server that does not speak TLS) and in the test machine (the rest).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RealRuns, EndTest,
    ::testing::Values(
        EndCase{"ClosedPort", reachedTheServer + QList<QByteArray>{tagged("Unrecoverable socket error, 5"),
                    tagged("Could not perform HTTP handshake with server"),
                    plain("**Error: Could not perform HTTP handshake with server, (-1)")},
                255, Cause::noAnswer, "The server did not answer on port 443.", "Exited with code 255"},
        EndCase{"NameNotFound", {tagged("Waiting for sstp-plugin to connect on: /var/run/sstpc/sstpc-uds-sock"),
                    tagged("Could not resolve host: no-such-host.invalid, Name or service not known (-2)"),
                    tagged("Could not lookup host: `no-such-host.invalid'"),
                    plain("**Error: Could not lookup host: `no-such-host.invalid', (-1)")},
                255, Cause::nameNotFound, "The server name could not be found.", "Exited with code 255"},
        EndCase{"TlsServerThatIsNotSstp", reachedTheServer + QList<QByteArray>{
                    tagged("HTTP handshake with server failed"), plain("**Error: HTTP handshake with server failed, (-1)")},
                255, Cause::notSstp, "The server answered, but not as an SSTP VPN server.", "Exited with code 255"},
        EndCase{"ServerWithoutTls", reachedTheServer + QList<QByteArray>{tagged("Unrecoverable socket error, 1"),
                    tagged("Could not perform HTTP handshake with server"),
                    plain("**Error: Could not perform HTTP handshake with server, (-1)")},
                255, Cause::tlsFailed, "A secure connection could not be set up.", "Exited with code 255"},
        EndCase{"CertificateRefused", reachedTheServer + QList<QByteArray>{
                    tagged("SSL certificate verification failed: self-signed certificate (18)"),
                    tagged("Verification of server certificate failed"),
                    plain("**Error: Verification of server certificate failed, (-2)")},
                254, Cause::certificateRefused, "The server's certificate was not accepted.", "Exited with code 254"},
        EndCase{"NoKernelPppExitsZero", startedPpp.first(6) + QList<QByteArray>{
                    plain("/dev/pts/0: You need to create the /dev/ppp device node by"),
                    plain("executing the following command as root:"), plain("\tmknod /dev/ppp c 108 0"),
                    tagged("PPPd terminated")} + clientSummary,
                0, Cause::noKernelPpp, "This system cannot run PPP: the kernel has no PPP support.", "Exited"},
        EndCase{"PasswordRefusedByPppd", startedPpp + QList<QByteArray>{
                    plain("MS-CHAP authentication failed: E=691 Authentication failure"),
                    plain("CHAP authentication failed"), plain("Connection terminated."), tagged("PPPd terminated")}
                    + clientSummary,
                0, Cause::authenticationRefused, "The server refused the user name or password.", "Exited"},
        // The server's disconnect can come first; pppd's line still tells why.
        EndCase{"PasswordRefusedThenAborted", startedPpp + QList<QByteArray>{
                    plain("CHAP authentication failed"), tagged("  TYPE(6): DISCONNECT, ATTR(0):"),
                    tagged("Could not parse attributes"), tagged("Connection was aborted, Reason was not known"),
                    plain("**Error: Connection was aborted, Reason was not known, (-1)")},
                255, Cause::authenticationRefused, "The server refused the user name or password.",
                "Exited with code 255"},
        EndCase{"AbortedBeforeUp", startedPpp + QList<QByteArray>{
                    tagged("Connection was aborted, Reason was not known"),
                    plain("**Error: Connection was aborted, Reason was not known, (-1)")},
                255, Cause::serverAborted, "The server ended the call before the tunnel was up.",
                "Exited with code 255"},
        EndCase{"PppStoppedEarly", startedPpp + QList<QByteArray>{plain("Serial line is looped back."),
                    plain("Connection terminated."), tagged("PPPd terminated")} + clientSummary,
                0, Cause::pppEnded, "The tunnel was set up but PPP stopped before connecting.", "Exited"},
        // The call was set up but pppd never had an address: no tunnel was up.
        EndCase{"EstablishedWithoutAnAddress", startedPpp + QList<QByteArray>{
                    plain("CHAP authentication succeeded"), tagged("Received callback from sstp-plugin"),
                    tagged("Sending Connected Message"), tagged("Connection Established"),
                    plain("IPCP: timeout sending Config-Requests"), plain("Connection terminated."),
                    tagged("PPPd terminated")} + clientSummary,
                0, Cause::pppEnded, "The tunnel was set up but PPP stopped before connecting.", "Exited"},
        EndCase{"NothingSaidExitZero", {}, 0, Cause::clientFailed, "The VPN client ended without connecting.",
                "Exited"},
        EndCase{"ServerGoneWhileUp", cameUp + QList<QByteArray>{tagged("Unrecoverable SSL error"),
                    tagged("Connection was aborted, Unknown Status Attribute"),
                    plain("**Error: Connection was aborted, Unknown Status Attribute, (-1)")},
                255, Cause::endedByServer, "The server ended the connection.", "Exited with code 255"},
        EndCase{"DeadLink", cameUp + QList<QByteArray>{plain("No response to 3 echo-requests"),
                    plain("Serial link appears to be disconnected."), plain("Connection terminated."),
                    tagged("PPPd terminated")},
                0, Cause::linkLost, "The link was lost.", "Exited"},
        EndCase{"UpThenEndedWithoutAWord", cameUp, 0, Cause::ended, "The connection ended.", "Exited"},
        EndCase{"SudoNeedsAPassword", {plain("sudo: a password is required")}, 1, Cause::adminPassword,
                "sudo needs your password to start the VPN client.", "Administrator password required"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });
// clang-format on

TEST(AttemptTextsTest, ResultRowPutsTheFailureBeforeTheExitText)
{
    // The members are the cause, the port and a detail text. The row reuses the headline with the
    // port filled in, but starts it in lower case and drops its full stop, so that it fits between
    // "Failed: " and the dash.
    ConnectionOutcome noAnswer{Cause::noAnswer, 8443, {}};
    EXPECT_EQ(AttemptTexts::result(noAnswer, u"Exited with code 255"_s),
              u"Failed: the server did not answer on port 8443 — Exited with code 255"_s);
    ConnectionOutcome tls{Cause::tlsFailed, 443, {}};
    EXPECT_EQ(AttemptTexts::result(tls, u"Exited"_s),
              u"Failed: a secure connection could not be set up — Exited"_s);
    // The link was lost after the tunnel had been up, which is no failed attempt, so the row
    // begins with "Ended:" and not with "Failed:".
    ConnectionOutcome lost{Cause::linkLost, 443, {}};
    EXPECT_EQ(AttemptTexts::result(lost, u"Exited"_s), u"Ended: the link was lost — Exited"_s);
    // Ends that need no explaining keep the exit text alone.
    EXPECT_EQ(AttemptTexts::result({Cause::ended, 443, {}}, u"Exited"_s), u"Exited"_s);
    // The exit text already names the password here, so no headline is put before it.
    EXPECT_EQ(AttemptTexts::result({Cause::adminPassword, 443, {}}, u"Administrator password required"_s),
              u"Administrator password required"_s);
    // The detail holds pppd's own line, and the hint quotes it unchanged, full stop included.
    ConnectionOutcome ppp{Cause::pppEnded, 443, u"Serial line is looped back."_s};
    EXPECT_EQ(AttemptTexts::hint(ppp), u"pppd said: Serial line is looped back."_s);
}

// The same disconnect() call has to give two different causes, and only the state reached before
// it decides which: endedByUser once the tunnel was up, cancelled while it was still connecting.
TEST_F(VPNControllerTest, UserStopEndsAsTheUsersOwnWhetherOrNotTheTunnelWasUp)
{
    // The echoed line has one space after "local" where the recorded pppd lines have two, so both
    // spacings have to be recognised as the address.
    start(sleepingClient(u"echo 'local IP address 10.0.0.2'"_s));
    // Without this wait the stop could overtake the echoed line, and the attempt would end as
    // cancelled.
    ASSERT_TRUE(test::waitUntil([this] { return vpn->state() == State::connected; }));
    vpn->disconnect();
    waitForEnd();
    ASSERT_TRUE(vpn->outcome());
    EXPECT_EQ(vpn->outcome()->cause, Cause::endedByUser);

    start(sleepingClient({}, u"second"_s));
    // Checked right after the start, while the second client is still running, so an outcome found
    // here could only be the first attempt's.
    EXPECT_FALSE(vpn->outcome()) << "a new attempt forgets the last one's end";
    vpn->disconnect();
    waitForEnd();
    ASSERT_TRUE(vpn->outcome());
    EXPECT_EQ(vpn->outcome()->cause, Cause::cancelled);
    // A stop by the user is the exception to the rule the recorded runs follow: this attempt never
    // came up and still is no failure.
    EXPECT_FALSE(vpn->outcome()->failed());
}

// Feeds the lines of one start by hand and checks after each what the controller reports. A stage
// names what is being waited for, not what was just done: "Resolved" leads to connecting, and
// "Connected to" leads to securing.
TEST_F(VPNControllerTest, StagesFollowTheLinesOfAConnectingTunnel)
{
    start(sleepingClient());
    ASSERT_TRUE(vpn->hasProcess());
    EXPECT_EQ(vpn->stage(), Stage::waitingForClient);
    // The order is part of the test, since each line is fed on top of those before it and the
    // stage may only stay or move forward.
    const std::pair<QByteArray, Stage> steps[] = {
        {tagged("Waiting for sstp-plugin to connect on: /var/run/sstpc/sstpc-uds-sock"), Stage::resolving},
        {tagged("Resolved vpn.example.com to 10.1.1.1"), Stage::connecting},
        {tagged("Connected to 10.1.1.1"), Stage::securing},
        {tagged("Server certificated failed verification, ignoring"), Stage::sstpHandshake},
        {tagged("Sending Connect-Request Message"), Stage::sstpHandshake},
        {tagged("  TYPE(2): CONNECT ACK, ATTR(1):"), Stage::sstpHandshake},
        {tagged("Started PPP Link Negotiation"), Stage::pppNegotiation},
        {plain("Using interface ppp0"), Stage::pppNegotiation},
        {plain("Connect: ppp0 <--> /dev/pts/0"), Stage::authentication},
        {plain("CHAP authentication succeeded"), Stage::addresses},
        // The call is set up, but the tunnel is not up before it has its address.
        {tagged("Connection Established"), Stage::addresses},
        // A late line of an earlier stage is no step back.
        {tagged("Resolved vpn.example.com to 10.1.1.1"), Stage::addresses},
        {plain("local  IP address 192.168.30.10"), Stage::connected},
    };
    for (const auto &[line, stage] : steps) {
        // The text goes straight into the controller, so the stage can be checked at once, without
        // waiting for output from the process.
        vpn->feed(line);
        EXPECT_EQ(vpn->stage(), stage) << line.toStdString();
        // Connected, and counting, only with the address.
        EXPECT_EQ(vpn->state(), stage == Stage::connected ? State::connected : State::connecting);
        // The start time is absent through the first twelve lines, "Connection Established" among
        // them, and appears with the thirteenth, which brings the address.
        EXPECT_EQ(vpn->connectedSince().has_value(), stage == Stage::connected);
    }
    // The fake client goes on sleeping whatever was fed, so it has to be stopped and its end
    // awaited before the fixture is torn down.
    vpn->disconnect();
    waitForEnd();
}

TEST(AttemptTrackerTest, WaitingCountsFromTheLastProgressOnly)
{
    // A clock the test moves by hand. It starts an hour past the epoch, so no time used here
    // equals a default-constructed time_point.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The lambda holds a reference to now, so adding to the variable moves the tracker's clock.
    // The variable has to outlive the tracker, hence it is declared first.
    AttemptTracker tracker([&now] { return now; });
    tracker.start(u"vpn.example.com:8443"_s);
    now += std::chrono::seconds(14);
    EXPECT_EQ(tracker.waited(), std::chrono::seconds(14));
    // A line that moves nothing forward does not count as progress.
    EXPECT_FALSE(tracker.line(u"SEND SSTP CRTL PKT(14)", true));
    now += std::chrono::seconds(6);
    // 14 s and 6 s add up because the line in between was no progress. Had it restarted the count,
    // this would be 6 s.
    EXPECT_EQ(tracker.waited(), std::chrono::seconds(20));
    EXPECT_TRUE(tracker.line(u"Resolved vpn.example.com to 10.1.1.1", true));
    // The clock has not moved since the line that counted, so the wait is back at exactly zero.
    EXPECT_EQ(tracker.waited(), std::chrono::seconds(0));
    EXPECT_EQ(tracker.finish(255, false, false).port, 8443);
    EXPECT_EQ(AttemptTexts::stalled(std::chrono::seconds(20)), u"no answer for 20 s"_s);
}

// The port is read back through finish(), which hands over the one found by start(). Whatever is
// not a usable port falls back to 443: 0 and 99999 lie outside 1 to 65535, and "x" is no number.
// An IPv6 address needs brackets before a port counts, so the last group of "2001:db8::1" is not
// taken for port 1.
TEST(AttemptTrackerTest, PortComesFromTheServerAddress)
{
    const std::pair<const char *, int> cases[] = {{"vpn.example.com", 443},
                                                  {"vpn.example.com:8443", 8443},
                                                  {"[2001:db8::1]:992", 992},
                                                  {"2001:db8::1", 443},
                                                  {"host:0", 443},
                                                  {"host:99999", 443},
                                                  {"host:x", 443}};
    for (const auto &[server, port] : cases) {
        // A fresh tracker for each address, so that a fallback to 443 cannot be hidden by the port
        // of the case before.
        AttemptTracker tracker;
        tracker.start(QString::fromUtf8(server));
        EXPECT_EQ(tracker.finish(255, false, false).port, port) << server;
    }
}

// The check before a start, on a fake root: the device, the loaded module, or the module that
// ships with the running kernel.
TEST(KernelPppTest, FoundByDeviceModuleOrModuleList)
{
    QTemporaryDir root;
    const SystemPaths paths(root.path());
    const QString release = u"6.1.0-28-amd64"_s;
    // The root is still empty, so the answer is no even on a machine whose own kernel has PPP.
    // This shows that the lookup stays below the given root.
    EXPECT_FALSE(kernelHasPpp(paths, release));

    const QString modules = root.filePath(u"lib/modules/"_s + release);
    QDir().mkpath(modules);
    // "ppp_genericx" begins with the module's name but is another module, so a search for the bare
    // text would wrongly find it.
    test::writeFile(modules + u"/modules.devname"_s, "fuse fuse c10:229\nppp_genericx x c1:1\n");
    EXPECT_FALSE(kernelHasPpp(paths, release));
    // Overwrites the list with one that names the module itself. Nothing else under the root
    // changes, so this entry alone turns the answer to yes.
    test::writeFile(modules + u"/modules.devname"_s, "fuse fuse c10:229\nppp_generic ppp c108:0\n");
    EXPECT_TRUE(kernelHasPpp(paths, release));
    EXPECT_FALSE(kernelHasPpp(paths, u"6.1.0-27-amd64"_s)) << "another kernel's modules do not count";
    EXPECT_FALSE(kernelHasPpp(paths, u"../../../lib/modules/"_s + release));

    // A separate root with nothing but the module's directory, so neither a module list nor a
    // device can be what is found. The same goes for the device root below.
    QTemporaryDir loaded;
    QDir().mkpath(loaded.filePath(u"sys/module/ppp_generic"_s));
    EXPECT_TRUE(kernelHasPpp(SystemPaths(loaded.path()), release));

    QTemporaryDir device;
    QDir().mkpath(device.filePath(u"dev"_s));
    // An empty ordinary file is enough, since making a real device node would need root rights. It
    // follows that the check must not insist on a character device.
    test::writeFile(device.filePath(u"dev/ppp"_s), "");
    EXPECT_TRUE(kernelHasPpp(SystemPaths(device.path()), release));
}

TEST_F(VPNControllerTest, NoKernelPppStartsNothing)
{
    VPNController::Options settings = options();
    // Nothing creates this directory, so the check finds no device, no loaded module and no module
    // list.
    settings.system = SystemPaths(path(u"bare-root"_s));
    // The paths are handed over in the options at construction, so the test builds its own
    // controller and leaves the fixture's alone.
    VPNController vpnController(settings);
    vpnController.connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({"never\n"}), u""_s);
    EXPECT_FALSE(vpnController.hasProcess());
    // The refusal has to come before the options file is written, or a start that never happens
    // would leave it behind.
    EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
    ASSERT_TRUE(vpnController.outcome());
    EXPECT_EQ(vpnController.outcome()->cause, Cause::noKernelPpp);
    EXPECT_TRUE(vpnController.outcome()->failed());
    EXPECT_EQ(vpnController.lastExit(), u"Not started"_s);
    // Compares the whole log, so the client's "never" or any other extra line would fail the test
    // too.
    EXPECT_EQ(vpnController.log(),
              own + u"ERROR: This system cannot run PPP: the kernel has no PPP support.\n"_s);
}

} // namespace
