// The certificate check against real TLS servers on loopback, with certificates made for the test.
#include "tunnel/ServerCertificate.h"

#include "TestCertificates.h"
#include "TestSupport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Verdict = ServerCertificateCheck::Verdict;
using Failure = ServerCertificateCheck::Failure;

// Made once for all cases: a test authority with two leaves it signed, two self-signed
// certificates, one that has expired and one not valid yet, all for 127.0.0.1 unless named otherwise.
// Their dates are at noon, so the day is the same in every time zone.
struct Certificates
{
    QTemporaryDir dir;
    test::CertificateFiles authority, leaf, wrongName, selfSigned, otherSelfSigned, expired, notYetValid;

    Certificates()
    {
        const test::CertificateMaker make(dir.path());
        authority = make.authority(u"Zelvo Test Authority"_s);
        leaf = make.issued(authority, u"leaf"_s, u"IP:127.0.0.1,DNS:localhost"_s);
        wrongName = make.issued(authority, u"wrong-name"_s, u"DNS:elsewhere.example"_s);
        selfSigned = make.selfSigned(u"self-signed"_s, u"IP:127.0.0.1"_s);
        otherSelfSigned = make.selfSigned(u"other-self-signed"_s, u"IP:127.0.0.1"_s);
        expired = make.dated(u"expired"_s, u"IP:127.0.0.1"_s, u"20240101120000Z"_s, u"20250115120000Z"_s);
        notYetValid =
            make.dated(u"not-yet-valid"_s, u"IP:127.0.0.1"_s, u"20400301120000Z"_s, u"20410301120000Z"_s);
    }
};

class ServerCertificateTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    // Runs one check to its end; false when finished() did not come exactly once.
    static bool runCheck(ServerCertificateCheck &check, const ServerAddress &server,
                         const std::optional<QSslCertificate> &pinned = std::nullopt)
    {
        QSignalSpy finished(&check, &ServerCertificateCheck::finished);
        check.start(server, pinned);
        const bool ended = test::waitUntil([&] { return !finished.isEmpty(); }, 30000);
        test::spin(50); // a second finished() would show here
        return ended && finished.size() == 1 && !check.isRunning();
    }

    static inline std::unique_ptr<Certificates> certificates;
};

struct VerdictCase
{
    const char *name;
    test::CertificateFiles Certificates::*served;
    bool withTestAuthority;                       // else the system's own store, which lacks it
    test::CertificateFiles Certificates::*pinned; // nullptr: nothing pinned
    Verdict verdict;
    const char *problem; // a text one of the problems holds; nullptr: there are none
};

void PrintTo(const VerdictCase &row, std::ostream *os)
{
    *os << row.name;
}

class ServerCertificateVerdictTest : public ServerCertificateTest,
                                     public ::testing::WithParamInterface<VerdictCase>
{
};

