#include "VPNControllerFixture.h"
#include "tunnel/TrafficCounter.h"

#include <QDir>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

// A /sys of its own under a temporary root, and a clock the test moves.
class TrafficCounterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Writes the interface's two counters; a negative value leaves that file out.
    void counters(qint64 received, qint64 sent, const QString &name = u"ppp0"_s)
    {
        const QString folder = root.filePath(u"sys/class/net/"_s + name + u"/statistics"_s);
        QDir().mkpath(folder);
        for (const auto &[file, value] : {std::pair{"rx_bytes", received}, std::pair{"tx_bytes", sent}}) {
            if (value < 0)
                QFile::remove(folder + u'/' + QLatin1String(file));
            else
                test::writeFile(folder + u'/' + QLatin1String(file), QByteArray::number(value) + '\n');
        }
    }

    QTemporaryDir root;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    TrafficCounter traffic{SystemPaths(root.path()), [this] { return now; }};
};

TEST(TrafficTextTest, DecimalUnitsWithOneDecimal)
{
    const struct
    {
        quint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1049, "1.0 kB"},
        {12'345'678, "12.3 MB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, // never "1000.0 kB"
        {1'100'000, "1.1 MB"},
        {4'300'000'000, "4.3 GB"},
        {std::numeric_limits<quint64>::max(), "18.4 EB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrafficCounter::bytesText(c.bytes, QLocale::c()), QLatin1String(c.text)) << c.bytes;
    EXPECT_EQ(TrafficCounter::rateText(1'100'000, QLocale::c()), u"1.1 MB/s"_s);
    EXPECT_EQ(TrafficCounter::bytesText(12'345'678, QLocale(QLocale::German)), u"12,3 MB"_s);
    EXPECT_EQ(TrafficCounter::totalsText({12'345'678, 1'100'000}, QLocale::c()),
              u"Received 12.3 MB, sent 1.1 MB"_s);
    EXPECT_EQ(TrafficCounter::withTotals(u"Exited"_s, TrafficTotals{2000, 0}, QLocale::c()),
              u"Exited — Received 2.0 kB, sent 0 B"_s);
    EXPECT_EQ(TrafficCounter::withTotals(u""_s, TrafficTotals{2000, 0}, QLocale::c()),
              u"Received 2.0 kB, sent 0 B"_s);
    EXPECT_EQ(TrafficCounter::withTotals(u"Exited"_s, std::nullopt, QLocale::c()), u"Exited"_s);
}

TEST_F(TrafficCounterTest, CountsAndRatesFromTheLastTwoReadings)
{
    QSignalSpy changed(&traffic, &TrafficCounter::changed);
    EXPECT_FALSE(traffic.sample()) << "no interface yet";
    traffic.start(u"ppp0"_s);
    EXPECT_FALSE(traffic.sample()) << "its counters are not there";
    EXPECT_FALSE(traffic.totals());

    counters(1000, 500);
    ASSERT_TRUE(traffic.sample());
    EXPECT_EQ(traffic.totals(), (TrafficTotals{1000, 500}));
    EXPECT_FALSE(traffic.rates()) << "one reading has no rate";

    now += 2s;
    counters(5000, 1500);
    ASSERT_TRUE(traffic.sample());
    EXPECT_EQ(traffic.rates(), (TrafficTotals{2000, 500}));
    now += 500ms;
    counters(5000, 2000);
    ASSERT_TRUE(traffic.sample());
    EXPECT_EQ(traffic.rates(), (TrafficTotals{0, 1000}));
    // Readings minutes apart (the window was closed) give no current rate.
    now += 10s;
    ASSERT_TRUE(traffic.sample());
    EXPECT_FALSE(traffic.rates());
    now += 1s;
    ASSERT_TRUE(traffic.sample());
    EXPECT_EQ(traffic.rates(), (TrafficTotals{0, 0}));

    // A counter that went back (the interface came again) tells no rate; a file that cannot be
    // read keeps what was read before.
    now += 1s;
    counters(100, 3000);
    ASSERT_TRUE(traffic.sample());
    EXPECT_EQ(traffic.rates(), (TrafficTotals{0, 1000}));
    for (const QByteArray &wrong : {QByteArray("many\n"), QByteArray(""), QByteArray("-5\n")}) {
        test::writeFile(root.filePath(u"sys/class/net/ppp0/statistics/rx_bytes"_s), wrong);
        EXPECT_FALSE(traffic.sample()) << wrong.toStdString();
        EXPECT_EQ(traffic.totals(), (TrafficTotals{100, 3000}));
    }
    EXPECT_GE(changed.count(), 5);

    // The end reads once more, then keeps the totals and reads nothing.
    counters(7000, 3000);
    EXPECT_FALSE(traffic.endTotals()) << "the tunnel still runs";
    traffic.finish();
    EXPECT_FALSE(traffic.isRunning());
    EXPECT_EQ(traffic.endTotals(), (TrafficTotals{7000, 3000}));
    EXPECT_FALSE(traffic.rates());
    counters(9000, 9000);
    EXPECT_FALSE(traffic.sample());
    EXPECT_EQ(traffic.totals(), (TrafficTotals{7000, 3000}));

    traffic.clear();
    EXPECT_FALSE(traffic.totals());
    EXPECT_FALSE(traffic.endTotals());
}

// Readers that ask at their own pace read at most once a second.
TEST_F(TrafficCounterTest, AskingOftenReadsOnceASecond)
{
    traffic.start(u"ppp0"_s);
    counters(10, 20);
    traffic.sampleIfStale();
    EXPECT_EQ(traffic.totals(), (TrafficTotals{10, 20}));
    counters(30, 40);
    now += 999ms;
    traffic.sampleIfStale();
    EXPECT_EQ(traffic.totals(), (TrafficTotals{10, 20}));
    now += 1ms;
    traffic.sampleIfStale();
    EXPECT_EQ(traffic.totals(), (TrafficTotals{30, 40}));
    EXPECT_EQ(traffic.rates(), (TrafficTotals{20, 20}));
}

// pppd's own count at the end raises the totals when the interface went before its last reading.
TEST_F(TrafficCounterTest, PppdsCountFillsInForAGoneInterface)
{
    traffic.start(u"ppp0"_s);
    counters(1000, 1000);
    ASSERT_TRUE(traffic.sample());
    counters(-1, -1); // gone with the link
    traffic.report({5000, 700});
    traffic.finish();
    EXPECT_EQ(traffic.endTotals(), (TrafficTotals{5000, 1000}));
    traffic.report({9000, 9000});
    EXPECT_EQ(traffic.endTotals(), (TrafficTotals{5000, 1000})) << "a report after the end changes nothing";
}

// The controller learns the interface from pppd's line and reads its counters there.
TEST_F(VPNControllerTest, LearnsTheInterfaceFromPppd)
{
    const struct
    {
        const char *line;
        const char *name; // empty: not taken
    } cases[] = {
        {"Using interface ppp0", "ppp0"},
        {"Using interface ppp12\r", "ppp12"},
        {"  Using interface vpn_1-a.b  ", "vpn_1-a.b"},
        {"Using interface ../../etc", ""},
        {"Using interface .hidden", ""},
        {"Using interface ppp0 and more", ""},
        {"Using interface a23456789012345X", ""}, // longer than the kernel allows
        {"said: Using interface ppp0", ""},
    };
    for (const auto &c : cases) {
        vpn.reset();
        VPNController &controller = this->controller();
        QSignalSpy changed(&controller, &VPNController::detailsChanged);
        controller.feed(QByteArray(c.line) + '\n');
        EXPECT_EQ(controller.interfaceName().value_or(QString()), QLatin1String(c.name)) << c.line;
        EXPECT_EQ(changed.count(), *c.name ? 1 : 0) << c.line;
        EXPECT_EQ(controller.traffic().isRunning(), *c.name != 0) << c.line;
    }
}

// The end keeps the totals (here pppd's own count: the interface is gone) and clears the interface;
// the next attempt forgets them.
TEST_F(VPNControllerTest, TheEndKeepsTheTotalsAndClearsTheInterface)
{
    const QString sstpc =
        client({"Using interface ppp0\n", "local  IP address 10.0.0.2\nremote IP address 10.0.0.1\n",
                "Sent 1100000 bytes, received 12345678 bytes.\n"},
               0);
    start(sstpc);
    ASSERT_TRUE(test::waitUntil([this] { return vpn->state() == State::connected; }));
    EXPECT_EQ(vpn->interfaceName(), u"ppp0"_s);
    EXPECT_TRUE(vpn->traffic().isRunning());
    waitForEnd();
    EXPECT_FALSE(vpn->interfaceName());
    EXPECT_FALSE(vpn->localIP());
    EXPECT_EQ(vpn->traffic().endTotals(), (TrafficTotals{12'345'678, 1'100'000}));

    start(sleepingClient());
    EXPECT_FALSE(vpn->traffic().totals()) << "a new attempt starts from nothing";
    vpn->disconnect();
    waitForEnd();
    EXPECT_FALSE(vpn->traffic().endTotals()) << "an attempt without an interface has no totals";

    // An interface, but pppd gave up before an address: no tunnel was up, so no totals.
    start(client({"Using interface ppp0\n", "Sent 0 bytes, received 0 bytes.\n"}, 1));
    waitForEnd();
    EXPECT_FALSE(vpn->traffic().endTotals()) << "a link that never had an address has no totals";
    EXPECT_FALSE(vpn->lastExit().value_or(QString()).contains(u"Received"_s));
}

} // namespace
