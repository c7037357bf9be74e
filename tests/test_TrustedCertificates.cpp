// The pins of trusted certificates, as files in a private folder.
#include "settings/TrustedCertificates.h"

#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every name in the folder, hidden ones included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Two self-signed certificates, made once for all cases.
struct Certificates
{
    QTemporaryDir dir;
    QSslCertificate first =
        test::CertificateMaker(dir.path()).selfSigned("first", "DNS:vpn.example.com").certificate();
    QSslCertificate second =
        test::CertificateMaker(dir.path()).selfSigned("second", "DNS:vpn.example.com").certificate();
};

class TrustedCertificatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(second.isNull());
    }

    static inline std::unique_ptr<Certificates> certificates;
    const QSslCertificate &first = certificates->first;
    const QSslCertificate &second = certificates->second;
    QTemporaryDir dir;
    // Below a folder that does not exist yet, as on a first run.
    const QString folder = dir.filePath("config/Zelvo/trusted");
    TrustedCertificates trusted{folder};
    const ServerAddress server{"vpn.example.com", 8443};
};

TEST_F(TrustedCertificatesTest, PinIsWrittenPrivatelyAndReadBack)
{
    EXPECT_FALSE(trusted.pinned(server));
    const auto written = trusted.pin(server, first);
    ASSERT_TRUE(written) << written.error().toStdString();

    const QString path = trusted.pathFor(server);
    EXPECT_EQ(path, folder + "/vpn.example.com_8443.pem");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(test::readFile(path), first.toPem());
    EXPECT_EQ(trusted.pinned(server), first);
    // The pin belongs to the host and the port.
    EXPECT_FALSE(trusted.pinned({"vpn.example.com", 443}));
    EXPECT_FALSE(trusted.pinned({"other.example.com", 8443}));
    EXPECT_EQ(TrustedCertificates(folder).pinned(server), first);
}

TEST_F(TrustedCertificatesTest, AFolderOthersMayWriteToIsClosedBeforeAPinGoesIn)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(trusted.pin(server, first));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(TrustedCertificatesTest, ReplacingKeepsOneFileAndNoTemporaries)
{
    ASSERT_TRUE(trusted.pin(server, first));
    // As a write killed halfway would leave it.
    ASSERT_TRUE(test::writeFile(folder + "/.pin.Ab12Cd", "-----BEGIN CERT"));
    ASSERT_TRUE(trusted.pin(server, second));

    EXPECT_EQ(entriesOf(folder), QStringList{"vpn.example.com_8443.pem"});
    EXPECT_EQ(trusted.pinned(server), second);
    EXPECT_EQ(modeOf(trusted.pathFor(server)), 0600u);
}

TEST_F(TrustedCertificatesTest, ForgetRemovesOnlyThatServersPin)
{
    const ServerAddress otherPort{"vpn.example.com", 443};
    ASSERT_TRUE(trusted.pin(server, first));
    ASSERT_TRUE(trusted.pin(otherPort, second));

    EXPECT_TRUE(trusted.forget(server));
    EXPECT_FALSE(trusted.pinned(server));
    EXPECT_FALSE(QFileInfo::exists(trusted.pathFor(server)));
    EXPECT_EQ(trusted.pinned(otherPort), second);
    EXPECT_FALSE(trusted.forget(server)) << "there was nothing left to forget";
}

