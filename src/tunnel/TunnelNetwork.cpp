/*
 * Takes a snapshot of where the machine really sends traffic and which name servers it uses, then
 * describes it and compares it with what was chosen. read goes through the IPv4 routes, the IPv6
 * routes and resolv.conf in turn; where that file names only systemd-resolved's local address, it
 * asks the service for the servers behind it. trafficText and warnings work on the stored result
 * alone, so they are only as current as the last read.
 */
#include "tunnel/TunnelNetwork.h"

#include "common/IpAddress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>

#include <QtEndian>

#include <bit>
#include <cstring>
#include <sys/socket.h>

namespace {

// The kernel prints each address as the number its bytes (in network order) make on this machine.
quint32 fromTable(quint32 value)
{
    uchar bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return qFromBigEndian<quint32>(bytes);
}

// The kernel's tables are small; a file past this is not one of them.
constexpr qint64 mostBytes = 1 << 20;

// A file that does not open gives no lines, so callers see an empty table and no error. The piece
// after the last line feed is empty too, and the callers' field counts drop it.
QList<QByteArray> lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(mostBytes).split('\n');
}

// One IPv4 route, with the mask kept as a prefix length so that routes can be ranked by it.
struct Route4
{
    QByteArray device;
    quint32 destination = 0; // host order
    int length = 0;
    quint32 metric = 0;
};

// /proc/net/route: the device, then destination, gateway, flags ... metric, mask in hex of the
// address's bytes as the machine stores them.
QList<Route4> ipv4Routes(const QString &path)
{
    QList<Route4> routes;
    const QList<QByteArray> all = lines(path);
    // The first line holds the column titles.
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QList<QByteArray> fields = all[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool ok[4] = {};
        const quint32 destination = fields[1].toUInt(&ok[0], 16);
        const quint32 flags = fields[3].toUInt(&ok[1], 16);
        const quint32 metric = fields[6].toUInt(&ok[2], 16);
        const quint32 mask = fields[7].toUInt(&ok[3], 16);
        // Bit 0x1 is RTF_UP: a route that is not up carries nothing.
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !(flags & 0x1))
            continue;
        // The mask needs no fromTable, since counting its bits does not depend on byte order:
        // 00FFFFFF and FFFFFF00 both give 24.
        routes.append({fields[0], fromTable(destination), std::popcount(mask), metric});
    }
    return routes;
}

// The device the kernel's main table sends an address to: the longest prefix, then the lowest metric.
QByteArray deviceFor(const QList<Route4> &routes, quint32 address)
{
    const Route4 *best = nullptr;
    for (const Route4 &route : routes) {
        // Shifting a 32-bit value by 32 is undefined, so the default route gets its zero mask
        // separately; a length of 24 shifts by 8 and gives 0xFFFFFF00.
        const quint32 mask = route.length == 0 ? 0 : ~quint32(0) << (32 - route.length);
        if ((address & mask) != route.destination)
            continue;
        if (!best || route.length > best->length ||
            (route.length == best->length && route.metric < best->metric))
            best = &route;
    }
    return best ? best->device : QByteArray();
}

// Keeps the file's order and drops repeats; a commented line fails the test of its first word.
QStringList nameServersIn(const QString &path)
{
    QStringList servers;
    for (const QByteArray &line : lines(path)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "nameserver" && !servers.contains(QString::fromLatin1(words[1])))
            servers << QString::fromLatin1(words[1]);
    }
    return servers;
}

} // namespace

// Moves only the four file paths; resolvedServers stays as Sources sets it up.
TunnelNetwork::Sources TunnelNetwork::Sources::under(const SystemPaths &paths)
{
    Sources sources;
    for (QString *path :
         {&sources.ipv4Routes, &sources.ipv6Routes, &sources.resolvConf, &sources.resolvedFile})
        *path = paths.at(*path);
    return sources;
}

