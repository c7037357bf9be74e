// The address unit read side by side with QHostAddress, which the routes, the settings and the
// report used before: the same addresses from the same text, written the same way.
#include "common/IpAddress.h"

#include "TestSupport.h"

#include <QHostAddress>
#include <QRandomGenerator>

namespace {

IpAddress::Family familyOf(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return IpAddress::Family::v4;
    case QAbstractSocket::IPv6Protocol:
        return IpAddress::Family::v6;
    default:
        return IpAddress::Family::none;
    }
}

IpAddress::Bytes bytesOf(const Q_IPV6ADDR &address)
{
    IpAddress::Bytes bytes;
    std::copy(std::begin(address.c), std::end(address.c), bytes.begin());
    return bytes;
}

// What the routes' check did with QHostAddress: every bit past the length cleared.
QHostAddress oldNetwork(const QHostAddress &address, int length)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 mask = length <= 0 ? 0 : length >= 32 ? ~quint32(0) : ~quint32(0) << (32 - length);
        return QHostAddress(address.toIPv4Address() & mask);
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int bit = length; bit < 128; ++bit)
        bytes[bit / 8] &= quint8(~(0x80 >> (bit % 8)));
    return QHostAddress(bytes);
}

// Everything the callers ask of an address, the same from both.
void expectSame(const IpAddress &mine, const QHostAddress &qt, const QString &what)
{
    const std::string label = what.toStdString();
    ASSERT_EQ(mine.family(), familyOf(qt)) << label;
    EXPECT_EQ(mine.isNull(), qt.isNull()) << label;
    EXPECT_EQ(mine.toString(), qt.toString()) << label;
    EXPECT_EQ(mine.zone(), qt.scopeId()) << label;
    if (mine.isNull())
        return;
    if (mine.family() == IpAddress::Family::v4)
        EXPECT_EQ(mine.v4(), qt.toIPv4Address()) << label;
    else
        EXPECT_EQ(mine.v6(), bytesOf(qt.toIPv6Address())) << label;
    EXPECT_EQ(mine.isLoopback(), qt.isLoopback()) << label;
    EXPECT_EQ(mine.isLinkLocal(), qt.isLinkLocal()) << label;
    EXPECT_EQ(mine.isMulticast(), qt.isMulticast()) << label;
    const int bits = mine.family() == IpAddress::Family::v4 ? 32 : 128;
    for (int length : {0, 1, 7, 8, 9, 16, 24, 31, 32, 48, 64, 96, 100, 127, 128}) {
        if (length > bits)
            continue;
        const IpAddress network = mine.network(length);
        const QHostAddress old = oldNetwork(qt, length);
        EXPECT_EQ(network.toString(), old.toString()) << label << " /" << length;
        EXPECT_EQ(network == mine, mine.zone().isEmpty() && old == qt) << label << " /" << length;
    }
}

