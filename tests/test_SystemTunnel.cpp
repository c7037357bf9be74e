// The real Debian sudo and sstpc against a loopback TLS server that never speaks SSTP.
#include "tunnel/VPNController.h"

#include "FakeCertificateCheck.h"
#include "ProcessTreeGuard.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString sudo = QStringLiteral("/usr/bin/sudo");
const QString sstpc = QStringLiteral("/usr/sbin/sstpc");
const QByteArray password = "Zv-loopback-Secret-7731";

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Every command line on the machine, to prove the password is on none of them.
bool anyCommandLineHolds(const QByteArray &needle)
{
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}

bool canRunTheRealClient()
{
    return ::geteuid() == 0 && QFileInfo(sstpc).isExecutable() && QFileInfo(sudo).isExecutable();
}

class SystemTunnelTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The controller's own stop first, so the client ends as it would for a user.
        if (vpn && vpn->hasProcess()) {
            vpn->disconnect();
            test::waitUntil([this] { return !vpn->hasProcess(); }, 15000);
        }
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
        EXPECT_TRUE(test::ProcessTreeGuard::stopAll());
    }

    VPNController::Options options()
    {
        VPNController::Options options;
        options.privateDir = dir.filePath(u"private"_s);
        options.watcherPath = QStringLiteral(ZELVO_WATCHER);
        // This machine's kernel may lack PPP; these attempts end long before pppd would run.
        QDir().mkpath(dir.filePath(u"root/sys/module/ppp_generic"_s));
        options.system = SystemPaths(dir.filePath(u"root"_s));
        return options;
    }

    // Our SSTP server on a free loopback port, presenting the certificate; the port, 0 when it does
    // not listen. Its chap-secrets file is a temporary one. once: it ends after one connection.
    // tlsOnly: a TLS server that never answers the SSTP request.
    quint16 startSstpServer(const test::CertificateFiles &certificate, bool once, bool tlsOnly = false)
    {
        const QString ready = dir.filePath(u"server-ready"_s);
        // The server's secret is not the client's password, which must be on no command line; these
        // calls end before any password is checked.
        QStringList arguments{QString::fromUtf8(ZELVO_SSTP_SERVER),
                              u"--cert"_s,
                              certificate.cert,
                              u"--key"_s,
                              certificate.key,
                              u"--address"_s,
                              u"127.0.0.1"_s,
                              u"--port"_s,
                              u"0"_s,
                              u"--ready-file"_s,
                              ready,
                              u"--chap-secret"_s,
                              u"loopback-user:server-side-secret"_s,
                              u"--chap-secrets-file"_s,
                              dir.filePath(u"chap-secrets"_s)};
        if (once)
            arguments << u"--once"_s;
        if (tlsOnly)
            arguments << u"--tls-only"_s;
        server.setStandardErrorFile(dir.filePath(u"server.log"_s));
        server.start(QString::fromUtf8(ZELVO_PYTHON3), arguments);
        const bool listening = test::waitUntil(
            [&] { return test::readFile(ready).endsWith('\n') || server.state() == QProcess::NotRunning; });
        if (!listening || server.state() == QProcess::NotRunning)
            ADD_FAILURE() << "the SSTP server did not start:\n" << serverLog();
        return quint16(test::readFile(ready).trimmed().toUInt());
    }

    std::string serverLog() { return test::readFile(dir.filePath(u"server.log"_s)).toStdString(); }

    // Declared first, so it is the last to go: it ends whatever the members below left running.
    test::ProcessTreeGuard guard;
    QTemporaryDir dir;
    QProcess server;
    std::unique_ptr<VPNController> vpn;
};

