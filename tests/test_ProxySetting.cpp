// Which typed-in proxies the client can use as written, what it gets for them, and the words for
// those it cannot.
#include "common/ProxySetting.h"

#include "TestSupport.h"

namespace {

const QString notAProxy = QStringLiteral("The proxy must be a host name, an IPv4 address or an IPv6 "
                                         "address in brackets, followed by “:port”.");
const QString noPort = QStringLiteral("Give the proxy's port: http://host:port.");
const QString badPort = QStringLiteral("The proxy's port must be a number from 1 to 65535.");
const QString passwordInUrl =
    QStringLiteral("Leave the password out of the proxy's address: enter it in its own field.");
const QString oneAt =
    QStringLiteral("Write the proxy's user name before a single “@”, or leave out the “@”.");

TEST(ProxySettingTest, ProxiesThatMayGoAndTheClientsWords)
{
    struct Row
    {
        const char *typed;
        const char *host;
        int port;
        const char *user;
        const char *url;
    };
    const Row rows[] = {
        {"http://proxy.example.com:3128", "proxy.example.com", 3128, "", "http://proxy.example.com:3128"},
        {"  HTTP://proxy:8080/ ", "proxy", 8080, "", "http://proxy:8080"},
        {"proxy:3128", "proxy", 3128, "", "http://proxy:3128"},
        {"http://bob@10.0.0.1:3128", "10.0.0.1", 3128, "bob", "http://bob@10.0.0.1:3128"},
        {"http://DOMAIN\\bob smith@proxy:1", "proxy", 1, "DOMAIN\\bob smith",
         "http://DOMAIN\\bob smith@proxy:1"},
        {"http://[2001:db8::1]:65535", "2001:db8::1", 65535, "", "http://[2001:db8::1]:65535"},
        {"http://%1@proxy:3128", "proxy", 3128, "%1", "http://%1@proxy:3128"},
    };
    for (const Row &row : rows) {
        const auto parsed = ProxySetting::parse(QString::fromUtf8(row.typed));
        ASSERT_TRUE(parsed.ok()) << row.typed << ": " << parsed.error().toStdString();
        const ProxySetting expected{QString::fromUtf8(row.host), row.port, QString::fromUtf8(row.user)};
        EXPECT_EQ(parsed.value(), expected) << row.typed;
        EXPECT_EQ(parsed.value().clientArguments(),
                  QStringList({QStringLiteral("--proxy"), QString::fromUtf8(row.url)}))
            << row.typed;
    }
}

TEST(ProxySettingTest, ProxiesThatMayNotGoAndWhy)
{
    const std::pair<QString, QString> rows[] = {
        {QString(), QStringLiteral("Enter the proxy as http://host:port.")},
        {QStringLiteral("   "), QStringLiteral("Enter the proxy as http://host:port.")},
        // A password never goes into the address, whichever way it is written.
        {QStringLiteral("http://bob:s3cret@proxy:3128"), passwordInUrl},
        {QStringLiteral("http://bob:@proxy:3128"), passwordInUrl},
        {QStringLiteral("http://bob:p@ss@proxy:3128"), passwordInUrl},
        // The client would take what follows the first "@" for the host.
        {QStringLiteral("http://bob@example.com@proxy:3128"), oneAt},
        {QStringLiteral("http://@proxy:3128"), oneAt},
        {QString(48, u'u') + QStringLiteral("@proxy:3128"),
         QStringLiteral("The proxy's user name is too long.")},
        {QStringLiteral("https://proxy:3128"),
         QStringLiteral("Only an HTTP proxy can be used: enter it as http://host:port.")},
        {QStringLiteral("socks5://proxy:1080"),
         QStringLiteral("Only an HTTP proxy can be used: enter it as http://host:port.")},
        {QStringLiteral("http://prox\ny:3128"),
         QStringLiteral("The proxy must not contain control characters.")},
        {QStringLiteral("http://proxy\t:3128"),
         QStringLiteral("The proxy must not contain control characters.")},
        {QStringLiteral("http://proxy"), noPort},
        {QStringLiteral("http://[::1]"), noPort},
        {QStringLiteral("http://proxy:"), badPort},
        {QStringLiteral("http://proxy:0"), badPort},
        {QStringLiteral("http://proxy:65536"), badPort},
        {QStringLiteral("http://proxy:3128/path"), badPort},
        {QStringLiteral("http://proxy:+3128"), badPort},
        {QStringLiteral("http://:3128"), notAProxy},
        {QStringLiteral("http://-V:3128"), notAProxy},
        {QStringLiteral("http://pro xy:3128"), notAProxy},
        {QStringLiteral("http://[proxy]:3128"), notAProxy},
        {QStringLiteral("http://[::1]3128"), notAProxy},
        {QStringLiteral("http://[::1:3128"), notAProxy},
        {QStringLiteral("http://2001:db8::1"),
         QStringLiteral("Write an IPv6 address of the proxy in brackets: http://[address]:port.")},
    };
    for (const auto &[typed, problem] : rows) {
        const auto parsed = ProxySetting::parse(typed);
        ASSERT_FALSE(parsed.ok()) << typed.toStdString();
        EXPECT_EQ(parsed.error(), problem) << typed.toStdString();
    }
}

TEST(ProxySettingTest, CredentialsTheClientCanSend)
{
    // user:password goes out as one Basic line only up to 48 bytes; "@" would end the user part.
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", u"se:cr et"), std::nullopt);
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", QString(44, u'p')), std::nullopt);
    EXPECT_EQ(ProxySetting::credentialsProblem(u"", QString()), std::nullopt);
    const QString tooLong =
        QStringLiteral("The proxy's user name and password together may be at most 47 bytes long.");
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", QString(45, u'p')), tooLong);
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", QString(23, u'ä')), tooLong);
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", u"p@ss"),
              QStringLiteral("The proxy's password cannot contain “@”: the VPN client cannot send it."));
    EXPECT_EQ(ProxySetting::credentialsProblem(u"bob", u"line\nbreak"),
              QStringLiteral("The proxy's password must not contain control characters."));
    EXPECT_EQ(ProxySetting::serverPortProblem(443), std::nullopt);
    EXPECT_EQ(ProxySetting::serverPortProblem(8443),
              QStringLiteral("Through a proxy the VPN server can be reached on port 443 only, not on 8443."));
}

} // namespace
