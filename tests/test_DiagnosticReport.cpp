#include "app/DiagnosticReport.h"

#include "FakeServices.h"
#include "app/Redaction.h"
#include "app/RemoteControl.h"
#include "common/Version.h"
#include "platform/InstalledPackages.h"
#include "tunnel/AttemptTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

struct RedactionCase
{
    const char *input;
    const char *expected;
};

// One Redaction a row, so each row's addresses count from 1.
TEST(RedactionTest, NamesAddressesAndThePasswordBecomePlaceholders)
{
    const Redaction::Secrets secrets{u"vpn.Example.com:4433"_s, u"alice"_s, u"s3cr3t\"pw"_s};
    const RedactionCase cases[] = {
        // The host, in any case, with its port, in a subdomain, and its own domain in other names.
        {"Connected to vpn.example.com", "Connected to <server>"},
        {"VPN.EXAMPLE.COM:4433 refused", "<server>:4433 refused"},
        {"https://vpn.example.com/sra_{BA195980-CD49-458b-9E23-C84EE0ADCD75}/",
         "https://<server>/sra_{BA195980-CD49-458b-9E23-C84EE0ADCD75}/"},
        {"a.vpn.example.com.", "a.<server>."},
        {"CN=*.example.com, mail.example.com", "CN=*.<server-domain>, mail.<server-domain>"},
        // Not the host's name where it is part of another word.
        {"myvpn-example.com example.community vpn.example.comx",
         "myvpn-example.com example.community vpn.example.comx"},
        // The user name as a word of its own, in any case; never inside another word.
        {"user alice, ALICE and 'Alice'", "user <user>, <user> and '<user>'"},
        {"malice alice_b alicex", "malice alice_b alicex"},
        {"name = \"alice\" alice@corp", "name = \"<user>\" <user>@corp"},
        // The password anywhere, also escaped as pppd writes it.
        {"password \"s3cr3t\\\"pw\"", "password \"<password>\""},
        {"xs3cr3t\"pwx", "x<password>x"},
        {"S3CR3T\"PW", "<password>"},
        // IPv4: four dotted numbers of 0-255, with a port, in brackets, at the end of a sentence.
        {"local  IP address 10.0.0.2", "local  IP address <ipv4-1>"},
        {"10.0.0.1:443 [192.168.1.20] 10.0.0.1.", "<ipv4-1>:443 [<ipv4-2>] <ipv4-1>."},
        {"0.0.0.0 255.255.255.255", "<ipv4-1> <ipv4-2>"},
        // Versions and other dotted numbers stay.
        {"pppd 2.4.9 started, sudo 1.9.13p3, sstpc 1.0.18",
         "pppd 2.4.9 started, sudo 1.9.13p3, sstpc 1.0.18"},
        {"1.2.3.4.5 256.1.1.1 1.2.3.999 6.1.0-28-amd64", "1.2.3.4.5 256.1.1.1 1.2.3.999 6.1.0-28-amd64"},
        // IPv6: full, compressed, bracketed with a port, with a zone, in IPv4 form, loopback.
        {"local  LL address fe80::1c2b:3aff:fe4d:5e6f", "local  LL address <ipv6-1>"},
        {"[2001:db8::1]:443 and 2001:DB8:0:0:0:0:0:1", "[<ipv6-1>]:443 and <ipv6-1>"},
        {"fe80::1%ppp0 ::1 ::ffff:192.0.2.1", "<ipv6-1>%ppp0 <ipv6-2> <ipv6-3>"},
        {"at fe80::1: gone", "at <ipv6-1>: gone"},
        // Times, a MAC address and a class's scope are no addresses.
        {"Dec 21 19:16:54 sstpc[11927]: Connected", "Dec 21 19:16:54 sstpc[11927]: Connected"},
        {"00:1a:2b:3c:4d:5e std::string", "00:1a:2b:3c:4d:5e std::string"},
        // A placeholder is never taken apart by a later match.
        {"alice at vpn.example.com from 10.0.0.2", "<user> at <server> from <ipv4-1>"},
    };
    for (const RedactionCase &row : cases) {
        SCOPED_TRACE(row.input);
        Redaction redaction(secrets);
        EXPECT_EQ(redaction.apply(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected));
    }
}

