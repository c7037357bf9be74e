/*
 * Converts addresses between text and binary form and answers range questions from their leading
 * bits. IPv4 is held as a number in host order, so that shifts and masks work on it, and is
 * swapped only next to inet_aton() and inet_ntop(); IPv6 stays as sixteen bytes in network order.
 * The range tests send IPv6 through mapsV4() first, so that a mapped address is judged by the IPv4
 * rule.
 */
#include "common/IpAddress.h"

#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace {

QString v4Text(quint32 v4)
{
    in_addr address{};
    address.s_addr = qToBigEndian(v4);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// ASCII without spaces or control characters: what toLatin1 keeps as it is, and no NUL.
bool printable(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7f; });
}

} // namespace

IpAddress IpAddress::parse(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.contains(u':')) {
        // The zone is whatever follows the last '%'.
        const qsizetype percent = trimmed.lastIndexOf(u'%');
        // inet_pton() takes no zone, so it is cut off first and kept apart. A "%" with nothing
        // after it leaves the zone empty, so "fe80::1%" equals "fe80::1".
        const QStringView bare = percent < 0 ? trimmed : trimmed.first(percent);
        IpAddress address;
        if (!printable(bare) || inet_pton(AF_INET6, bare.toLatin1().constData(), address.m_v6.data()) != 1)
            return {};
        address.m_family = Family::v6;
        if (percent >= 0)
            address.m_zone = trimmed.sliced(percent + 1).toString();
        return address;
    }
    // inet_aton would also take "1.2.3.4 and more".
    in_addr v4{};
    if (!printable(trimmed) || inet_aton(trimmed.toLatin1().constData(), &v4) != 1)
        return {};
    return IpAddress(qFromBigEndian(quint32(v4.s_addr)));
}

QString IpAddress::toString() const
{
    if (m_family == Family::v4)
        return v4Text(m_v4);
    if (m_family == Family::none)
        return {};
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, m_v6.data(), buffer, sizeof buffer);
    QString text = QString::fromLatin1(buffer);
    if (!m_zone.isEmpty())
        text += u'%' + m_zone;
    return text;
}

// Writes to v4 only when it returns true; the callers' starting value stays otherwise.
bool IpAddress::mapsV4(quint32 *v4) const
{
    static constexpr quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (m_family != Family::v6 || std::memcmp(m_v6.data(), prefix, sizeof prefix) != 0)
        return false;
    *v4 = qFromBigEndian<quint32>(m_v6.data() + 12);
    return true;
}

bool IpAddress::isLoopback() const
{
    quint32 v4 = m_v4;
    if (m_family == Family::v6 && !mapsV4(&v4)) {
        static constexpr Bytes one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return m_v6 == one;
    }
    return m_family != Family::none && (v4 >> 24) == 127;
}

bool IpAddress::isLinkLocal() const
{
    quint32 v4 = m_v4;
    // fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf match and
    // fec0 does not.
    if (m_family == Family::v6 && !mapsV4(&v4))
        return m_v6[0] == 0xfe && (m_v6[1] & 0xc0) == 0x80;
    return m_family != Family::none && (v4 >> 16) == 0xa9fe;
}

bool IpAddress::isMulticast() const
{
    quint32 v4 = m_v4;
    if (m_family == Family::v6 && !mapsV4(&v4))
        return m_v6[0] == 0xff;
    return m_family != Family::none && (v4 >> 28) == 0xe;
}

IpAddress IpAddress::network(int length) const
{
    if (m_family == Family::v4) {
        const quint32 mask = length <= 0 ? 0 : length >= 32 ? ~quint32(0) : ~quint32(0) << (32 - length);
        return IpAddress(m_v4 & mask);
    }
    if (m_family == Family::none)
        return {};
    Bytes bytes = m_v6;
    // Bit 0 is the top bit of the first byte. Length 10 starts clearing at mask 0x20 of byte 1; a
    // negative length clears everything, and 128 or more nothing.
    for (int bit = std::max(length, 0); bit < 128; ++bit)
        bytes[bit / 8] &= quint8(~(0x80 >> (bit % 8)));
    return IpAddress(bytes);
}
