#include "platform/LogindNetworkManagerEvents.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcSystemEvents, "zelvo.systemevents", QtInfoMsg)

const auto logindPath = QStringLiteral("/org/freedesktop/login1");
const auto logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const auto networkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const auto networkManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager's NMState values.
constexpr uint nmStateAsleep = 10;
constexpr uint nmStateDisconnected = 20;
constexpr uint nmStateConnectedLocal = 50;
constexpr uint nmStateConnectedGlobal = 70;

// Both answer at once when they run; one that hangs must not keep a lock request open for long.
constexpr int callTimeout = 10000;

QString logind()
{
    return QLatin1String(LogindNetworkManagerEvents::logindService);
}

QString networkManager()
{
    return QLatin1String(LogindNetworkManagerEvents::networkManagerService);
}

} // namespace

LogindNetworkManagerEvents::LogindNetworkManagerEvents(QDBusConnection bus, QObject *parent)
    : SystemEvents(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        tellOnce(QStringLiteral("no system bus: sleep and network changes go unheard"));
        return;
    }
    // A name given with the signal: only what its owner sends arrives.
    m_bus.connect(logind(), logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    m_bus.connect(networkManager(), networkManagerPath, networkManagerInterface,
                  QStringLiteral("StateChanged"), this, SLOT(networkStateChanged(uint)));

    // Either may start, stop or restart while we run: a new logind knows no lock of ours.
    auto *watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(m_bus);
    watcher->setWatchedServices({logind(), networkManager()});
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this](const QString &name) {
        if (name == logind())
            takeSleepLock();
        else
            readNetworkState();
    });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &name) {
        if (name == logind()) {
            releaseSleepLock();
            m_asleep = false;
        } else {
            m_networkUp = false;
            m_connectedSinceDown = true;
        }
    });

    takeSleepLock();
    readNetworkState();
}

LogindNetworkManagerEvents::~LogindNetworkManagerEvents()
{
    releaseSleepLock();
}

void LogindNetworkManagerEvents::prepareForSleep(bool start)
{
    m_asleep = start;
    if (start) {
        emit aboutToSleep();
        releaseSleepLock();
    } else {
        emit wokeUp();
        takeSleepLock();
    }
}

void LogindNetworkManagerEvents::takeSleepLock()
{
    if (m_sleepLock >= 0 || m_lockAsked)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(logind(), logindPath, logindManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Zelvo") << tr("Stopping the VPN tunnel before sleep")
         << QStringLiteral("delay");
    m_lockAsked = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_lockAsked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            tellOnce(QStringLiteral("no sleep delay lock from logind: ") + reply.error().message());
            return;
        }
        // Our own copy, closed on exec, so that no child of ours holds the machine's sleep; the
        // message's copy closes with the message.
        const int lock = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (lock < 0)
            return;
        // Asleep meanwhile, or a second answer: the lock would only hold the next sleep for nothing.
        if (m_asleep || m_sleepLock >= 0)
            ::close(lock);
        else
            m_sleepLock = lock;
    });
}

void LogindNetworkManagerEvents::releaseSleepLock()
{
    if (m_sleepLock < 0)
        return;
    ::close(m_sleepLock);
    m_sleepLock = -1;
}

void LogindNetworkManagerEvents::readNetworkState()
{
    QDBusMessage call = QDBusMessage::createMethodCall(networkManager(), networkManagerPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << networkManagerInterface << QStringLiteral("State");
    const quint64 newsBefore = m_networkNews;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, newsBefore] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // Without NetworkManager there is no news, and nothing to tell about it.
        if (reply.isError() || m_networkNews != newsBefore)
            return;
        bool isNumber = false;
        const uint state = reply.value().variant().toUInt(&isNumber);
        if (isNumber)
            noteNetworkState(state, false);
    });
}

void LogindNetworkManagerEvents::networkStateChanged(uint state)
{
    ++m_networkNews;
    noteNetworkState(state, true);
}

void LogindNetworkManagerEvents::noteNetworkState(uint state, bool announce)
{
    const bool up = state == nmStateConnectedGlobal;
    const bool wasUp = m_networkUp;
    m_networkUp = up;
    if (up && !wasUp && announce)
        emit networkUp();

    if (state >= nmStateConnectedLocal) {
        m_connectedSinceDown = true;
    } else if (state == nmStateAsleep || state == nmStateDisconnected) {
        const bool lost = m_connectedSinceDown;
        m_connectedSinceDown = false;
        if (lost && announce)
            emit networkDown();
    }
    // Unknown, connecting and disconnecting say nothing yet; unknown is not down: NetworkManager
    // then says the network may well be there.
}

void LogindNetworkManagerEvents::tellOnce(const QString &what)
{
    if (m_told)
        return;
    m_told = true;
    qCDebug(lcSystemEvents).noquote() << what;
}