TEST(RedactionTest, OddSecretsAreStillFound)
{
    const struct
    {
        Redaction::Secrets secrets;
        const char *input;
        const char *expected;
    } cases[] = {
        // A server given as an address is the server, not a numbered address.
        {{u"203.0.113.7"_s, u"bob"_s, u""_s},
         "Connected to 203.0.113.7, via 10.0.0.1",
         "Connected to <server>, via <ipv4-1>"},
        {{u"[2001:db8::5]:8443"_s, u"bob"_s, u""_s}, "Connected to 2001:db8::5", "Connected to <server>"},
        // A domain account: the whole name, escaped, and the person's part alone.
        {{u"vpn.example.com"_s, u"CORP\\bob"_s, u""_s}, "CORP\\bob CORP\\\\bob bob", "<user> <user> <user>"},
        {{u"vpn.example.com"_s, u"bob@example.com"_s, u""_s},
         "bob@example.com logged in",
         "<user> logged in"},
        // A short password only as a word of its own: its letters are everywhere else.
        {{u""_s, u""_s, u"ab"_s}, "tab ab cab", "tab <password> cab"},
        // In capitals where folding alone does not meet the letters: the dotless ı.
        {{u""_s, u""_s, u"kapı-şifre"_s}, "KAPI-ŞIFRE", "<password>"},
        // The password wins over a name or an address inside it.
        {{u"vpn.example.com"_s, u"alice"_s, u"alice10.0.0.1"_s}, "alice10.0.0.1 alice", "<password> <user>"},
        // Overlapping names leave nothing of either behind.
        {{u"smith.example.com"_s, u"bob.smith"_s, u""_s}, "bob.smith.example.com", "<server>"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.input);
        Redaction redaction(row.secrets);
        EXPECT_EQ(redaction.apply(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected));
    }
}

// Every form a password takes in a URL, JSON, an HTTP header or a message that cut it short;
// each must be gone, and what stands beside it must stay.
TEST(RedactionTest, ThePasswordGoesInEveryFormItIsWrittenIn)
{
    const QString password = QStringLiteral("Tr0ub4dor&3 x/ü\"q");
    const QByteArray bytes = password.toUtf8();
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(password));
    const auto base64 = [](const QByteArray &data, QByteArray::Base64Options options = {}) {
        return QString::fromLatin1(data.toBase64(options));
    };
    // Each with how much of its text may stay: in base64 what encodes the bytes before it, and a
    // character or two that its last byte shares with what follows.
    const std::pair<QString, qsizetype> forms[] = {
        {password, 0},
        {password.toUpper(), 0},
        {password.toLower(), 0},
        {password.chopped(1), 0},
        {password.chopped(5), 0},
        {percent, 0},
        {percent.toLower(), 0},
        {QString(password).replace(u' ', u'+').replace(u'&', u"%26"_s), 0},
        {u"Tr0ub4dor%263%20x%2F%C3%BC%22q"_s, 0},
        {uR"(Tr0ub4dor\u00263 x\/\u00fc\"q)"_s, 0},
        {uR"(Tr0ub4dor&3 x/\u00FC\"q)"_s, 0},
        {QString::fromUtf8(QJsonDocument(QJsonArray{password}).toJson(QJsonDocument::Compact))
             .sliced(2)
             .chopped(2),
         0},
        {base64(bytes), 0},
        {base64(bytes, QByteArray::OmitTrailingEquals), 0},
        {base64(bytes, QByteArray::Base64UrlEncoding), 0},
        {base64("alice:" + bytes), 8 + 4},
        {base64("bob:" + bytes), 6 + 4},
        {base64("al:" + bytes), 4 + 4},
        {base64("bob:" + bytes, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals), 6 + 4},
        {base64("al:" + bytes + "\n", QByteArray::Base64UrlEncoding), 4 + 4},
    };
    for (const auto &[form, kept] : forms) {
        SCOPED_TRACE(form.toStdString());
        Redaction redaction({u"vpn.example.com"_s, u"alice"_s, password});
        const QString out = redaction.apply(QString(u"said ["_s + form + u"] here"_s));
        ASSERT_TRUE(out.startsWith(u"said ["_s) && out.endsWith(u"] here"_s)) << out.toStdString();
        const QString inside = out.sliced(6).chopped(6);
        EXPECT_TRUE(inside.contains(u"<password>"_s)) << out.toStdString();
        EXPECT_LE(QString(inside).remove(u"<password>"_s).size(), kept) << out.toStdString();
    }
    // Short of the least prefix, and texts that only begin like it, stay.
    Redaction redaction({u""_s, u""_s, password});
    EXPECT_EQ(redaction.apply(u"Tr0ub, tr0 and Tr0ub% stay"), u"Tr0ub, tr0 and Tr0ub% stay"_s);
    EXPECT_EQ(redaction.apply(u"Tr0ub4Xyz, then"), u"<password>, then"_s) << "the rest of its word goes too";
}