TEST_P(ServerCertificateVerdictTest, JudgesThePresentedChain)
{
    const VerdictCase &row = GetParam();
    const Certificates &c = *certificates;
    const test::CertificateFiles &served = c.*row.served;
    ASSERT_FALSE(served.certificate().isNull());
    test::TlsServer server;
    const quint16 port = server.start({u"-cert"_s, served.cert, u"-key"_s, served.key});
    ASSERT_NE(port, 0);

    ServerCertificateCheck::Options options;
    if (row.withTestAuthority)
        options.authorities = {c.authority.certificate()};
    ServerCertificateCheck check(options);
    const std::optional<QSslCertificate> pinned =
        row.pinned ? std::optional((c.*row.pinned).certificate()) : std::nullopt;
    const ServerAddress address{u"127.0.0.1"_s, port};
    ASSERT_TRUE(runCheck(check, address, pinned));

    EXPECT_EQ(check.verdict(), row.verdict) << check.review().problems.join(u' ').toStdString();
    const CertificateReview &review = check.review();
    ASSERT_FALSE(review.chain.isEmpty());
    EXPECT_EQ(review.presented(), served.certificate());
    EXPECT_EQ(review.server, address);
    if (row.problem) {
        EXPECT_TRUE(review.problems.join(u'\n').contains(QString::fromUtf8(row.problem)))
            << review.problems.join(u'\n').toStdString();
    } else {
        EXPECT_TRUE(review.problems.isEmpty()) << review.problems.join(u'\n').toStdString();
    }
    // Only a pin that differs from the presented certificate is the previous one.
    if (row.verdict == Verdict::needsReview && row.pinned) {
        ASSERT_TRUE(review.changed());
        EXPECT_EQ(*review.previous, pinned);
    } else {
        EXPECT_FALSE(review.changed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerCertificateVerdictTest,
    ::testing::Values(VerdictCase{"LeafOfATrustedAuthority", &Certificates::leaf, true, nullptr,
                                  Verdict::systemTrusted, nullptr},
                      VerdictCase{"LeafOfAnUnknownAuthority", &Certificates::leaf, false, nullptr,
                                  Verdict::needsReview, "issued by an authority this system does not trust"},
                      VerdictCase{"SelfSigned", &Certificates::selfSigned, false, nullptr,
                                  Verdict::needsReview, "self-signed"},
                      VerdictCase{"SelfSignedAndPinned", &Certificates::selfSigned, false,
                                  &Certificates::selfSigned, Verdict::pinned, nullptr},
                      VerdictCase{"AnotherThanThePinnedOne", &Certificates::otherSelfSigned, false,
                                  &Certificates::selfSigned, Verdict::needsReview, "self-signed"},
                      // Once pinned, even a certificate the system vouches for is asked about.
                      VerdictCase{"TrustedLeafInPlaceOfThePinnedOne", &Certificates::leaf, true,
                                  &Certificates::selfSigned, Verdict::needsReview,
                                  "not the certificate you trusted for this server"},
                      // A pinned authority vouches for what it issued for the host, and nothing else.
                      VerdictCase{"LeafOfThePinnedAuthority", &Certificates::leaf, false,
                                  &Certificates::authority, Verdict::pinned, nullptr},
                      VerdictCase{"AnotherNameFromThePinnedAuthority", &Certificates::wrongName, false,
                                  &Certificates::authority, Verdict::needsReview,
                                  "It is not made out for 127.0.0.1."},
                      VerdictCase{"SelfSignedUnderAPinnedAuthority", &Certificates::selfSigned, false,
                                  &Certificates::authority, Verdict::needsReview, "self-signed"},
                      // A pin does not save an expired certificate: the client would refuse it anyway.
                      VerdictCase{"ExpiredAndPinned", &Certificates::expired, false, &Certificates::expired,
                                  Verdict::expired, "It expired on "}),
    [](const ::testing::TestParamInfo<VerdictCase> &testCase) { return std::string(testCase.param.name); });

// The authority a review offers is the one furthest up the chain the server sent, never its own
// certificate; what it vouches for is checked by name.
TEST_F(ServerCertificateTest, TheReviewOffersTheChainsAuthorityWhichVouchesForTheHostOnly)
{
    const Certificates &c = *certificates;
    const QSslCertificate authority = c.authority.certificate();
    const struct
    {
        const char *name;
        QList<QSslCertificate> chain;
        std::optional<QSslCertificate> offered;
    } rows[] = {
        {"leaf and authority", {c.leaf.certificate(), authority}, authority},
        {"the leaf alone", {c.leaf.certificate()}, std::nullopt},
        {"self-signed", {c.selfSigned.certificate()}, std::nullopt},
        {"a self-signed one after the leaf",
         {c.leaf.certificate(), c.selfSigned.certificate()},
         std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CertificateReview review{ServerAddress{u"127.0.0.1"_s, 443}, row.chain, {}, std::nullopt};
        EXPECT_EQ(review.authority(), row.offered);
    }
    EXPECT_TRUE(vouchesFor(authority, {c.leaf.certificate()}, u"127.0.0.1"_s));
    EXPECT_TRUE(vouchesFor(authority, {c.leaf.certificate(), authority}, u"localhost"_s));
    EXPECT_FALSE(vouchesFor(authority, {c.leaf.certificate()}, u"vpn.example.com"_s));
    EXPECT_FALSE(vouchesFor(authority, {c.wrongName.certificate()}, u"127.0.0.1"_s));
    EXPECT_FALSE(vouchesFor(authority, {c.selfSigned.certificate()}, u"127.0.0.1"_s));
    // A server certificate is no authority, even the pinned one.
    EXPECT_FALSE(vouchesFor(c.leaf.certificate(), {c.leaf.certificate()}, u"127.0.0.1"_s));
    EXPECT_FALSE(vouchesFor(authority, {}, u"127.0.0.1"_s));
}

TEST_F(ServerCertificateTest, WrongNameIsTheOnlyProblemOfALeafOfATrustedAuthority)
{
    const test::CertificateFiles &served = certificates->wrongName;
    test::TlsServer server;
    const quint16 port = server.start({u"-cert"_s, served.cert, u"-key"_s, served.key});
    ASSERT_NE(port, 0);
    ServerCertificateCheck check({.authorities = {certificates->authority.certificate()}});
    ASSERT_TRUE(runCheck(check, {u"127.0.0.1"_s, port}));
    EXPECT_EQ(check.verdict(), Verdict::needsReview);
    EXPECT_EQ(check.review().problems, QStringList{u"It is not made out for 127.0.0.1."_s});
}

// The client refuses a certificate outside its dates even when it is pinned, so the user is told the
// date instead of being asked to trust it.
TEST_F(ServerCertificateTest, CertificateOutsideItsDatesNamesTheDate)
{
    const struct
    {
        test::CertificateFiles Certificates::*served;
        const char *words;
        QDate date;
    } cases[] = {
        {&Certificates::expired, "It expired on ", QDate(2025, 1, 15)},
        {&Certificates::notYetValid, "It is not valid before ", QDate(2040, 3, 1)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.words);
        const test::CertificateFiles &served = (*certificates).*row.served;
        test::TlsServer server;
        const quint16 port = server.start({u"-cert"_s, served.cert, u"-key"_s, served.key});
        ASSERT_NE(port, 0);
        ServerCertificateCheck check({});
        ASSERT_TRUE(runCheck(check, {u"127.0.0.1"_s, port}));
        EXPECT_EQ(check.verdict(), Verdict::expired);
        ASSERT_EQ(check.review().problems.size(), 1);
        const QString problem = check.review().problems.first();
        EXPECT_TRUE(problem.startsWith(QString::fromUtf8(row.words))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLocale().toString(row.date, QLocale::LongFormat)))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::number(row.date.year()))) << problem.toStdString();
    }
}