TEST_F(SystemTunnelTest, RealSudoAndClientAgainstANonSstpServer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the real sudo must run sstpc without asking for a password";
    if (!QFileInfo(sstpc).isExecutable() || !QFileInfo(sudo).isExecutable())
        GTEST_SKIP() << "needs Debian's sudo and sstp-client installed";

    ASSERT_TRUE(dir.isValid());
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                                 u"1"_s, u"-subj"_s, u"/CN=localhost"_s, u"-keyout"_s,
                                 dir.filePath(u"key.pem"_s), u"-out"_s, dir.filePath(u"cert.pem"_s)});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0) << openssl.readAll().toStdString();

    // It holds the connection, answering nothing, until it is killed. It answers the TLS hello as
    // over a network: sstpc 1.0.18 never reads again when its handshake completes within its first
    // write (tests/vm/README.md), and would then miss the server's end.
    const quint16 port =
        startSstpServer({dir.filePath(u"cert.pem"_s), dir.filePath(u"key.pem"_s)}, false, true);
    ASSERT_NE(port, 0);

    vpn = std::make_unique<VPNController>(options());
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    // The server's own certificate, pinned: the real check finds it and hands it to the client.
    const QList<QSslCertificate> served = QSslCertificate::fromPath(dir.filePath(u"cert.pem"_s));
    ASSERT_EQ(served.size(), 1);
    vpn->connect(endpoint, u"loopback-user"_s, QString::fromLatin1(password), sstpc, u""_s,
                 PinnedCertificate{served.first(), dir.filePath(u"cert.pem"_s), {}});
    ASSERT_TRUE(test::waitUntil([&] {
        return vpn->stage() >= ConnectionStage::waitingForClient || !vpn->hasProcess();
    })) << vpn->log().toStdString();
    ASSERT_TRUE(vpn->hasProcess()) << vpn->log().toStdString();

    ASSERT_TRUE(test::waitUntil([&] { return vpn->log().contains(u"Connected to 127.0.0.1"_s); }))
        << vpn->log().toStdString();
    EXPECT_FALSE(anyCommandLineHolds(password));
    EXPECT_EQ(QFileInfo(dir.filePath(u"private/pppd-options"_s)).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn->hasProcess(); }, 90000)) << vpn->log().toStdString();

    const QString log = vpn->log();
    EXPECT_TRUE(log.contains(QStringLiteral(" Connecting to %1…\n").arg(endpoint))) << log.toStdString();
    EXPECT_FALSE(log.contains(u"sstpc["_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(QChar(0)));
    EXPECT_FALSE(log.contains(QString::fromLatin1(password)));
    const auto marker = QRegularExpression(uR"(\[Connection ended, code (\d+)\]\n\n$)"_s).match(log);
    ASSERT_TRUE(marker.hasMatch()) << log.toStdString();
    EXPECT_NE(marker.captured(1), u"0"_s);
    EXPECT_EQ(vpn->lastExit(), u"Exited with code "_s + marker.captured(1));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"private/pppd-options"_s)));
}

TEST_F(SystemTunnelTest, ClosedPortEndsAtTheCheckWithoutStartingAnything)
{
    ASSERT_TRUE(dir.isValid());
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    vpn = std::make_unique<VPNController>(options());
    vpn->connect(QStringLiteral("127.0.0.1:%1").arg(port), u"loopback-user"_s, u"secret"_s, sstpc, u""_s);
    ASSERT_TRUE(test::waitUntil([&] { return !vpn->hasProcess(); })) << vpn->log().toStdString();
    ASSERT_TRUE(vpn->outcome());
    EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::noAnswer);
    EXPECT_EQ(vpn->lastExit(), u"Not started"_s);
    EXPECT_FALSE(vpn->log().contains(u"sstp-plugin"_s)) << "the client must not have run";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"private/pppd-options"_s)));
}