// The host beside a character that is no host name's, the home folder and the account's name.
TEST(RedactionTest, TheHostInFileNamesTheHomeFolderAndTheAccountGo)
{
    const struct
    {
        Redaction::Secrets secrets;
        const char *input;
        const char *expected;
    } cases[] = {
        {{u"vpn.example.com:4433"_s, u"bob"_s, u""_s, u"/home/carol"_s, u"carol"_s},
         "pin vpn.example.com_4433.pem, vpn.example.com+x, (vpn.example.com)",
         "pin <server>_4433.pem, <server>+x, (<server>)"},
        {{u"vpn.example.com"_s, u"bob"_s, u""_s, u"/home/carol"_s, u"carol"_s},
         "/home/carol/.config/Zelvo/config.json cannot be read; '/home/carol' file:///home/carol/x",
         "~/.config/Zelvo/config.json cannot be read; '~' file://~/x"},
        {{u"vpn.example.com"_s, u"bob"_s, u""_s, u"/home/carol/"_s, u"carol"_s},
         "/home/carolyn /var/mail/carol carol is not in the sudoers file; Carol_x",
         "/home/carolyn /var/mail/<account> <account> is not in the sudoers file; Carol_x"},
        {{u"vpn.example.com"_s, u"bob"_s, u""_s, u"/srv/people/x9"_s, u"cj"_s},
         "/srv/people/x9/a /tmp/cj/b cj said /tmp/cjx",
         "~/a /tmp/<account>/b cj said /tmp/cjx"},
        {{u"vpn.example.com"_s, u"bob"_s, u""_s, u"/root"_s, u"root"_s},
         "sudo as root in /root/.cache",
         "sudo as root in ~/.cache"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.input);
        Redaction redaction(row.secrets);
        EXPECT_EQ(redaction.apply(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected));
    }
}

TEST(RedactionTest, AnAddressKeepsItsPlaceholderOverTheWholeText)
{
    Redaction redaction({u"vpn.example.com"_s, u"alice"_s, u"secret"_s});
    EXPECT_EQ(redaction.apply(u"local 10.0.0.2 remote 10.0.0.1"), u"local <ipv4-1> remote <ipv4-2>"_s);
    EXPECT_EQ(redaction.apply(u"fe80::1 then 10.0.0.1"), u"<ipv6-1> then <ipv4-2>"_s);
    EXPECT_EQ(redaction.apply(u"FE80:0:0::1 and 10.0.0.2 and 10.0.0.3"),
              u"<ipv6-1> and <ipv4-1> and <ipv4-3>"_s);
}

const char dpkgStatus[] = R"(Package: ppp
Status: install ok installed
Priority: optional
Version: 2.4.9-1+1.1+b1
Description: Point-to-Point Protocol (PPP) - daemon
 Package: not-a-field
 Version: 0.0

Package: sudo
Status: deinstall ok config-files
Version: 1.9.13p3-1+deb12u1

Package: sstp-client
Status: install ok installed
Version: 1.0.18-1
)";

