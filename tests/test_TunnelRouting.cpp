// What the user lists to go through the tunnel, how it is kept, and what the card reads back from
// the kernel's tables and the resolver's files.
#include "common/TunnelRouting.h"
#include "platform/SystemPaths.h"
#include "settings/Preferences.h"
#include "tunnel/TunnelNetwork.h"

#include "TestSupport.h"

#include <QDir>

namespace {

TEST(TunnelRoutingTest, NetworksAreCheckedAndKeptInTheirPlainForm)
{
    const auto parsed =
        TunnelRouting::parseNetworks(u"10.0.0.0/8, fd00:0::/8;192.0.2.7\n10.0.0.0/08  2001:db8::1");
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    EXPECT_EQ(parsed.value(),
              (QStringList{QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8"),
                           QStringLiteral("192.0.2.7/32"), QStringLiteral("2001:db8::1/128")}));
    // Blanks alone are no mistake: the result is a success with an empty list.
    EXPECT_EQ(TunnelRouting::parseNetworks(u"  ").value(), QStringList());

    const std::pair<const char16_t *, QString> bad[] = {
        {u"10.1.0.0/8",
         QStringLiteral("“10.1.0.0/8” is not where its network begins: did you mean 10.0.0.0/8?")},
        {u"0.0.0.0/0",
         QStringLiteral("“0.0.0.0/0” is all traffic: choose “Send all traffic through the VPN”.")},
        {u"10.0.0.0/33", QStringLiteral("“10.0.0.0/33” needs a prefix length from 1 to 32.")},
        {u"fd00::/129", QStringLiteral("“fd00::/129” needs a prefix length from 1 to 128.")},
        {u"10.0.0.0/+8", QStringLiteral("“10.0.0.0/+8” needs a prefix length from 1 to 32.")},
        {u"10.0.0.0/", QStringLiteral("“10.0.0.0/” needs a prefix length from 1 to 32.")},
        {u"010.0.0.0/8", QStringLiteral("“010.0.0.0/8” is not an IPv4 or IPv6 network such as 10.0.0.0/8.")},
        {u"10.1/16", QStringLiteral("“10.1/16” is not an IPv4 or IPv6 network such as 10.0.0.0/8.")},
        {u"corp.example",
         QStringLiteral("“corp.example” is not an IPv4 or IPv6 network such as 10.0.0.0/8.")},
        {u"fe80::1%eth0",
         QStringLiteral("“fe80::1%eth0” is not an IPv4 or IPv6 network such as 10.0.0.0/8.")},
        {u"127.0.0.0/8", QStringLiteral("“127.0.0.0/8” is not a network the VPN can reach.")},
        {u"224.0.0.0/4", QStringLiteral("“224.0.0.0/4” is not a network the VPN can reach.")},
        {u"fe80::/10", QStringLiteral("“fe80::/10” is not a network the VPN can reach.")},
    };
    for (const auto &[text, problem] : bad) {
        const auto result = TunnelRouting::parseNetworks(text);
        ASSERT_FALSE(result.ok()) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(result.error(), problem);
    }

    QStringList many;
    // The bound is inclusive, so the list holds one network more than allowed. The networks differ
    // from each other, so dropping duplicates cannot bring the count back under the limit.
    for (int i = 0; i <= TunnelRouting::maxNetworks; ++i)
        many << QStringLiteral("10.0.%1.0/24").arg(i);
    EXPECT_EQ(TunnelRouting::parseNetworks(many.join(u',')).error(),
              QStringLiteral("At most 32 networks can be listed."));
}

TEST(TunnelRoutingTest, DomainsAreNamesInLowerCase)
{
    // Lower case and the dropped final dot make "Corp.Example." equal to the later "corp.example",
    // which is why three entries give two, in the order they first appeared.
    EXPECT_EQ(TunnelRouting::parseDomains(u"Corp.Example., intranet corp.example").value(),
              (QStringList{QStringLiteral("corp.example"), QStringLiteral("intranet")}));
    // One fault each: a leading tilde, an empty label, the dot alone, a letter outside ASCII and a
    // slash.
    for (const char16_t *bad : {u"~corp.example", u"corp..example", u".", u"bücher.example", u"a/b"})
        EXPECT_FALSE(TunnelRouting::parseDomains(bad).ok()) << QString::fromUtf16(bad).toStdString();
}

// Keeps the preferences in a temporary folder, so the tests neither read nor change those of the
// user who runs them.
class RoutingPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        paths = SystemPaths({}, {dir.path(), {}, {}});
        // The tests that write their JSON by hand bypass Preferences::save, so the folder is made
        // here and not left to it.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Zelvo"))));
    }
    void write(const QByteArray &json) const
    {
        // A failed ASSERT in a helper leaves the helper and not the test calling it, but the test
        // is still marked as failed.
        ASSERT_TRUE(test::writeFile(Preferences::filePath(paths), json));
    }

    QTemporaryDir dir;
    SystemPaths paths;
};

