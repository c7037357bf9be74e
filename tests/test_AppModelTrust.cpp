// Trusting a server's certificate through the model: the pin it writes, the connection it starts with
// it, and forgetting it.
#include "app/AppModel.h"

#include "FakeServices.h"
#include "TestCertificates.h"
#include "settings/TrustedCertificates.h"
#include "tunnel/AttemptTexts.h"

#include <QSignalSpy>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// One set of certificates serves the whole suite. Two are self-signed for the same host name, so
// one can stand for an old pin and the other for what the server presents now. The rest come from
// one authority: two for vpn.example.com and one for another name. `dir` is declared first and so
// is destroyed last, after the entries made in it.
struct Certificates
{
    QTemporaryDir dir;
    test::CertificateFiles served, trustedBefore, company, companyServer, renewed, companyOther;

    Certificates()
    {
        const test::CertificateMaker make(dir.path());
        served = make.selfSigned(u"served"_s, u"DNS:vpn.example.com"_s);
        trustedBefore = make.selfSigned(u"trusted-before"_s, u"DNS:vpn.example.com"_s);
        company = make.authority(u"Company Authority"_s);
        companyServer = make.issued(company, u"company-server"_s, u"DNS:vpn.example.com"_s);
        renewed = make.issued(company, u"renewed"_s, u"DNS:vpn.example.com"_s);
        // Same authority, but the name is not the server's. It lets a test show that a pinned
        // authority alone is not enough.
        companyOther = make.issued(company, u"company-other"_s, u"DNS:intranet.example.com"_s);
    }
};

// Each test gets its own fake services, saved settings and model, while the certificates are
// shared and must not be altered by a test. SetUp leaves the model configured for `server`, with
// no pin and no attempt made yet.
class AppModelTrustTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override
    {
        fake.stopGracePeriod = std::chrono::milliseconds(500);
        fake.program(u"/usr/sbin/pppd"_s);
        m = std::make_unique<AppModel>(fake.services());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // half-configured model.
        ASSERT_TRUE(
            test::saveConfig(*m, server, u"alice"_s, u"secret"_s, fake.program(u"/usr/sbin/sstpc"_s)).ok());
        // The server presents this one, which the system does not trust.
        const QSslCertificate presented = certificates->served.certificate();
        ASSERT_FALSE(presented.isNull());
        // Set after the model was built: the model works with this same object, which is how tests
        // can swap the chain between two connects.
        fake.certificate->chain = {presented};
        fake.certificate->errors = {QSslError(QSslError::SelfSignedCertificate, presented)};
    }

    // The colon before the port becomes an underscore: vpn.example.com:8443 gives
    // vpn.example.com_8443.pem.
    QString pinFile() const { return fake.path(u"home/config/Zelvo/trusted/vpn.example.com_8443.pem"_s); }
    // The file outlasts the process that wrote it. A test that connects twice has to remove it in
    // between, or it would see the earlier run.
    bool sudoRan() const { return QFileInfo::exists(fake.path(u"args"_s)); }

    // Only waits; the caller must already have started the attempt. It also passes at once if no
    // process was started, so checking sudoRan() or sudoArgs() is what proves that one ran.
    void connectAndWait(AppModel &model)
    {
        ASSERT_TRUE(test::waitUntil([&] { return !model.vpn().hasProcess(); }))
            << model.vpn().log().toStdString();
    }

    static inline std::unique_ptr<Certificates> certificates;
    const QString server = QStringLiteral("vpn.example.com:8443");
    // Declared before `m`, so the model is destroyed first, while the services it uses still
    // exist.
    test::FakeServices fake;
    std::unique_ptr<AppModel> m;
};