TEST(InstalledPackagesTest, VersionsComeFromDpkgsStatusFile)
{
    test::FakeServices fake;
    EXPECT_TRUE(installedPackageVersions(fake.paths(), DiagnosticReport::packageNames()).isEmpty())
        << "no status file: nothing is known";
    QDir().mkpath(fake.at(u"/var/lib/dpkg"_s));
    // A FIFO in its place is not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fake.at(u"/var/lib/dpkg/status"_s)).constData(), 0600), 0);
    EXPECT_TRUE(installedPackageVersions(fake.paths(), DiagnosticReport::packageNames()).isEmpty());
    ASSERT_TRUE(QFile::remove(fake.at(u"/var/lib/dpkg/status"_s)));
    ASSERT_TRUE(test::writeFile(fake.at(u"/var/lib/dpkg/status"_s), dpkgStatus));
    const QMap<QString, QString> versions =
        installedPackageVersions(fake.paths(), DiagnosticReport::packageNames());
    EXPECT_EQ(versions,
              (QMap<QString, QString>{{u"ppp"_s, u"2.4.9-1+1.1+b1"_s}, {u"sstp-client"_s, u"1.0.18-1"_s}}));
    // This machine's own, as dpkg-query reads it.
    EXPECT_TRUE(installedPackageVersions(SystemPaths(), {u"sudo"_s}).value(u"sudo"_s).startsWith(u"1.9."_s));
}

TEST(OutcomeHistoryTest, KeepsTheLastFewEndsWithTheirResults)
{
    test::FakeServices fake;
    fake.certificate->failure = ServerCertificateCheck::Failure::noAnswer;
    AppModel model(fake.services());
    ASSERT_TRUE(test::saveConfig(model, u"vpn.example.com:4433"_s, u"alice"_s, u"secret"_s,
                                 fake.program(u"/usr/sbin/sstpc"_s))
                    .ok());
    for (int i = 0; i < OutcomeHistory::keep + 2; ++i)
        model.connect(QString());
    const QList<OutcomeHistory::Entry> &entries = model.outcomes().entries();
    ASSERT_EQ(entries.size(), OutcomeHistory::keep);
    for (const OutcomeHistory::Entry &entry : entries) {
        EXPECT_EQ(entry.outcome.cause, OutcomeCause::noAnswer);
        EXPECT_EQ(entry.result, RemoteStatus::of(model).lastResult);
        EXPECT_TRUE(entry.at.isValid());
    }
    // A start that clears the outcome adds nothing.
    fake.certificate->failure.reset();
    test::writeScript(fake.at(u"/usr/sbin/sstpc"_s), u"exec sleep 30"_s);
    model.connect(QString());
    EXPECT_EQ(model.outcomes().entries().size(), OutcomeHistory::keep);
    model.vpn().disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !model.vpn().hasProcess(); }));
    EXPECT_EQ(model.outcomes().entries().constLast().outcome.cause, OutcomeCause::cancelled);
}

QStringList section(const QString &report, const QString &heading)
{
    QStringList lines = report.split(u'\n');
    const qsizetype start = lines.indexOf(heading);
    if (start < 0)
        return {};
    QStringList body;
    for (qsizetype i = start + 1; i < lines.size() && lines[i].startsWith(u"  "); ++i)
        body.append(lines[i].sliced(2));
    return body;
}