TEST_F(RoutingPreferencesTest, AllTrafficByDefaultAndTheListReadsBack)
{
    EXPECT_TRUE(Preferences::load(paths).routing.allTraffic);
    Preferences listed;
    // In order: not all traffic, the networks, the domains. Both kinds of network are there, so
    // the comparison after loading covers IPv4 and IPv6 entries.
    listed.routing = {
        false, {QStringLiteral("10.99.0.0/24"), QStringLiteral("fd00::/8")}, {QStringLiteral("corp.test")}};
    ASSERT_TRUE(Preferences::save(listed, paths).ok());
    EXPECT_EQ(Preferences::load(paths), listed);
    Preferences blocking;
    blocking.routing.blockIpv6 = true;
    ASSERT_TRUE(Preferences::save(blocking, paths).ok());
    // The second save replaces the first as a whole. Comparing complete preferences also shows
    // that nothing of the earlier list is left beside the new flag.
    EXPECT_EQ(Preferences::load(paths), blocking);
}

// A list edited by hand that does not read back whole would send fewer networks through the
// tunnel than were chosen: all traffic goes through it instead.
TEST_F(RoutingPreferencesTest, AListThatDoesNotReadBackWholeIsAllTraffic)
{
    // Each file has one thing wrong: an entry that is no network, an empty list, no list, a bad
    // domain, a string in place of the list, and a string in place of the flag. The good parts
    // beside it must not be used.
    const QByteArray files[] = {
        R"({"allTraffic": false, "networks": ["10.0.0.0/8", "not a network"]})",
        R"({"allTraffic": false, "networks": []})",
        R"({"allTraffic": false})",
        R"({"allTraffic": false, "networks": ["10.0.0.0/8"], "dnsDomains": ["bad domain"]})",
        R"({"allTraffic": false, "networks": "10.0.0.0/8"})",
        R"({"allTraffic": "no", "networks": ["10.0.0.0/8"]})",
    };
    for (const QByteArray &json : files) {
        write(json);
        const Preferences loaded = Preferences::load(paths);
        EXPECT_TRUE(loaded.routing.allTraffic) << json.toStdString();
        // The networks have to be empty too; a half-read list next to allTraffic could come back
        // into use when the flag is changed.
        EXPECT_TRUE(loaded.routing.networks.isEmpty()) << json.toStdString();
    }
    // The counterpart to the files above: the same form with sound values is accepted, and the
    // domains may be left out.
    write(R"({"allTraffic": false, "networks": ["10.0.0.0/8"]})");
    EXPECT_EQ(Preferences::load(paths).routing, (TunnelRouting{false, {QStringLiteral("10.0.0.0/8")}, {}}));
}

