/*
 * Runs a fake notification daemon on a private D-Bus and checks what reaches it, first from
 * DesktopNotifications alone and then from the whole application. Calls and answers travel over
 * the bus, so the tests wait until one has arrived before they rely on it. Daemon and sender use
 * separate connections to the same bus, and the sender counts the service as available only once
 * the daemon has claimed its name.
 */
#include "FrameFixture.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// One Notify call as the daemon got it, less the actions and the timeout, which aren't kept.
struct Received
{
    QString application;
    uint replaces = 0;
    QString icon;
    QString title;
    QString body;
    QVariantMap hints;
};

// The desktop's notification daemon, as far as Zelvo uses it.
class FakeNotificationDaemon : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Exports the object but doesn't claim the service name; that waits for start(), so a test can
    // first see the bus without a daemon.
    explicit FakeNotificationDaemon(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                             QDBusConnection::ExportAllSlots);
    }
    bool start() { return m_bus.registerService(QLatin1String(DesktopNotifications::service)); }

    std::vector<Received> received;

public slots:
    uint Notify(const QString &application, uint replaces, const QString &icon, const QString &title,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        received.push_back({application, replaces, icon, title, body, hints});
        // Answers with the ID the call replaces or, when replaces is 0, with a new one: the count
        // including this call plus 40, so the first call gets 41. As that differs from the count,
        // a client that merely counted its own calls would be found out.
        return replaces ? replaces : uint(received.size()) + 40;
    }

private:
    QDBusConnection m_bus;
};

// The notification goes to the daemon with the application's icon, and the next replaces it.
TEST(DesktopNotificationsTest, SentWithTheApplicationsIconAndReplacingTheLast)
{
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    FakeNotificationDaemon daemon(bus.connect(QStringLiteral("daemon")));
    DesktopNotifications notifications(bus.connect(QStringLiteral("client")), QStringLiteral("Zelvo"),
                                       QStringLiteral("zelvo"), QStringLiteral("zelvo"));
    EXPECT_FALSE(notifications.available());
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(notifications.available());

    notifications.send(QStringLiteral("Zelvo: disconnected"), QStringLiteral("The link was lost."), true);
    ASSERT_TRUE(test::waitUntil([&] { return daemon.received.size() == 1; }));
    const Received &first = daemon.received[0];
    EXPECT_EQ(first.application, u"Zelvo"_s);
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.icon, u"zelvo"_s);
    EXPECT_EQ(first.title, u"Zelvo: disconnected"_s);
    EXPECT_EQ(first.body, u"The link was lost."_s);
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), u"zelvo"_s);

    // The daemon's answer names the one to replace.
    ASSERT_TRUE(test::waitUntil([&] { return notifications.lastId() == 41; }));
    // Sent only after the first answer is in, since its 41 is what this call must pass on as the
    // ID to replace.
    notifications.send(QStringLiteral("Zelvo: connected"), QStringLiteral("Connected to vpn.example.com."),
                       false);
    ASSERT_TRUE(test::waitUntil([&] { return daemon.received.size() == 2; }));
    EXPECT_EQ(daemon.received[1].replaces, 41u);
}

class NotifyingAppTest : public test::FrameFixture
{
};

// With a notification daemon, the application's notices go there, past the tray icon's own
// messages, which would put a warning sign in place of the tray item while they are up.
TEST_F(NotifyingAppTest, NoticesGoToTheDaemonWithTheApplicationsIcon)
{
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    FakeNotificationDaemon daemon(bus.connect(QStringLiteral("daemon")));
    ASSERT_TRUE(daemon.start());
    // The lambda holds the local bus by reference, so it may run only while this test's body does.
    adjustOptions = [&bus](ZelvoApp::Options &options) {
        options.notify = {};
        options.notificationBus = bus.connect(QStringLiteral("app"));
    };
    make(false, true);
    QSystemTrayIcon *tray = app->trayIcon();
    ASSERT_NE(tray, nullptr);
    reach(VPNController::State::connected);
    ASSERT_TRUE(test::waitUntil([&] { return daemon.received.size() == 1; }));
    EXPECT_EQ(daemon.received[0].title, u"Zelvo: connected"_s);
    EXPECT_EQ(daemon.received[0].body, u"Connected to vpn.example.com."_s);
    EXPECT_EQ(daemon.received[0].icon, u"zelvo"_s);
    // The wait lets the VPN process end before the bus and the daemon, both locals, are destroyed.
    vpn().disconnect();
    ASSERT_TRUE(test::waitUntil([this] { return !vpn().hasProcess(); }));
}

} // namespace

#include "test_DesktopNotifications.moc"
