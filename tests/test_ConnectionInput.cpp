// Which servers and user names may go to the tunnel client, and the words for those that may not.
#include "common/ConnectionInput.h"

#include "TestSupport.h"

namespace {

// Texts that more than one row expects. The rows compare the whole string, so a change of one
// character in the wording, curly quotes included, fails them.
const QString notAServer =
    QStringLiteral("The server must be a host name, an IPv4 address or an IPv6 address in "
                   "brackets, optionally followed by “:port”.");
const QString badPort = QStringLiteral("The port must be a number from 1 to 65535.");
const QString dash = QStringLiteral("The server must not begin with “-”.");
const QString control = QStringLiteral("The server must not contain control characters.");

TEST(ConnectionInputTest, ServersThatMayGo)
{
    // std::nullopt means nothing stands in the way. The list holds edges of what passes: port
    // 65535, a name of one letter, an underscore, a hyphen at the end of a name, and an IPv6
    // address bare as well as in brackets.
    for (const char *server :
         {"vpn.example.com", "vpn.example.com:4433", "s", "a-b.c-d", "VPN.Example.COM", "10.0.0.1",
          "10.0.0.1:443", "[2001:db8::1]", "[2001:db8::1]:8443", "[::ffff:10.0.0.1]:1", "::1", "2001:db8::1",
          "xn--bcher-kva.example", "vpn.example.com:65535", "host-", "vpn_1.corp.example"}) {
        EXPECT_EQ(ConnectionInput::serverProblem(QString::fromUtf8(server)), std::nullopt) << server;
    }
}

TEST(ConnectionInputTest, ServersThatMayNotGoAndWhy)
{
    // Each row pairs an input with the one text expected for it, so the rows also fix which check
    // wins: “-vpn.example.com:443” is told of its dash although the rest is well formed. After one
    // colon, “44a” is a bad port, but “+443” makes the whole input no server. A second colon
    // outside brackets, as in “host:443:1”, brings the IPv6 text instead. The NUL row passes its
    // length, 6, because fromUtf8 would otherwise stop at the NUL and see only “host”.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("-V"), dash},
        {QStringLiteral("--ca-cert=/etc/shadow"), dash},
        {QStringLiteral("-vpn.example.com:443"), dash},
        {QString::fromUtf8("host\0x", 6), control},
        {QStringLiteral("vpn.example.com\t"), control},
        {QStringLiteral("vpn\nexample.com"), control},
        {QStringLiteral("a b"), notAServer},
        {QStringLiteral("vpn..example.com"), notAServer},
        {QStringLiteral(".example.com"), notAServer},
        {QStringLiteral("vpn.example.com."), notAServer},
        {QStringLiteral("https://vpn.example.com"), notAServer},
        {QStringLiteral("user@vpn.example.com"), notAServer},
        {QStringLiteral(":443"), notAServer},
        {QString(254, u'a'), notAServer},
        {QString(64, u'a') + QStringLiteral(".com"), notAServer},
        {QStringLiteral("vpn.example.com:"), badPort},
        {QStringLiteral("vpn.example.com:0"), badPort},
        {QStringLiteral("vpn.example.com:65536"), badPort},
        {QStringLiteral("vpn.example.com:+443"), notAServer},
        {QStringLiteral("vpn.example.com:44a"), badPort},
        {QStringLiteral("[::1]:0"), badPort},
        {QStringLiteral("[::1"), QStringLiteral("The address in brackets is not an IPv6 address.")},
        {QStringLiteral("[-V]"), QStringLiteral("The address in brackets is not an IPv6 address.")},
        {QStringLiteral("[vpn.example.com]"),
         QStringLiteral("The address in brackets is not an IPv6 address.")},
        {QStringLiteral("[::1]-V"), QStringLiteral("Only “:port” may follow the address in brackets.")},
        {QStringLiteral("host:443:1"),
         QStringLiteral("The server is not an IPv6 address; write one with a port as [address]:port.")},
        {QStringLiteral("bücher.example"),
         QStringLiteral("Write the server in ASCII: an international name in its “xn--” form.")},
        {QString(), QStringLiteral("Enter the server's host name or address.")},
    };
    // A std::nullopt result differs from every text, so a row also fails when its server is let
    // through.
    for (const auto &[server, problem] : rows)
        EXPECT_EQ(ConnectionInput::serverProblem(server), problem) << server.toStdString();
}

TEST(ConnectionInputTest, UserNames)
{
    // User names are freer than servers: spaces, a backslash, “@” and letters beyond ASCII pass,
    // and a hyphen inside the name does no harm.
    for (const char *username : {"alice", "DOMAIN\\alice", "first last", "al-ice", "alice@example.com", "ä"})
        EXPECT_EQ(ConnectionInput::usernameProblem(QString::fromUtf8(username)), std::nullopt) << username;
    // U+0085 lies outside ASCII yet counts as a control character, so a check for codes below 32
    // alone would not do.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("-alice"), QStringLiteral("The username must not begin with “-”.")},
        {QStringLiteral("--password=x"), QStringLiteral("The username must not begin with “-”.")},
        {QString::fromUtf8("al\0ice", 6),
         QStringLiteral("The username must not contain control characters.")},
        {QStringLiteral("alice\n"), QStringLiteral("The username must not contain control characters.")},
        {QStringLiteral("al\u0085ice"), QStringLiteral("The username must not contain control characters.")},
        {QString(257, u'u'), QStringLiteral("The username must not be longer than 256 characters.")},
    };
    // The longest name that passes; the row above with one character more, 257, is refused.
    EXPECT_EQ(ConnectionInput::usernameProblem(QString(256, u'u')), std::nullopt);
    for (const auto &[username, problem] : rows)
        EXPECT_EQ(ConnectionInput::usernameProblem(username), problem) << username.toStdString();
}

} // namespace