// The kernel's tables as /proc prints them on this (little-endian) machine.
const QByteArray routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
QByteArray route(const char *device, const char *destination, const char *mask, const char *flags = "0001")
{
    return QByteArray(device) + '\t' + destination + "\t00000000\t" + flags + "\t0\t0\t0\t" + mask +
           "\t0\t0\t0\n";
}
const QByteArray defaultViaEthernet = route("eth0", "00000000", "00000000", "0003");
const QByteArray lan = route("eth0", "0001A8C0", "00FFFFFF");
const QByteArray peer = route("ppp0", "011EA8C0", "FFFFFFFF", "0005");
const QByteArray lowerHalf = route("ppp0", "00000000", "00000080");
const QByteArray upperHalf = route("ppp0", "00000080", "00000080");
const QByteArray corp = route("ppp0", "0000630A", "00FFFFFF");
// IPv6 addresses are printed in their normal byte order and the prefix length in hexadecimal: 00
// here is the default route, and the 40 of the link-local route is 64.
const QByteArray ipv6DefaultViaEthernet =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";
const QByteArray ipv6LinkLocal =
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000001 00000000 00000001 ppp0\n";
// Unreachable routes over both halves, as `ip -6 route add unreachable ::/1` makes them.
const QByteArray ipv6Blocked = "00000000000000000000000000000000 01 00000000000000000000000000000000 00 "
                               "00000000000000000000000000000000 00000400 00000001 00000000 00200200 lo\n"
                               "80000000000000000000000000000000 01 00000000000000000000000000000000 00 "
                               "00000000000000000000000000000000 00000400 00000001 00000000 00200200 lo\n";
// The half ::/1 holds the global unicast addresses, 2000::/3, so this one route through ppp0 is
// enough for IPv6 to count as carried.
const QByteArray ipv6Half = "00000000000000000000000000000000 01 00000000000000000000000000000000 00 "
                            "00000000000000000000000000000000 00000400 00000001 00000000 00000001 ppp0\n";

class TunnelNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    TunnelNetwork read(const QByteArray &ipv4, const QByteArray &ipv6, const QByteArray &resolv,
                       const QByteArray &resolved = {})
    {
        TunnelNetwork::Sources sources{dir.filePath(QStringLiteral("route")),
                                       dir.filePath(QStringLiteral("ipv6_route")),
                                       dir.filePath(QStringLiteral("resolv.conf")), resolvedServers,
                                       dir.filePath(QStringLiteral("resolved.conf"))};
        // The header goes in front of the IPv4 table alone; the kernel prints none for IPv6, where
        // the first line is already a route.
        EXPECT_TRUE(test::writeFile(sources.ipv4Routes, routeHeader + ipv4));
        EXPECT_TRUE(test::writeFile(sources.ipv6Routes, ipv6));
        EXPECT_TRUE(test::writeFile(sources.resolvConf, resolv));
        EXPECT_TRUE(test::writeFile(sources.resolvedFile, resolved));
        return TunnelNetwork::read(QStringLiteral("ppp0"), QStringLiteral("192.168.30.1"), sources);
    }
    QTemporaryDir dir;
    // What systemd-resolved says over the bus; nothing: the bus has no answer.
    std::function<std::optional<QStringList>()> resolvedServers = [] { return std::nullopt; };
};