TEST_F(SystemTunnelTest, RealClientAgainstAClosedPortEndsAsNoAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the real sudo must run sstpc without asking for a password";
    if (!QFileInfo(sstpc).isExecutable() || !QFileInfo(sudo).isExecutable())
        GTEST_SKIP() << "needs Debian's sudo and sstp-client installed";
    ASSERT_TRUE(dir.isValid());

    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    // Past our own check, as if the server had vanished after it: the client's lines decide.
    VPNController::Options settings = options();
    settings.certificateCheck = test::fakeCertificateCheck();
    vpn = std::make_unique<VPNController>(settings);
    vpn->connect(QStringLiteral("127.0.0.1:%1").arg(port), u"loopback-user"_s, u"secret"_s, sstpc, u""_s);
    ASSERT_TRUE(vpn->hasProcess()) << vpn->log().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn->hasProcess(); }, 30000)) << vpn->log().toStdString();

    ASSERT_TRUE(vpn->outcome()) << vpn->log().toStdString();
    EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::noAnswer) << vpn->log().toStdString();
    EXPECT_EQ(vpn->outcome()->port, port);
    EXPECT_EQ(vpn->lastExit(), u"Exited with code 255"_s);
}

// The client checks the chain itself against the pinned file: the right one gets it past TLS to the
// SSTP call, and no connection ever runs with certificate errors waved through.
TEST_F(SystemTunnelTest, RealClientGoesOnWithThePinnedCertificate)
{
    if (!canRunTheRealClient())
        GTEST_SKIP() << "needs root and Debian's sudo and sstp-client";
    ASSERT_TRUE(dir.isValid());
    const test::CertificateFiles served =
        test::CertificateMaker(dir.path()).selfSigned(u"sstp-server"_s, u"IP:127.0.0.1"_s);
    ASSERT_FALSE(served.certificate().isNull());
    // Our own check connects first, then the client: the server must take more than one.
    const quint16 port = startSstpServer(served, false);
    ASSERT_NE(port, 0);

    vpn = std::make_unique<VPNController>(options());
    vpn->connect(QStringLiteral("127.0.0.1:%1").arg(port), u"loopback-user"_s, QString::fromLatin1(password),
                 sstpc, u""_s, PinnedCertificate{served.certificate(), served.cert, {}});
    // Sampled while it runs: the pin's file is on the client's command line, --cert-warn on none.
    bool sawThePin = false;
    bool cannotWarn = true;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (vpn->hasProcess()) {
                sawThePin = sawThePin || anyCommandLineHolds(QFile::encodeName(served.cert));
                cannotWarn = cannotWarn && !anyCommandLineHolds("--cert-warn");
            }
            return vpn->log().contains(u"Sending Connect-Request Message"_s) || vpn->outcome().has_value();
        },
        30000))
        << vpn->log().toStdString() << serverLog();
    EXPECT_TRUE(vpn->log().contains(u"The server presented the certificate you trusted."_s))
        << vpn->log().toStdString();
    EXPECT_TRUE(vpn->log().contains(u"Sending Connect-Request Message"_s))
        << vpn->log().toStdString() << serverLog();
    EXPECT_TRUE(sawThePin);
    EXPECT_TRUE(cannotWarn);

    vpn->disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn->hasProcess(); }, 30000)) << vpn->log().toStdString();
    const QString log = vpn->log();
    EXPECT_FALSE(log.contains(u"Verification of server certificate failed"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"certificate verification failed"_s)) << log.toStdString();
    ASSERT_TRUE(vpn->outcome()) << log.toStdString();
    EXPECT_NE(vpn->outcome()->cause, OutcomeCause::certificateRefused) << log.toStdString();
}