// s_server answers a client that sends the name "localhost" with the second certificate, any other
// with the first: only the check's SNI gets it the leaf made out for localhost.
TEST_F(ServerCertificateTest, SendsTheHostNameForTheServerToChooseItsCertificate)
{
    const Certificates &c = *certificates;
    test::TlsServer server;
    const quint16 port =
        server.start({u"-cert"_s, c.selfSigned.cert, u"-key"_s, c.selfSigned.key, u"-servername"_s,
                      u"localhost"_s, u"-cert2"_s, c.leaf.cert, u"-key2"_s, c.leaf.key});
    ASSERT_NE(port, 0);
    ServerCertificateCheck check({.authorities = {c.authority.certificate()}});

    ASSERT_TRUE(runCheck(check, {u"localhost"_s, port}));
    EXPECT_EQ(check.verdict(), Verdict::systemTrusted) << check.review().problems.join(u' ').toStdString();
    EXPECT_EQ(check.review().presented(), c.leaf.certificate());

    // An address carries no name, so the server's default one comes.
    ASSERT_TRUE(runCheck(check, {u"127.0.0.1"_s, port}));
    EXPECT_EQ(check.verdict(), Verdict::needsReview);
    EXPECT_EQ(check.review().presented(), c.selfSigned.certificate());
}