TEST_F(TunnelNetworkTest, ReadsWhatGoesThroughTheTunnelAndWhatDiffersFromTheChoice)
{
    const TunnelRouting all;
    const TunnelRouting listed{false, {QStringLiteral("10.99.0.0/24")}, {QStringLiteral("corp.test")}};
    const QStringList vpnServers{QStringLiteral("10.99.0.53")};

    // IPv4 goes through the tunnel by the two halves, while the IPv6 default still leaves by eth0.
    // That is the one thing to warn of.
    TunnelNetwork now = read(defaultViaEthernet + lan + peer + lowerHalf + upperHalf, ipv6DefaultViaEthernet,
                             "nameserver 10.99.0.53\noptions timeout:1\n");
    EXPECT_TRUE(now.allTraffic);
    EXPECT_EQ(now.trafficText(), QStringLiteral("All traffic through the VPN"));
    EXPECT_EQ(now.nameServers, vpnServers);
    EXPECT_FALSE(now.ipv6Carried);
    EXPECT_EQ(
        now.warnings(all, vpnServers),
        QStringList{QStringLiteral("IPv6 traffic does not use the VPN: the server does not carry it. “Block "
                                   "IPv6 where the VPN does not carry it” in the settings stops it while "
                                   "connected.")});

    // IPv6 blocked while the tunnel is up: nothing goes around it.
    now = read(defaultViaEthernet + lan + peer + lowerHalf + upperHalf, ipv6DefaultViaEthernet + ipv6Blocked,
               "nameserver 10.99.0.53\n");
    EXPECT_TRUE(now.ipv6Blocked);
    EXPECT_EQ(now.trafficText(), QStringLiteral("All traffic through the VPN; IPv6 blocked"));
    EXPECT_EQ(now.warnings(all, vpnServers), QStringList());

    // IPv6 through the tunnel as well: nothing to warn of.
    now = read(defaultViaEthernet + lan + peer + lowerHalf + upperHalf,
               ipv6DefaultViaEthernet + ipv6LinkLocal + ipv6Half, "nameserver 10.99.0.53\n");
    EXPECT_TRUE(now.ipv6Carried);
    EXPECT_EQ(now.warnings(all, vpnServers), QStringList());

    // Another program took a half back, and rewrote the resolver's file.
    now = read(defaultViaEthernet + lan + peer + lowerHalf, {}, "nameserver 192.168.1.1\n");
    EXPECT_FALSE(now.allTraffic);
    // The upper half is gone and the resolver's file names another server; the two warnings come
    // in this order, routes first.
    EXPECT_EQ(
        now.warnings(all, vpnServers),
        (QStringList{
            QStringLiteral("Not all traffic goes through the VPN: the routes are not the ones Zelvo set."),
            QStringLiteral(
                "The VPN's name servers are not in use: another program manages the name servers.")}));

    // Only the listed network; behind systemd-resolved's stub, its own list of servers counts.
    now = read(defaultViaEthernet + lan + peer + corp, {}, "nameserver 127.0.0.53\n",
               "nameserver 192.168.1.1\nnameserver 10.99.0.53\n");
    EXPECT_FALSE(now.allTraffic);
    // The peer route is in the table as well, yet the listed network is the only one reported.
    EXPECT_EQ(now.networks, QStringList{QStringLiteral("10.99.0.0/24")});
    EXPECT_EQ(now.trafficText(), QStringLiteral("10.99.0.0/24"));
    EXPECT_EQ(now.resolver, QStringLiteral("systemd-resolved"));
    EXPECT_EQ(now.warnings(listed, vpnServers), QStringList());
    // Its file leaves out a link that answers only for its own domains; the bus has them all.
    EXPECT_EQ(read(defaultViaEthernet + lan + peer + corp, {}, "nameserver 127.0.0.53\n",
                   "nameserver 192.168.1.1\n")
                  .warnings(listed, vpnServers)
                  .size(),
              1);
    resolvedServers = [] { return QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("10.99.0.53")}; };
    EXPECT_EQ(read(defaultViaEthernet + lan + peer + corp, {}, "nameserver 127.0.0.53\n",
                   "nameserver 192.168.1.1\n")
                  .warnings(listed, vpnServers),
              QStringList());
    // With a list chosen, the warning names the network that has no route. The name server is
    // right here, so nothing is said of it.
    EXPECT_EQ(
        read(defaultViaEthernet + lan + peer, {}, "nameserver 10.99.0.53\n").warnings(listed, vpnServers),
        QStringList{QStringLiteral("Not through the VPN: 10.99.0.0/24.")});
    // A route that is down does not count.
    EXPECT_FALSE(read(defaultViaEthernet + route("ppp0", "00000000", "00000080", "0000") + upperHalf, {}, {})
                     .allTraffic);
}

} // namespace