TEST_F(AppModelTrustTest, TrustingOnFirstUsePinsTheCertificateAndConnectsWithIt)
{
    // Kept to compare at the end, byte for byte.
    const QByteArray configBefore = test::readFile(fake.path(u"home/config/Zelvo/config.json"_s));
    ASSERT_FALSE(configBefore.isEmpty());
    m->connect(QString());
    EXPECT_FALSE(sudoRan());
    // The question is there as soon as connect() returns, so no wait is needed.
    ASSERT_TRUE(m->vpn().certificateReview());
    EXPECT_FALSE(m->pinnedFingerprint(server));

    QSignalSpy changed(m.get(), &AppModel::trustedCertificatesChanged);
    const auto trusted = m->trustReviewedCertificate();
    ASSERT_TRUE(trusted) << trusted.error().toStdString();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(m->vpn().certificateReview());
    // No second connect() call: trusting the certificate starts the connection itself.
    connectAndWait(*m);

    const QStringList words = fake.sudoArgs();
    ASSERT_EQ(words.size(), 24) << words.join(u' ').toStdString();
    // Words 6 and 7 must be the option and its value side by side; finding both somewhere in the
    // list would not show that.
    EXPECT_EQ(words.mid(6, 2), QStringList({u"--ca-cert"_s, pinFile()}));
    EXPECT_EQ(test::readFile(pinFile()), certificates->served.certificate().toPem());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(pinFile()).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky,
    // so equality means the owner alone may read and write.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    EXPECT_EQ(m->pinnedFingerprint(server), sha256Fingerprint(certificates->served.certificate()));
    // Spaces around the address are ignored when a pin is looked up.
    EXPECT_EQ(m->pinnedFingerprint(u" vpn.example.com:8443 "_s), m->pinnedFingerprint(server));
    EXPECT_FALSE(m->pinnedFingerprint(u"vpn.example.com"_s)) << "a pin belongs to the host and the port";
    // The settings file is not where pins live.
    EXPECT_EQ(test::readFile(fake.path(u"home/config/Zelvo/config.json"_s)), configBefore);
}

// A private authority's server: trusting the authority pins it for this server, which connects, also
// with a renewed certificate; one it issued for another name is asked about.
TEST_F(AppModelTrustTest, TrustingTheAuthorityConnectsWhatItIssuesForTheServer)
{
    const QSslCertificate authority = certificates->company.certificate();
    // The server's own certificate comes first, its issuer after it.
    fake.certificate->chain = {certificates->companyServer.certificate(), authority};
    fake.certificate->errors = {
        QSslError(QSslError::UnableToGetLocalIssuerCertificate, certificates->companyServer.certificate())};
    m->connect(QString());
    ASSERT_TRUE(m->vpn().certificateReview());
    EXPECT_EQ(m->vpn().certificateReview()->authority(), authority);
    // `true` pins the authority instead of the server's certificate, as the file's content shows
    // below.
    ASSERT_TRUE(m->trustReviewedCertificate(true));
    connectAndWait(*m);
    EXPECT_EQ(test::readFile(pinFile()), authority.toPem());
    EXPECT_TRUE(fake.sudoArgs().contains(pinFile()));

    // The listed error stays as it was, so the pinned authority is what lets this attempt through
    // without a question.
    fake.certificate->chain = {certificates->renewed.certificate(), authority};
    QFile::remove(fake.path(u"args"_s));
    m->connect(QString());
    connectAndWait(*m);
    EXPECT_TRUE(sudoRan()) << m->vpn().log().toStdString();

    fake.certificate->chain = {certificates->companyOther.certificate(), authority};
    QFile::remove(fake.path(u"args"_s));
    m->connect(QString());
    EXPECT_FALSE(sudoRan());
    ASSERT_TRUE(m->vpn().outcome());
    // A pin exists for this server, so the refusal counts as a change and not as a first use.
    EXPECT_EQ(m->vpn().outcome()->cause, OutcomeCause::certificateChanged);
}

TEST_F(AppModelTrustTest, ChangedCertificateStopsUntilTheNewOneIsTrusted)
{
    // Writes the pin directly to the store, so the test starts with an older trust and no attempt
    // behind it.
    ASSERT_TRUE(m->trustedCertificates().pin(ServerAddress::parse(server),
                                             certificates->trustedBefore.certificate()));
    m->connect(QString());
    EXPECT_FALSE(sudoRan());
    ASSERT_TRUE(m->vpn().outcome());
    EXPECT_EQ(m->vpn().outcome()->cause, OutcomeCause::certificateChanged);
    ASSERT_TRUE(m->vpn().certificateReview());
    EXPECT_EQ(m->vpn().certificateReview()->previous, certificates->trustedBefore.certificate());
    // Asking again changes nothing by itself.
    m->connect(QString());
    EXPECT_FALSE(sudoRan());
    EXPECT_EQ(m->pinnedFingerprint(server), sha256Fingerprint(certificates->trustedBefore.certificate()));

    ASSERT_TRUE(m->trustReviewedCertificate());
    connectAndWait(*m);
    // The new pin replaces the old one; a server has a single pin file.
    EXPECT_EQ(m->pinnedFingerprint(server), sha256Fingerprint(certificates->served.certificate()));
    EXPECT_TRUE(fake.sudoArgs().contains(pinFile()));
}