// The whole path of the password with the real programs: sstpc starts the real pppd once the server
// has taken the call, and pppd reads the private pipe as root. Its own lines reach the log only
// through the "logfd 2" it read there; this machine's kernel may lack PPP, and pppd then ends.
TEST_F(SystemTunnelTest, RealPppdReadsThePasswordPipeAndLeavesNothingAtItsPath)
{
    if (!canRunTheRealClient())
        GTEST_SKIP() << "needs root and Debian's sudo and sstp-client";
    ASSERT_TRUE(dir.isValid());
    const test::CertificateFiles served =
        test::CertificateMaker(dir.path()).selfSigned(u"sstp-server"_s, u"IP:127.0.0.1"_s);
    ASSERT_FALSE(served.certificate().isNull());
    const quint16 port = startSstpServer(served, false);
    ASSERT_NE(port, 0);

    vpn = std::make_unique<VPNController>(options());
    vpn->connect(QStringLiteral("127.0.0.1:%1").arg(port), u"loopback-user"_s, QString::fromLatin1(password),
                 sstpc, u""_s, PinnedCertificate{served.certificate(), served.cert, {}});
    const QString pipe = dir.filePath(u"private/pppd-options"_s);
    // Lines pppd writes to the client's stream only with the "logfd 2" of the pipe.
    const QRegularExpression pppdLine(
        uR"(Couldn't open the /dev/ppp device|Using interface ppp|Connect: ppp)"_s);
    // Sampled while it runs: the path is never a file, and once pppd speaks it is gone.
    bool everAFile = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            everAFile = everAFile || QFileInfo(pipe).isFile();
            return vpn->log().contains(pppdLine) || !vpn->hasProcess();
        },
        30000))
        << vpn->log().toStdString() << serverLog();
    const bool pppdSpoke = vpn->log().contains(pppdLine);
    const bool goneWhileRunning = !QFileInfo::exists(pipe);
    EXPECT_TRUE(pppdSpoke) << vpn->log().toStdString() << serverLog();
    EXPECT_TRUE(goneWhileRunning);
    EXPECT_FALSE(everAFile);
    EXPECT_FALSE(anyCommandLineHolds(password));

    vpn->disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn->hasProcess(); }, 30000)) << vpn->log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(pipe));
    EXPECT_FALSE(vpn->log().contains(QString::fromLatin1(password)));
}

// As when the server's certificate changed between our check and the client's connection: the client
// refuses the one it was not given, before anything of the user's is sent.
TEST_F(SystemTunnelTest, RealClientRefusesAnotherThanThePinnedCertificate)
{
    if (!canRunTheRealClient())
        GTEST_SKIP() << "needs root and Debian's sudo and sstp-client";
    ASSERT_TRUE(dir.isValid());
    const test::CertificateMaker make(dir.path());
    const test::CertificateFiles served = make.selfSigned(u"sstp-server"_s, u"IP:127.0.0.1"_s);
    const test::CertificateFiles pinned = make.selfSigned(u"trusted-before"_s, u"IP:127.0.0.1"_s);
    ASSERT_FALSE(served.certificate().isNull());
    ASSERT_FALSE(pinned.certificate().isNull());
    const quint16 port = startSstpServer(served, true);
    ASSERT_NE(port, 0);

    // Our check sees the pinned certificate, the client then meets the served one.
    VPNController::Options settings = options();
    auto answer = std::make_shared<test::FakeCertificateCheck::Answer>();
    answer->chain = {pinned.certificate()};
    answer->errors = {QSslError(QSslError::SelfSignedCertificate, pinned.certificate())};
    settings.certificateCheck = test::fakeCertificateCheck(answer);
    vpn = std::make_unique<VPNController>(settings);
    vpn->connect(QStringLiteral("127.0.0.1:%1").arg(port), u"loopback-user"_s, QString::fromLatin1(password),
                 sstpc, u""_s, PinnedCertificate{pinned.certificate(), pinned.cert, {}});
    ASSERT_TRUE(vpn->hasProcess()) << vpn->log().toStdString();
    bool cannotWarn = true;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            cannotWarn = cannotWarn && !anyCommandLineHolds("--cert-warn");
            return !vpn->hasProcess();
        },
        30000))
        << vpn->log().toStdString();
    EXPECT_TRUE(cannotWarn);

    const QString log = vpn->log();
    EXPECT_TRUE(log.contains(u"Verification of server certificate failed"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"Sending Connect-Request Message"_s)) << log.toStdString();
    ASSERT_TRUE(vpn->outcome()) << log.toStdString();
    EXPECT_EQ(vpn->outcome()->cause, OutcomeCause::certificateRefused) << log.toStdString();
    EXPECT_EQ(vpn->lastExit(), u"Exited with code 254"_s);
}

} // namespace