TunnelNetwork TunnelNetwork::read(const QString &interface, const QString &remoteAddress,
                                  const Sources &sources)
{
    TunnelNetwork network;
    const QByteArray device = interface.toLatin1();
    const QList<Route4> routes = ipv4Routes(sources.ipv4Routes);
    // One address from each half of the address space.
    network.allTraffic = !device.isEmpty() && deviceFor(routes, 0x01010101U) == device &&
                         deviceFor(routes, 0xc8010101U) == device;
    const IpAddress remote = IpAddress::parse(remoteAddress);
    for (const Route4 &route : routes) {
        // The default route is not listed as a network, nor are the two halves when together they
        // stand for all traffic; a lone half is listed.
        if (route.device != device || route.length == 0 || (route.length == 1 && network.allTraffic))
            continue;
        // The host route to the other end of the link is there with any tunnel and says nothing
        // about the networks behind it.
        if (route.length == 32 && IpAddress(route.destination) == remote)
            continue;
        network.networks << IpAddress(route.destination).toString() + u'/' + QString::number(route.length);
    }

    // /proc/net/ipv6_route: destination and its length in hex, ..., the device last.
    const QList<QByteArray> six = lines(sources.ipv6Routes);
    int blockedHalves = 0;
    for (const QByteArray &line : six) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // 32 hex digits are the 16 bytes of an IPv6 address, which the copy into address below
        // relies on.
        if (fields.size() < 10 || fields[0].size() != 32)
            continue;
        const QByteArray &dev = fields.last();
        const QByteArray bytes = QByteArray::fromHex(fields[0]);
        bool ok = false;
        const int length = fields[1].toInt(&ok, 16);
        // An unreachable route (RTF_REJECT, listed on lo) over one half of the addresses.
        constexpr uint reject = 0x0200;
        // The halves are ::/1 and 8000::/1. They have to be counted before the next test, which
        // skips everything on lo; flags that do not parse read as 0 and do not count.
        if (ok && length == 1 && (fields[8].toUInt(nullptr, 16) & reject) &&
            (bytes == QByteArray(16, '\0') || bytes == QByteArray(1, '\x80') + QByteArray(15, '\0')))
            ++blockedHalves;
        // The link's own addresses and multicast do not leave it.
        if (!ok || dev == "lo" || bytes.startsWith("\xfe\x80") || bytes.startsWith("\xff"))
            continue;
        IpAddress::Bytes address{};
        std::copy(bytes.begin(), bytes.end(), address.begin());
        // One route on the interface beyond link-local and multicast is enough for IPv6 to count
        // as carried; /0 and /1 are not listed as networks.
        if (dev == device) {
            network.ipv6Carried = true;
            if (length > 1)
                network.networks << IpAddress(address).toString() + u'/' + QString::number(length);
        } else if (length == 0) {
            // A default route on another interface; this is provisional until the whole table is
            // read, as the tunnel's routes or the blocking ones may come later.
            network.ipv6Elsewhere = true;
        }
    }
    network.ipv6Blocked = blockedHalves == 2;
    // The two unreachable halves win over a default route by their longer prefix, so no IPv6
    // traffic follows that route while they stand.
    if (network.ipv6Carried || network.ipv6Blocked)
        network.ipv6Elsewhere = false;

    network.nameServers = nameServersIn(sources.resolvConf);
    network.resolver = sources.resolvConf;
    // This is the stub address of systemd-resolved, which hides the servers really asked.
    if (network.nameServers == QStringList{QStringLiteral("127.0.0.53")}) {
        const std::optional<QStringList> known =
            sources.resolvedServers ? sources.resolvedServers() : std::nullopt;
        // An empty answer from the service is kept as it is; the file is read only when there was
        // no answer or nothing to ask.
        network.nameServers = known ? *known : nameServersIn(sources.resolvedFile);
        network.resolver = QStringLiteral("systemd-resolved");
    }
    return network;
}

// Returns nullopt when the service gives no usable answer, which read tells apart from an empty
// list of servers.
std::optional<QStringList> TunnelNetwork::resolvedServers()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.resolve1.Manager") << QStringLiteral("DNS");
    // Blocks the calling thread, for at most 500 ms.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps the property in a variant, and Qt hands over an array of structures still
    // undecoded, as a QDBusArgument.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // a(iiay): the link (0 for the global ones), the address family, the address's bytes.
    const QDBusArgument servers = value.value<QDBusArgument>();
    QStringList found;
    servers.beginArray();
    while (!servers.atEnd()) {
        int link = 0;
        int family = 0;
        QByteArray bytes;
        servers.beginStructure();
        // The fields must be taken in the order of the signature, so the link is read although
        // nothing uses it.
        servers >> link >> family >> bytes;
        servers.endStructure();
        // Stays null for another family or a wrong byte count, and such an entry is passed over
        // below.
        IpAddress address;
        if (family == AF_INET && bytes.size() == 4) {
            address = IpAddress(qFromBigEndian<quint32>(bytes.constData()));
        } else if (family == AF_INET6 && bytes.size() == 16) {
            IpAddress::Bytes v6{};
            std::copy(bytes.begin(), bytes.end(), v6.begin());
            address = IpAddress(v6);
        }
        // Several links may name the same server; it is listed once.
        if (!address.isNull() && !found.contains(address.toString()))
            found << address.toString();
    }
    servers.endArray();
    return found;
}

QString TunnelNetwork::trafficText() const
{
    // The narrower case has to be tested first, or the plain "all traffic" text would hide that
    // IPv6 is blocked.
    if (allTraffic && ipv6Blocked)
        return tr("All traffic through the VPN; IPv6 blocked");
    if (allTraffic)
        return tr("All traffic through the VPN");
    if (networks.isEmpty())
        return tr("Only the VPN's own address");
    return networks.join(QStringLiteral(", "));
}

// Compares the choice with what read found; an empty list means nothing to tell.
QStringList TunnelNetwork::warnings(const TunnelRouting &chosen, const QStringList &vpnNameServers) const
{
    QStringList found;
    if (chosen.allTraffic && !allTraffic)
        found << tr("Not all traffic goes through the VPN: the routes are not the ones Zelvo set.");
    if (!chosen.allTraffic) {
        QStringList missing;
        // A network counts as present only when read listed that same text; a wider route that
        // covers it does not match.
        for (const QString &wanted : chosen.networks)
            if (!networks.contains(wanted))
                missing << wanted;
        if (!missing.isEmpty())
            found << tr("Not through the VPN: %1.").arg(missing.join(QStringLiteral(", ")));
    }
    if (chosen.allTraffic && ipv6Elsewhere)
        found << tr(
            "IPv6 traffic does not use the VPN: the server does not carry it. “Block IPv6 where the VPN "
            "does not carry it” in the settings stops it while connected.");
    // One of the VPN's servers in use is enough, and a VPN that names none gives no warning.
    const bool vpnServersUsed =
        std::any_of(vpnNameServers.begin(), vpnNameServers.end(),
                    [this](const QString &server) { return nameServers.contains(server); });
    if (!vpnNameServers.isEmpty() && !vpnServersUsed)
        found << tr("The VPN's name servers are not in use: another program manages the name servers.");
    return found;
}