TEST_F(ServerCertificateTest, ClosedPortDoesNotAnswer)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ServerCertificateCheck check({});
    ASSERT_TRUE(runCheck(check, {u"127.0.0.1"_s, port}));
    EXPECT_EQ(check.verdict(), Verdict::unreachable);
    EXPECT_EQ(check.failure(), Failure::noAnswer);
}

// A server that takes the connection but speaks no TLS: answering in plain text, hanging up at once,
// or staying silent past the check's time limit.
TEST_F(ServerCertificateTest, ServerWithoutTlsFailsAfterTheConnection)
{
    enum class Manner
    {
        plainText,
        hangUp,
        silent
    };
    for (const Manner manner : {Manner::plainText, Manner::hangUp, Manner::silent}) {
        SCOPED_TRACE(int(manner));
        QTcpServer plain;
        ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        QObject::connect(&plain, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = plain.nextPendingConnection()) {
                accepted << socket;
                if (manner == Manner::plainText) {
                    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    socket->flush();
                } else if (manner == Manner::hangUp) {
                    socket->close();
                }
            }
        });
        ServerCertificateCheck check({.authorities = {}, .timeout = std::chrono::milliseconds(500)});
        ASSERT_TRUE(runCheck(check, {u"127.0.0.1"_s, plain.serverPort()}));
        EXPECT_EQ(check.verdict(), Verdict::unreachable);
        EXPECT_EQ(check.failure(), Failure::tlsFailed);
        EXPECT_FALSE(accepted.isEmpty());
    }
}

// Names under .invalid never resolve. Here the lookup says so at once (a machine whose resolver never
// answers would reach the time limit instead, and see noAnswer).
TEST_F(ServerCertificateTest, UnknownHostNameIsNotFound)
{
    ServerCertificateCheck check({});
    ASSERT_TRUE(runCheck(check, {u"no-such-host.invalid"_s, 443}));
    EXPECT_EQ(check.verdict(), Verdict::unreachable);
    EXPECT_EQ(check.failure(), Failure::nameNotFound);
}

TEST_F(ServerCertificateTest, FingerprintIsTheSha256DigestInColonSeparatedUpperCaseHex)
{
    const test::CertificateFiles &files = certificates->selfSigned;
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"x509"_s, u"-in"_s, files.cert, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    const QString fromOpenssl =
        QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(u'=', 1);

    const QString fingerprint = sha256Fingerprint(files.certificate());
    EXPECT_TRUE(QRegularExpression(u"^([0-9A-F]{2}:){31}[0-9A-F]{2}$"_s).match(fingerprint).hasMatch())
        << fingerprint.toStdString();
    EXPECT_EQ(fingerprint, fromOpenssl);
    EXPECT_NE(fingerprint, sha256Fingerprint(certificates->otherSelfSigned.certificate()));
}

TEST_F(ServerCertificateTest, AbortedOrReplacedCheckNeverFinishes)
{
    const test::CertificateFiles &served = certificates->selfSigned;
    test::TlsServer server;
    const quint16 port = server.start({u"-cert"_s, served.cert, u"-key"_s, served.key});
    ASSERT_NE(port, 0);
    ServerCertificateCheck check({});
    QSignalSpy finished(&check, &ServerCertificateCheck::finished);

    check.start({u"127.0.0.1"_s, port}, std::nullopt);
    check.abort();
    EXPECT_FALSE(check.isRunning());
    test::spin(1000);
    EXPECT_EQ(finished.size(), 0);

    // A second start abandons the first: one finished(), with the second start's pin.
    check.start({u"127.0.0.1"_s, port}, std::nullopt);
    check.start({u"127.0.0.1"_s, port}, served.certificate());
    ASSERT_TRUE(test::waitUntil([&] { return !finished.isEmpty(); }));
    test::spin(500);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(check.verdict(), Verdict::pinned);
}

} // namespace
