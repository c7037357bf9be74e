#pragma once

#include <QString>
#include <QStringView>

#include <array>

// An IPv4 or IPv6 address, read and written by the system's own functions (inet_aton, inet_pton,
// inet_ntop) in the forms the routes, the settings and the report have always shown.
class IpAddress
{
public:
    enum class Family : quint8
    {
        none,
        v4,
        v6,
    };
    using Bytes = std::array<quint8, 16>;

    IpAddress() = default;
    explicit IpAddress(quint32 v4) : m_family(Family::v4), m_v4(v4) {} // host order
    explicit IpAddress(const Bytes &v6) : m_family(Family::v6), m_v6(v6) {}

    // White space around is left out. IPv4 also in the forms the resolver takes: "10.1" is
    // 10.0.0.1 and "010.0.0.1" (octal) 8.0.0.1. IPv6 with a zone after '%', as "fe80::1%eth0".
    // Anything else is the null address.
    static IpAddress parse(QStringView text);

    Family family() const { return m_family; }
    bool isNull() const { return m_family == Family::none; }
    quint32 v4() const { return m_v4; }
    const Bytes &v6() const { return m_v6; }
    const QString &zone() const { return m_zone; }

    // Dotted decimal; IPv6 in its shortest form, the last 32 bits dotted after ::ffff and after 96
    // zero bits when the next 16 are not (::1.2.3.4, but ::102), then the zone after '%'. Empty for
    // the null address.
    QString toString() const;

    // An IPv6 address that maps IPv4 (::ffff:a.b.c.d) is in the IPv4 address's range.
    bool isLoopback() const;
    bool isLinkLocal() const;
    bool isMulticast() const;

    // The first address of the network of this length around this one, without the zone.
    IpAddress network(int length) const;

    // The zone is part of the address: fe80::1 on one link is not fe80::1 on another.
    bool operator==(const IpAddress &) const = default;

private:
    // An IPv6 address that maps an IPv4 one (::ffff:a.b.c.d): true, and that address in v4.
    bool mapsV4(quint32 *v4) const;

    Family m_family = Family::none;
    quint32 m_v4 = 0;
    Bytes m_v6{};
    QString m_zone;
};