TEST_F(AppModelTrustTest, NothingConnectsWhenThereIsNothingToTrustOrThePinCannotBeWritten)
{
    // No attempt has been made yet, so there is no certificate under review to trust.
    EXPECT_FALSE(m->trustReviewedCertificate());
    EXPECT_FALSE(m->vpn().hasProcess());

    m->connect(QString());
    ASSERT_TRUE(m->vpn().certificateReview());
    // A file where the folder of pins should be.
    ASSERT_TRUE(test::writeFile(fake.path(u"home/config/Zelvo/trusted"_s), "in the way"));
    QSignalSpy changed(m.get(), &AppModel::trustedCertificatesChanged);
    const auto trusted = m->trustReviewedCertificate();
    ASSERT_FALSE(trusted);
    EXPECT_FALSE(trusted.error().isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(m->vpn().certificateReview()) << "the sheet stays to show the error";
    // Absence cannot be waited for as a condition, so the event loop runs a while to give a
    // wrongly started process time to show.
    test::spin(300);
    EXPECT_FALSE(sudoRan());
}

// A pin that is there but unusable (here a FIFO, whose open would wait for a writer forever) stops
// the attempt with its own outcome and reason: never the first-use question, never a hang.
TEST_F(AppModelTrustTest, APinThatCannotBeReadIsSaidAndAsksNothing)
{
    // Nothing has been pinned in this test, so the folder does not exist yet, and mkfifo creates
    // no parent folders.
    QDir().mkpath(QFileInfo(pinFile()).path());
    ::chmod(QFile::encodeName(QFileInfo(pinFile()).path()).constData(), 0700);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pinFile()).constData(), 0600), 0);
    m->connect(QString());
    EXPECT_FALSE(m->vpn().hasProcess());
    EXPECT_FALSE(m->vpn().certificateReview());
    ASSERT_TRUE(m->vpn().outcome());
    EXPECT_EQ(m->vpn().outcome()->cause, OutcomeCause::pinUnreadable);
    EXPECT_EQ(AttemptTexts::headline(*m->vpn().outcome()),
              u"The trusted certificate for this server cannot be read."_s);
    // The text is compared exactly, path included, so rewording the hint means changing it here
    // too.
    EXPECT_EQ(AttemptTexts::hint(*m->vpn().outcome()),
              pinFile() + u" is not a regular file. Forget it in the settings to be asked about the server's "
                          "certificate again."_s);
    test::spin(200);
    EXPECT_FALSE(sudoRan());
    // Forgetting it is the way out.
    EXPECT_TRUE(m->forgetPinnedCertificate(server));
    m->connect(QString());
    ASSERT_TRUE(m->vpn().outcome());
    // With the unusable pin gone, the same server counts as never seen.
    EXPECT_EQ(m->vpn().outcome()->cause, OutcomeCause::certificateUntrusted);
}

TEST_F(AppModelTrustTest, ForgettingAPinAsksAgainNextTime)
{
    m->connect(QString());
    ASSERT_TRUE(m->trustReviewedCertificate());
    connectAndWait(*m);
    // Clears the trace of the first connection, so the later check speaks only of the second.
    QFile::remove(fake.path(u"args"_s));

    QSignalSpy changed(m.get(), &AppModel::trustedCertificatesChanged);
    EXPECT_FALSE(m->forgetPinnedCertificate(u"vpn.example.com"_s)) << "another port has no pin";
    EXPECT_TRUE(m->forgetPinnedCertificate(server));
    EXPECT_FALSE(m->forgetPinnedCertificate(server));
    // Three calls, one signal: the two that found no pin to remove announce nothing.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(m->pinnedFingerprint(server));
    EXPECT_FALSE(QFileInfo::exists(pinFile()));

    m->connect(QString());
    EXPECT_FALSE(sudoRan());
    ASSERT_TRUE(m->vpn().outcome());
    EXPECT_EQ(m->vpn().outcome()->cause, OutcomeCause::certificateUntrusted);
}

} // namespace