// Whatever the host setting holds, its pin is a plain, visible file right in the folder, and two
// hosts share one only when they are the same name in another case.
TEST_F(TrustedCertificatesTest, EveryHostNamesItsOwnFileInsideTheFolder)
{
    const QStringList hosts = {
        "../x", "..", ".",       "a/b", "a%2Fb",           "a\\b", ".hidden",     "[::1]",
        "::1",  "~",  "x_1.pem", "x",   "d\u00e9.example", "a b",  "/etc/passwd", "vpn.example.com"};
    QSet<QString> names;
    for (const QString &host : hosts) {
        SCOPED_TRACE(host.toStdString());
        const ServerAddress address{host, 443};
        const QFileInfo path(trusted.pathFor(address));
        ASSERT_FALSE(path.fileName().isEmpty());
        EXPECT_EQ(path.absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_FALSE(path.fileName().startsWith('.'));
        EXPECT_TRUE(path.fileName().endsWith("_443.pem"));
        names.insert(path.fileName());

        ASSERT_TRUE(trusted.pin(address, first));
        EXPECT_TRUE(QFileInfo::exists(path.absoluteFilePath()));
        EXPECT_EQ(trusted.pinned(address), first);
    }
    EXPECT_EQ(names.size(), hosts.size());
    EXPECT_EQ(entriesOf(folder).size(), hosts.size()) << entriesOf(folder).join(' ').toStdString();
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"config"}) << "nothing was written outside the folder";

    EXPECT_EQ(trusted.pathFor({"VPN.Example.COM", 443}), trusted.pathFor({"vpn.example.com", 443}));
    EXPECT_EQ(trusted.pinned({"VPN.Example.COM", 443}), first);
    EXPECT_EQ(trusted.pathFor(ServerAddress::parse("[::1]:443")), trusted.pathFor({"::1", 443}));
}

TEST_F(TrustedCertificatesTest, EmptyHostHasNoPin)
{
    const ServerAddress nobody{"", 443};
    EXPECT_TRUE(trusted.pathFor(nobody).isEmpty());
    EXPECT_FALSE(trusted.pin(nobody, first));
    EXPECT_FALSE(trusted.pinned(nobody));
    EXPECT_FALSE(trusted.forget(nobody));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(TrustedCertificatesTest, CorruptOrHugeFileReadsAsNoPin)
{
    const QByteArray pem = first.toPem();
    const QByteArray huge(2 << 20, '\n');
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"text", "not a certificate\n"},
        {"cut short", pem.left(pem.size() / 2)},
        {"broken base64", "-----BEGIN CERTIFICATE-----\n!!!!not base64!!!!\n-----END CERTIFICATE-----\n"},
        {"DER", first.toDer()},
        {"huge, the certificate at the end", huge + pem},
        {"huge, the certificate at the start", pem + huge},
    };
    QDir().mkpath(folder);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(test::writeFile(trusted.pathFor(server), row.content));
        EXPECT_FALSE(trusted.pinned(server));
        // Unusable is not the same as absent: nothing may replace it unseen.
        const auto read = trusted.read(server);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), trusted.pathFor(server) + " holds no certificate.");
    }
    // A folder where the file should be.
    QFile::remove(trusted.pathFor(server));
    ASSERT_TRUE(QDir().mkpath(trusted.pathFor(server)));
    EXPECT_FALSE(trusted.pinned(server));
}

// What is there but cannot be the pin says why, at once, whatever it is; only no file is no pin.
TEST_F(TrustedCertificatesTest, APinThatIsThereButNotUsableSaysWhyWithoutBlocking)
{
    const QString path = trusted.pathFor(server);
    const struct
    {
        const char *name;
        std::function<void()> make;
        QString problem; // empty: usable
    } cases[] = {
        {"a pin", [&] { ASSERT_TRUE(trusted.pin(server, first)); }, {}},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         path + " is not a regular file."},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, path + " is not a regular file."},
        {"a link to a pin",
         [&] {
             ASSERT_TRUE(trusted.pin(ServerAddress{"other.example.com", 443}, first));
             ASSERT_TRUE(QFile::link(trusted.pathFor(ServerAddress{"other.example.com", 443}), path));
         },
         path + " is a symbolic link."},
        {"a pin others may change",
         [&] {
             ASSERT_TRUE(trusted.pin(server, first));
             QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup);
         },
         path + " or its folder can be changed by another account."},
        {"a pin in a folder others may change",
         [&] {
             ASSERT_TRUE(trusted.pin(server, first));
             ::chmod(QFile::encodeName(folder).constData(), 0777);
         },
         path + " or its folder can be changed by another account."},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        row.make();
        const auto read = trusted.read(server);
        if (row.problem.isEmpty()) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read.value(), first);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), row.problem);
        }
    }
    QDir(folder).removeRecursively();
    const auto none = trusted.read(server);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value());
}

} // namespace