const char *const texts[] = {
    // IPv4, dotted decimal and the forms inet_aton also reads.
    "0.0.0.0",
    "1.2.3.4",
    "255.255.255.255",
    "10.0.0.1",
    "127.0.0.1",
    "127.255.0.1",
    "169.254.1.1",
    "169.253.255.255",
    "224.0.0.1",
    "239.255.255.255",
    "240.0.0.1",
    "172.16.0.1",
    "192.168.1.1",
    "256.1.1.1",
    "1.2.3.256",
    "1.2.3",
    "1.2",
    "1",
    "10.1",
    "10.1.2",
    "167772161",
    "4294967295",
    "4294967296",
    "010.1.1.1",
    "10.01.1.1",
    "00.0.0.0",
    "08.1.1.1",
    "0x0a.0.0.1",
    "0X0A.0.0.1",
    "0xa000001",
    "0x",
    "0x.1.2.3",
    "1.2.3.4.",
    ".1.2.3.4",
    "1..2.3",
    "1.2.3.4.5",
    "1.2.3.04",
    "1.65536",
    "1.2.65535",
    "1.2.65536",
    "1.16777215",
    "1.16777216",
    "-1.2.3.4",
    "1.-2.3.4",
    "1.2.3.4a",
    "a.b.c.d",
    "1.2.3.4/8",
    "1.2.3.4%eth0",
    "1.2.3.4:443",
    // White space around, within, and none at all.
    "",
    " ",
    " 1.2.3.4",
    "1.2.3.4 ",
    "\t1.2.3.4\n",
    "1.2.3.4 junk",
    "1 .2.3.4",
    " ::1 ",
    "::1 junk",
    "fe80::1 %eth0",
    // IPv6.
    "::",
    "::1",
    "::2",
    "::ff",
    "::100",
    "::ffff",
    "::1:0",
    "1::",
    "1::1",
    "::0:1",
    "0:0:0:0:0:0:0:1",
    "2001:db8::1",
    "2001:DB8::1",
    "2001:0db8:0000:0000:0000:0000:0000:0001",
    "2001:db8:0:0:1:0:0:1",
    "2001:db8::1:0:0:1",
    "1:0:0:2:0:0:0:3",
    "1:0:2:0:3:0:4:0",
    "1:2:3:4:5:6:7:8",
    "1:2:3:4:5:6:7::",
    "::2:3:4:5:6:7:8",
    "1:2:3:4:5:6:7:8:9",
    "1:2:3:4:5:6:7",
    "1::2::3",
    ":1::2",
    "1::2:",
    ":::",
    "::::",
    "12345::",
    "0001::",
    "00001::",
    "g::1",
    "::g",
    "fe80::1",
    "fe80::",
    "febf:ffff::",
    "fec0::1",
    "fe7f::1",
    "ff02::1",
    "ff00::",
    "fd00::1",
    "fc00::",
    "[::1]",
    "[::1]:443",
    // IPv4 inside IPv6.
    "::1.2.3.4",
    "::ffff:1.2.3.4",
    "::FFFF:1.2.3.4",
    "::ffff:127.0.0.1",
    "::ffff:169.254.0.1",
    "::ffff:224.0.0.1",
    "::ffff:0.0.0.0",
    "::ffff:0.0.0.1",
    "::127.0.0.1",
    "::0.0.0.1",
    "::0.0.1.0",
    "::0.1.0.0",
    "::0.0.0.0",
    "::ffff:0:1.2.3.4",
    "64:ff9b::1.2.3.4",
    "1:2:3:4:5:6:1.2.3.4",
    "1:2:3:4:5:6:7:1.2.3.4",
    "1:2:3:4:5::1.2.3.4",
    "::1.2.3",
    "::1.2.3.4.5",
    "::01.2.3.4",
    "::1.2.3.04",
    "::256.1.1.1",
    "::0x1.2.3.4",
    "1.2.3.4::",
    "::1.2.3.4:5",
    "::ffff:1.2.3.4%eth0",
    // Zones.
    "fe80::1%eth0",
    "fe80::1%1",
    "fe80::1%",
    "fe80::1%eth0%1",
    "fe80::1%%",
    "fe80::1%é",
    "::1%lo",
    "fe80::1%e th0",
    "%eth0",
    "1.2.3.4%",
    "fe80::%25eth0",
    // Not ASCII.
    "１.2.3.4",
    "::１",
};

TEST(IpAddressTest, ReadsWhatQHostAddressRead)
{
    for (const char *utf8 : texts) {
        const QString text = QString::fromUtf8(utf8);
        expectSame(IpAddress::parse(text), QHostAddress(text), text);
    }
}

TEST(IpAddressTest, ASignASpaceOrANulInsideIsNoAddress)
{
    // QHostAddress read a number's sign and the space before it as strtoul does; the resolver
    // and the system's own readers take none of these for an address.
    for (const char16_t *text : {u"+1.2.3.4", u"1.+2.3.4", u"1.2. 3.4", u"1.2.3. 4", u"::ffff:1.2. 3.4",
                                 u"+1::", u"1:+2::", u"1: 2::"})
        EXPECT_TRUE(IpAddress::parse(text).isNull()) << QString::fromUtf16(text).toStdString();
    // It also read up to a NUL only.
    for (const QString &text :
         {QStringLiteral("1.2.3.4\0"), QStringLiteral("1.2.3.4\0junk"), QStringLiteral("::1\0")})
        EXPECT_TRUE(IpAddress::parse(text).isNull()) << text.toStdString();
}

TEST(IpAddressTest, WritesWhatQHostAddressWrote)
{
    QRandomGenerator random(29);
    for (int round = 0; round < 20000; ++round) {
        // Words of zero, all ones, a few bits and any, so that runs of zeros and the forms with
        // IPv4 inside come often.
        Q_IPV6ADDR bytes{};
        for (int word = 0; word < 8; ++word) {
            const quint32 pick = random.bounded(8);
            const quint16 value = pick < 4    ? 0
                                  : pick == 4 ? 0xffff
                                  : pick == 5 ? random.bounded(0x100)
                                              : random.bounded(0x10000);
            bytes[2 * word] = quint8(value >> 8);
            bytes[2 * word + 1] = quint8(value);
        }
        const QHostAddress qt(bytes);
        expectSame(IpAddress(bytesOf(bytes)), qt, qt.toString());
        const quint32 v4 = random.generate();
        expectSame(IpAddress(v4), QHostAddress(v4), QHostAddress(v4).toString());
    }
}

} // namespace
