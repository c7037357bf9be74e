// What the controller does with the verdict on the server's certificate: which trust the client is
// started with, or why nothing started at all.
#include "TestCertificates.h"
#include "VPNControllerFixture.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace {

using Verdict = ServerCertificateCheck::Verdict;
using Failure = ServerCertificateCheck::Failure;

// Made once for all cases: two self-signed certificates for the fixture's server, and one that
// expired.
struct Certificates
{
    QTemporaryDir dir;
    test::CertificateFiles served, trustedBefore, expired;

    Certificates()
    {
        const test::CertificateMaker make(dir.path());
        served = make.selfSigned(u"served"_s, u"DNS:vpn.example.com"_s);
        trustedBefore = make.selfSigned(u"trusted-before"_s, u"DNS:vpn.example.com"_s);
        expired =
            make.dated(u"expired"_s, u"DNS:vpn.example.com"_s, u"20240101120000Z"_s, u"20250115120000Z"_s);
    }
};

class VPNControllerCertificateTest : public VPNControllerTest
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    // The fake check sees this certificate, with the system's complaint about a self-signed one.
    void present(const test::CertificateFiles &files)
    {
        certificate->chain = {files.certificate()};
        certificate->errors = {QSslError(QSslError::SelfSignedCertificate, files.certificate())};
    }

    static PinnedCertificate pinOf(const test::CertificateFiles &files)
    {
        return PinnedCertificate{files.certificate(), files.cert, {}};
    }

    static inline std::unique_ptr<Certificates> certificates;
};

TEST_F(VPNControllerCertificateTest, PinnedCertificateIsTheClientsOnlyTrust)
{
    present(certificates->served);
    controller().connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u""_s,
                         pinOf(certificates->served));
    waitForEnd();
    const QStringList words = args();
    ASSERT_EQ(words.size(), 24) << words.join(u' ').toStdString();
    EXPECT_EQ(words.mid(6, 2), QStringList({u"--ca-cert"_s, certificates->served.cert}));
    EXPECT_FALSE(words.contains(u"--ca-path"_s));
    EXPECT_FALSE(words.contains(u"--cert-warn"_s));
    EXPECT_TRUE(vpn->log().contains(u"The server presented the certificate you trusted."_s))
        << vpn->log().toStdString();

    controller().connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u"adm"_s,
                         pinOf(certificates->served));
    waitForEnd();
    ASSERT_EQ(args().size(), 26);
    EXPECT_EQ(args().mid(8, 2), QStringList({u"--ca-cert"_s, certificates->served.cert}));
}

// Every verdict but trust ends the attempt before sudo runs: no process, no password file, and a
// cause the user can act on.
TEST_F(VPNControllerCertificateTest, UntrustedOrUnreachableServerStartsNothing)
{
    const struct
    {
        const char *name;
        test::CertificateFiles Certificates::*presented; // nullptr: the server cannot be reached
        test::CertificateFiles Certificates::*pinned;
        std::optional<Failure> failure;
        OutcomeCause cause;
    } cases[] = {
        {"first use", &Certificates::served, nullptr, {}, OutcomeCause::certificateUntrusted},
        {"changed",
         &Certificates::served,
         &Certificates::trustedBefore,
         {},
         OutcomeCause::certificateChanged},
        {"expired and pinned",
         &Certificates::expired,
         &Certificates::expired,
         {},
         OutcomeCause::certificateExpired},
        {"no such name", nullptr, nullptr, Failure::nameNotFound, OutcomeCause::nameNotFound},
        {"no answer", nullptr, nullptr, Failure::noAnswer, OutcomeCause::noAnswer},
        {"no TLS", nullptr, nullptr, Failure::tlsFailed, OutcomeCause::tlsFailed},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        *certificate = {};
        if (row.presented)
            present((*certificates).*row.presented);
        certificate->failure = row.failure;
        const std::optional<PinnedCertificate> pinned =
            row.pinned ? std::optional(pinOf((*certificates).*row.pinned)) : std::nullopt;

        controller().connect(u"vpn.example.com:8443"_s, u"alice"_s, u"secret"_s, client({}), u"adm"_s,
                             pinned);
        EXPECT_FALSE(vpn->hasProcess());
        test::spin(300);
        EXPECT_FALSE(QFileInfo::exists(path(u"args"_s))) << "sudo ran";
        EXPECT_FALSE(QFileInfo::exists(path(u"private/pppd-options"_s)));
        EXPECT_EQ(vpn->state(), State::disconnected);
        EXPECT_EQ(vpn->lastExit(), u"Not started"_s);
        ASSERT_TRUE(vpn->outcome());
        EXPECT_EQ(vpn->outcome()->cause, row.cause);
        EXPECT_EQ(vpn->outcome()->port, 8443);

        // Only a certificate the user may still trust is put before them, with the pin it replaces.
        const bool reviewable =
            row.cause == OutcomeCause::certificateUntrusted || row.cause == OutcomeCause::certificateChanged;
        ASSERT_EQ(vpn->certificateReview().has_value(), reviewable);
        if (reviewable) {
            EXPECT_EQ(vpn->certificateReview()->presented(), ((*certificates).*row.presented).certificate());
            EXPECT_EQ(vpn->certificateReview()->changed(), row.pinned != nullptr);
            EXPECT_EQ(vpn->certificateReview()->server, (ServerAddress{u"vpn.example.com"_s, 8443}));
        }
        if (row.cause == OutcomeCause::certificateExpired) {
            EXPECT_TRUE(vpn->outcome()->detail.contains(u"expired"_s))
                << vpn->outcome()->detail.toStdString();
        }
    }
}

// The next attempt starts without the last one's question still open.
TEST_F(VPNControllerCertificateTest, TrustedAttemptClearsTheLastReview)
{
    present(certificates->served);
    controller().connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u""_s);
    ASSERT_TRUE(vpn->certificateReview());

    controller().connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, client({}), u""_s,
                         pinOf(certificates->served));
    EXPECT_FALSE(vpn->certificateReview());
    waitForEnd();
    EXPECT_TRUE(QFileInfo::exists(path(u"args"_s)));
}

// Stopped while our own check still waits for the server: the check ends, and nothing starts later.
TEST_F(VPNControllerCertificateTest, DisconnectDuringTheCheckStartsNothing)
{
    QTcpServer silent; // takes the connection and never answers the TLS handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    VPNController::Options settings = options();
    settings.certificateCheck = [] {
        return std::make_unique<ServerCertificateCheck>(
            ServerCertificateCheck::Options{.authorities = {}, .timeout = std::chrono::milliseconds(1000)});
    };
    VPNController real(settings);
    real.connect(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), u"alice"_s, u"secret"_s, client({}),
                 u""_s);
    ASSERT_TRUE(real.hasProcess());
    ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }));

    real.disconnect();
    EXPECT_FALSE(real.hasProcess());
    EXPECT_EQ(real.state(), State::disconnected);
    ASSERT_TRUE(real.outcome());
    EXPECT_EQ(real.outcome()->cause, OutcomeCause::cancelled);
    const ConnectionOutcome ended = *real.outcome();
    // Past the check's own time limit: its end would show here.
    test::spin(1500);
    EXPECT_FALSE(QFileInfo::exists(path(u"args"_s))) << "sudo ran";
    EXPECT_EQ(real.outcome()->cause, ended.cause);
    EXPECT_EQ(real.state(), State::disconnected);
}

} // namespace
