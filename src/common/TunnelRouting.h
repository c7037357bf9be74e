#pragma once

#include "common/Result.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What goes through the tunnel: all traffic, or only the listed networks, with the VPN's name
// servers asked for the listed domains only.
struct TunnelRouting
{
    Q_DECLARE_TR_FUNCTIONS(TunnelRouting)

public:
    bool allTraffic = true;
    // Each a network's first address and its length, as "10.0.0.0/8" or "fd00::/8".
    QStringList networks;
    // Lower case, without a final dot.
    QStringList domains;
    // With all traffic: IPv6 that the tunnel does not carry goes nowhere while it is up, rather
    // than around the tunnel.
    bool blockIpv6 = false;

    bool operator==(const TunnelRouting &) const = default;

    // As many as the launcher takes.
    static constexpr qsizetype maxNetworks = 32;
    static constexpr qsizetype maxDomains = 16;

    // The user's list (separated by commas, spaces or line breaks), checked one by one: the list
    // in its plain form, or what is wrong with the first bad entry, in words for the user.
    static zelvo::Result<QStringList, QString> parseNetworks(QStringView text);
    static zelvo::Result<QStringList, QString> parseDomains(QStringView text);
};
