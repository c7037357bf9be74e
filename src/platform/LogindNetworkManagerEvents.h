#pragma once

#include "platform/SystemEvents.h"

#include <QDBusConnection>

// logind's PrepareForSleep and NetworkManager's StateChanged on the given bus (the system bus in
// the application). A sleep delay lock is held for as long as the object lives, given up while the
// machine sleeps: the object cannot know whether a tunnel runs, and the lock costs a sleep only the
// moment aboutToSleep's handlers take, since it is released as soon as they return. Signals are
// believed only from the name's owner, so no other client on the bus can stop the tunnel.
class LogindNetworkManagerEvents final : public SystemEvents
{
    Q_OBJECT

public:
    explicit LogindNetworkManagerEvents(QDBusConnection bus, QObject *parent = nullptr);
    ~LogindNetworkManagerEvents() override;

    static constexpr const char logindService[] = "org.freedesktop.login1";
    static constexpr const char networkManagerService[] = "org.freedesktop.NetworkManager";

private slots:
    void prepareForSleep(bool start);
    void networkStateChanged(uint state);

private:
    enum class Network
    {
        unknown,
        up,
        down,
        between
    };

    void takeSleepLock();
    void releaseSleepLock();
    void readNetworkState();
    // Announces a change into up or down; the state read at start or after a restart is not one.
    void noteNetworkState(uint state, bool announce);
    void tellOnce(const QString &what);

    QDBusConnection m_bus;
    int m_sleepLock = -1;
    bool m_lockAsked = false;
    bool m_asleep = false;
    // What the last news left: full connectivity; a connection since the network was last down
    // (also while that is not known), so that a failed attempt to connect is no loss.
    bool m_networkUp = false;
    bool m_connectedSinceDown = true;
    // Counts StateChanged signals, so a read answered after one does not undo it.
    quint64 m_networkNews = 0;
    bool m_told = false;
};
