#pragma once

#include "common/TunnelRouting.h"
#include "platform/SystemPaths.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What goes through a tunnel's interface now, read from the kernel's routing tables and the
// resolver's files rather than from what was asked for.
struct TunnelNetwork
{
    Q_DECLARE_TR_FUNCTIONS(TunnelNetwork)

public:
    // Addresses anywhere in IPv4 go through the interface (a default route or its two halves).
    bool allTraffic = false;
    // The networks routed through it, the peer's own address left out.
    QStringList networks;
    // IPv6 beyond the link itself goes through it; the machine has an IPv6 route elsewhere.
    bool ipv6Carried = false;
    bool ipv6Elsewhere = false;
    // Both halves of IPv6 are unreachable routes: what the tunnel does not carry goes nowhere.
    bool ipv6Blocked = false;
    // The name servers the machine asks now, and through what.
    QStringList nameServers;
    QString resolver;

    // Where the tables and files are; a test's own folder in place of the machine's.
    struct Sources
    {
        QString ipv4Routes = QStringLiteral("/proc/net/route");
        QString ipv6Routes = QStringLiteral("/proc/net/ipv6_route");
        QString resolvConf = QStringLiteral("/etc/resolv.conf");
        // Behind systemd-resolved's stub at 127.0.0.53: every server it knows, its links' included
        // (its Manager's DNS property on the system bus), else the file it writes, which leaves out
        // the servers of links that answer only for their own domains.
        std::function<std::optional<QStringList>()> resolvedServers = &TunnelNetwork::resolvedServers;
        QString resolvedFile = QStringLiteral("/run/systemd/resolve/resolv.conf");

        // The same files under the machine paths stand for (a test's root).
        static Sources under(const SystemPaths &paths);
    };
    static std::optional<QStringList> resolvedServers();
    static TunnelNetwork read(const QString &interface, const QString &remoteAddress, const Sources &sources);
    static TunnelNetwork read(const QString &interface, const QString &remoteAddress)
    {
        return read(interface, remoteAddress, Sources());
    }

    // The card's line for the routes, and what differs from the choice and the VPN's name servers,
    // in words for the user (none when all is as chosen).
    QString trafficText() const;
    QStringList warnings(const TunnelRouting &chosen, const QStringList &vpnNameServers) const;
};
