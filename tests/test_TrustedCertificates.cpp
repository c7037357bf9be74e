// The pins of trusted certificates, as files in a private folder.
#include "settings/TrustedCertificates.h"

#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the permission bits with setuid, setgid and sticky, or 0 when stat fails, so a missing
// path cannot pass for 0600 or 0700.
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
    // System adds entries such as FIFOs and broken links, which a plain listing leaves out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Two self-signed certificates, made once for all cases.
struct Certificates
{
    // Has to stay the first member: the initialisers below run in order of declaration and write
    // into this folder.
    QTemporaryDir dir;
    QSslCertificate first =
        test::CertificateMaker(dir.path()).selfSigned(u"first"_s, u"DNS:vpn.example.com"_s).certificate();
    // Made for the same host name as the first, so a test that swaps them sees a change of
    // certificate only.
    QSslCertificate second =
        test::CertificateMaker(dir.path()).selfSigned(u"second"_s, u"DNS:vpn.example.com"_s).certificate();
};

// Each test gets a fresh temporary folder and a store of its own, while the suite shares one pair
// of certificates. The two references bind while the fixture is constructed, which works because
// GoogleTest runs SetUpTestSuite before it builds the first fixture.
class TrustedCertificatesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<Certificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override
    {
        // Two null certificates compare equal, so without this stop a failed generation could let
        // comparisons further down pass.
        ASSERT_FALSE(first.isNull());
        ASSERT_FALSE(second.isNull());
    }

    static inline std::unique_ptr<Certificates> certificates;
    const QSslCertificate &first = certificates->first;
    const QSslCertificate &second = certificates->second;
    QTemporaryDir dir;
    // Below a folder that does not exist yet, as on a first run.
    const QString folder = dir.filePath(u"config/Zelvo/trusted"_s);
    // Built from folder, which is built from dir, so these members must keep their order.
    TrustedCertificates trusted{folder};
    const ServerAddress server{u"vpn.example.com"_s, 8443};
};

TEST_F(TrustedCertificatesTest, PinIsWrittenPrivatelyAndReadBack)
{
    // Looking up a pin before the folder exists gives an empty answer.
    EXPECT_FALSE(trusted.pinned(server));
    const auto written = trusted.pin(server, first);
    ASSERT_TRUE(written) << written.error().toStdString();

    const QString path = trusted.pathFor(server);
    EXPECT_EQ(path, folder + u"/vpn.example.com_8443.pem"_s);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(test::readFile(path), first.toPem());
    EXPECT_EQ(trusted.pinned(server), first);
    // The pin belongs to the host and the port.
    EXPECT_FALSE(trusted.pinned({u"vpn.example.com"_s, 443}));
    EXPECT_FALSE(trusted.pinned({u"other.example.com"_s, 8443}));
    // A second store on the same folder finds the pin, so the answer comes from disk and not from
    // the memory of the object that wrote it.
    EXPECT_EQ(TrustedCertificates(folder).pinned(server), first);
}

TEST_F(TrustedCertificatesTest, AFolderOthersMayWriteToIsClosedBeforeAPinGoesIn)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // Qt's flags hold one hex digit each for owner, user, group and other, so 0x7777 becomes mode
    // 0777. Setting the mode only when the folder is created would leave it open here.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(trusted.pin(server, first));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(TrustedCertificatesTest, ReplacingKeepsOneFileAndNoTemporaries)
{
    ASSERT_TRUE(trusted.pin(server, first));
    // As a write killed halfway would leave it.
    ASSERT_TRUE(test::writeFile(folder + u"/.pin.Ab12Cd"_s, "-----BEGIN CERT"));
    // This call must both replace the first pin and clear the leftover; entriesOf lists hidden
    // names, so a remaining .pin. file would show.
    ASSERT_TRUE(trusted.pin(server, second));

    EXPECT_EQ(entriesOf(folder), QStringList{u"vpn.example.com_8443.pem"_s});
    EXPECT_EQ(trusted.pinned(server), second);
    EXPECT_EQ(modeOf(trusted.pathFor(server)), 0600u);
}

TEST_F(TrustedCertificatesTest, ForgetRemovesOnlyThatServersPin)
{
    // The same host with another port gets its own file, ending in _443.pem instead of _8443.pem.
    const ServerAddress otherPort{u"vpn.example.com"_s, 443};
    ASSERT_TRUE(trusted.pin(server, first));
    ASSERT_TRUE(trusted.pin(otherPort, second));

    EXPECT_TRUE(trusted.forget(server));
    EXPECT_FALSE(trusted.pinned(server));
    EXPECT_FALSE(QFileInfo::exists(trusted.pathFor(server)));
    EXPECT_EQ(trusted.pinned(otherPort), second);
    // The result tells whether a pin was removed, so a second call for the same server gives
    // false.
    EXPECT_FALSE(trusted.forget(server)) << "there was nothing left to forget";
}