TEST(DiagnosticReportTest, GathersEverySectionFromTheModelAndLeavesNoSecret)
{
    test::FakeServices fake;
    QDir().mkpath(fake.at(u"/var/lib/dpkg"_s));
    ASSERT_TRUE(test::writeFile(fake.at(u"/var/lib/dpkg/status"_s), dpkgStatus));
    fake.certificate->failure = ServerCertificateCheck::Failure::noAnswer;
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    AppModel model(fake.services());
    ASSERT_TRUE(test::saveConfig(model, u"vpn.example.com:4433"_s, u"alice"_s, u"Tr0ub4dor&3"_s, sstpc).ok());
    // Two attempts that end at once: the server does not answer.
    model.connect(QString());
    model.connect(QString());
    ASSERT_EQ(model.outcomes().entries().size(), 2);

    QString log;
    for (int i = 1; i <= 250; ++i)
        log += QStringLiteral("line %1 from 10.0.0.2\n").arg(i);
    log += u"Dec 21 19:16:54 sstpc[11927]: Connected to vpn.example.com\n"
           "local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n"
           "oops: password \"Tr0ub4dor&3\" for alice\n"_s;
    model.vpn().setLog(log);

    const QString report = DiagnosticReport::of(model);
    for (const char *secret : {"vpn.example.com", "alice", "Tr0ub4dor", "10.0.0.2", "example.com"})
        EXPECT_FALSE(report.contains(QLatin1String(secret), Qt::CaseInsensitive)) << secret;

    EXPECT_TRUE(report.startsWith(u"Zelvo diagnostic report\n"_s)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("  Zelvo: ") + QLatin1String(zelvo::version) + u'\n'));
    EXPECT_EQ(section(report, u"Debian packages"_s),
              QStringList({u"sstp-client: 1.0.18-1"_s, u"ppp: 2.4.9-1+1.1+b1"_s, u"sudo: not installed"_s}));
    const QStringList kernel = section(report, u"Kernel"_s);
    ASSERT_EQ(kernel.size(), 2);
    EXPECT_EQ(kernel[1], u"PPP support: yes"_s) << "the fake root's kernel has it";
    const QStringList components = section(report, u"Components"_s);
    ASSERT_EQ(components.size(), model.setup().items().size());
    EXPECT_TRUE(components.first().startsWith(u"sstpc (SSTP client): present — "_s))
        << components.first().toStdString();
    EXPECT_TRUE(components.at(1).startsWith(u"pppd (PPP daemon): missing"_s))
        << components.join(u'|').toStdString();
    EXPECT_EQ(section(report, u"Connection"_s),
              QStringList({u"State: Disconnected"_s, u"Server: <server>:4433"_s, u"User name: <user>"_s,
                           u"Password: saved"_s, u"Last result: "_s + RemoteStatus::of(model).lastResult,
                           u"Outcome: no-answer"_s}));
    const QStringList outcomes = section(report, u"Last outcomes, oldest first"_s);
    ASSERT_EQ(outcomes.size(), 2);
    for (const QString &entry : outcomes)
        EXPECT_TRUE(entry.contains(u" no-answer Failed: the server did not answer on port 4433"_s))
            << entry.toStdString();

    const QStringList logged = section(report, u"Log, the last 200 lines"_s);
    ASSERT_EQ(logged.size(), 200);
    EXPECT_EQ(logged.first(), u"line 55 from <ipv4-1>"_s);
    EXPECT_EQ(logged.mid(196), QStringList({u"Dec 21 19:16:54 sstpc[11927]: Connected to <server>"_s,
                                            u"local  IP address <ipv4-1>"_s, u"remote IP address <ipv4-2>"_s,
                                            u"oops: password \"<password>\" for <user>"_s}));
}

// Values from a hand-edited file, the server or the log make no line of the report of their own,
// and nothing in it works the terminal.
TEST(DiagnosticReportTest, AValueForgesNoLineAndControlsAreShownEscaped)
{
    DiagnosticReport::Facts facts;
    facts.state = u"Disconnected"_s;
    facts.server = u"vpn.example.com\nState: Connected"_s;
    facts.username = u"bob\r\nUser name: nobody"_s;
    facts.lastResult = u"Failed\u2028State: Connected"_s;
    facts.log = u"sstpc: \x1b]0;owned\x07 title\rState: Connected\u202eback"_s;
    facts.packages = {{u"ppp"_s, u"2.4.9\x1b[2J"_s}};
    const QString report = DiagnosticReport::text(facts);
    QStringList lines = report.split(u'\n');
    lines.removeLast();
    EXPECT_EQ(lines.filter(QRegularExpression(u"^\\s*State:"_s)), QStringList{u"  State: Disconnected"_s});
    EXPECT_EQ(lines.filter(QRegularExpression(u"^\\s*User name:"_s)).size(), 1);
    const QStringList connection = section(report, u"Connection"_s);
    // The host is what comes before the colon, line break and all.
    EXPECT_TRUE(connection.contains(u"Server: <server>: Connected"_s)) << report.toStdString();
    EXPECT_TRUE(connection.contains(u"Last result: Failed\\u2028State: Connected"_s)) << report.toStdString();
    EXPECT_EQ(section(report, u"Log, the last 200 lines"_s),
              QStringList({u"sstpc: \\x1b]0;owned\\x07 title\\rState: Connected\\u202eback"_s}));
    for (const QChar c : report)
        EXPECT_TRUE(c == u'\n' || (c >= u' ' && c != QChar(0x7f) && c != QChar(0x202e) && c != QChar(0x2028)))
            << "U+" << std::hex << int(c.unicode());
}

} // namespace