// Whatever the host setting holds, its pin is a plain, visible file right in the folder, and two
// hosts share one only when they are the same name in another case.
TEST_F(TrustedCertificatesTest, EveryHostNamesItsOwnFileInsideTheFolder)
{
    // The names try to leave the folder, to hide the file or to collide. For example, a/b and
    // a%2Fb would share a file if the slash were escaped as %2F but the percent sign were left
    // alone.
    const QStringList hosts = {u"../x"_s,
                               u".."_s,
                               u"."_s,
                               u"a/b"_s,
                               u"a%2Fb"_s,
                               u"a\\b"_s,
                               u".hidden"_s,
                               u"[::1]"_s,
                               u"::1"_s,
                               u"~"_s,
                               u"x_1.pem"_s,
                               u"x"_s,
                               u"d\u00e9.example"_s,
                               u"a b"_s,
                               u"/etc/passwd"_s,
                               u"vpn.example.com"_s};
    QSet<QString> names;
    for (const QString &host : hosts) {
        SCOPED_TRACE(host.toStdString());
        const ServerAddress address{host, 443};
        const QFileInfo path(trusted.pathFor(address));
        ASSERT_FALSE(path.fileName().isEmpty());
        // An unescaped a/b would have folder/a as its parent and fail here.
        EXPECT_EQ(path.absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_FALSE(path.fileName().startsWith(u'.'));
        EXPECT_TRUE(path.fileName().endsWith(u"_443.pem"_s));
        names.insert(path.fileName());

        ASSERT_TRUE(trusted.pin(address, first));
        EXPECT_TRUE(QFileInfo::exists(path.absoluteFilePath()));
        EXPECT_EQ(trusted.pinned(address), first);
    }
    // The set drops duplicates, so 16 names for 16 hosts means that no two share a file.
    EXPECT_EQ(names.size(), hosts.size());
    EXPECT_EQ(entriesOf(folder).size(), hosts.size()) << entriesOf(folder).join(u' ').toStdString();
    EXPECT_EQ(entriesOf(dir.path()), QStringList{u"config"_s}) << "nothing was written outside the folder";

    EXPECT_EQ(trusted.pathFor({u"VPN.Example.COM"_s, 443}), trusted.pathFor({u"vpn.example.com"_s, 443}));
    // The loop stored this pin under the lower-case name.
    EXPECT_EQ(trusted.pinned({u"VPN.Example.COM"_s, 443}), first);
    // Parsing takes the brackets off, which leads to the file of ::1; the literal host [::1] in
    // the list has a different one.
    EXPECT_EQ(trusted.pathFor(ServerAddress::parse(u"[::1]:443"_s)), trusted.pathFor({u"::1"_s, 443}));
}

TEST_F(TrustedCertificatesTest, EmptyHostHasNoPin)
{
    const ServerAddress nobody{u""_s, 443};
    EXPECT_TRUE(trusted.pathFor(nobody).isEmpty());
    EXPECT_FALSE(trusted.pin(nobody, first));
    EXPECT_FALSE(trusted.pinned(nobody));
    EXPECT_FALSE(trusted.forget(nobody));
    // pin() creates the folder when it stores something, so a refused host must be turned away
    // before that step.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(TrustedCertificatesTest, CorruptOrHugeFileReadsAsNoPin)
{
    const QByteArray pem = first.toPem();
    // 2 << 20 is 2,097,152 newlines, put around a whole certificate. Both orders are tried because
    // a reader that merely stopped after some number of bytes would still find the certificate at
    // the start.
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
        EXPECT_EQ(read.error(), trusted.pathFor(server) + u" holds no certificate."_s);
    }
    // A folder where the file should be.
    QFile::remove(trusted.pathFor(server));
    // mkpath cannot make a folder where a file stands, so the last row's file had to go first.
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
        // A failed ASSERT in one of these returns from the lambda only; the loop still goes on to
        // read().
        std::function<void()> make;
        QString problem; // empty: usable
    } cases[] = {
        {"a pin", [&] { ASSERT_TRUE(trusted.pin(server, first)); }, {}},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         path + u" is not a regular file."_s},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, path + u" is not a regular file."_s},
        {"a link to a pin",
         [&] {
             // The target is a proper pin written by the store itself, so the link is the only
             // reason left to refuse it.
             ASSERT_TRUE(trusted.pin(ServerAddress{u"other.example.com"_s, 443}, first));
             ASSERT_TRUE(QFile::link(trusted.pathFor(ServerAddress{u"other.example.com"_s, 443}), path));
         },
         path + u" is a symbolic link."_s},
        {"a pin others may change",
         [&] {
             ASSERT_TRUE(trusted.pin(server, first));
             // Leaves mode 0620 on a file whose content is still good, so the group's write bit
             // alone decides.
             QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup);
         },
         path + u" or its folder can be changed by another account."_s},
        {"a pin in a folder others may change",
         [&] {
             // The order matters: pin() sets the folder back to 0700, so opening the folder first
             // would be undone.
             ASSERT_TRUE(trusted.pin(server, first));
             ::chmod(QFile::encodeName(folder).constData(), 0777);
         },
         path + u" or its folder can be changed by another account."_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(folder).removeRecursively();
        // The row before may leave a link, a FIFO or an open folder behind, so each row starts
        // from an empty one. Its mode is set outright because mkpath's result depends on the
        // umask, and a wider mode would change the reported problem.
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        row.make();
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
        // open would hang on that row.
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
    // No file counts as a successful read that holds nothing: the result is true and its value is
    // empty, unlike the errors above.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value());
}

} // namespace
