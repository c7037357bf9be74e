#pragma once

#include "tunnel/AttemptTracker.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SystemEvents;

// Waits out the reconnector's pauses; a test's own makes the time pass without waiting.
class ReconnectTimer
{
public:
    virtual ~ReconnectTimer() = default;
    // One pause at a time: a new start replaces the one under way.
    virtual void start(std::chrono::seconds pause, std::function<void()> due) = 0;
    virtual void stop() = 0;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // The wall clock, for the time a try is due as other programs read it.
    virtual QDateTime wallNow() const { return QDateTime::currentDateTimeUtc(); }
};

// Brings a tunnel the user wants back after an end they did not ask for: tries again after growing
// pauses, stops on an end another try cannot mend, and follows the machine's sleep and network.
class Reconnector : public QObject
{
    Q_OBJECT

public:
    enum class Status
    {
        idle,              // no tunnel is wanted, or none is ours to bring back
        watching,          // the wanted tunnel is up or on its way
        waiting,           // the next try comes when the pause is over
        waitingForNetwork, // the next try comes when the network is back
        asleep             // stopped for the machine's sleep; back when it wakes
    };

    // What the reconnector may do to the tunnel and know of it.
    struct Tunnel
    {
        // As the user's Connect, with no administrator password: the sheet asks when sudo needs one.
        std::function<void()> connect;
        std::function<void()> disconnect;
        // An attempt or a tunnel is under way.
        std::function<bool()> running;
        // Its stop has been asked for.
        std::function<bool()> stopping;
        // A line of the connection's log.
        std::function<void(const QString &)> note;
    };

    // timer: none, a real one. events: none, nothing is heard of sleep and network.
    Reconnector(Tunnel tunnel, std::shared_ptr<ReconnectTimer> timer, SystemEvents *events,
                QObject *parent = nullptr);
    ~Reconnector() override;

    // Off: only the stop before sleep remains, and a schedule under way ends.
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

    // The user asked for the tunnel: it is wanted, and a new series of tries begins.
    void userConnected();
    // The tunnel is up: the tries counted so far are forgotten.
    void connected();
    // An attempt or a tunnel ended as the outcome says; `result` is its "Last result" line.
    void attemptEnded(const ConnectionOutcome &outcome, const QString &result = {});
    // The user called the schedule off.
    void cancel();

    Status status() const { return m_status; }
    // The try that comes next, from 1, while waiting.
    int nextTry() const { return m_tries + 1; }
    // Until the next try, in whole seconds rounded up, while waiting.
    std::chrono::seconds remaining() const;
    // A try is to come without the user: after a pause, the network's return or the wake.
    bool pending() const;
    // When the next try is due, while waiting for a pause (UTC); absent otherwise.
    std::optional<QDateTime> nextTryAt() const;

    // How the tunnel this series brings back ended, with its "Last result" line: what the user is
    // told while the tries go on, rather than each try's failure. Present while a try is pending
    // or under way after such an end.
    struct Ending
    {
        ConnectionOutcome outcome;
        QString result;
    };
    const std::optional<Ending> &ending() const { return m_ending; }

    // Whether another try may mend an end of this cause the user did not ask for.
    static bool retries(OutcomeCause cause);
    // The pause before try number `tryNumber` (from 1): 5 s, 10 s, 30 s, then 60 s.
    static std::chrono::seconds pauseBefore(int tryNumber);
    static constexpr int maxTries = 10;

signals:
    // The status changed, or a new pause began (nextTryAt moved).
    void statusChanged();

private:
    void setStatus(Status status);
    void schedule(std::chrono::seconds pause);
    void launch();
    // After the machine woke, or once the stop for its sleep has ended after that.
    void resume();
    void onAboutToSleep();
    void onWokeUp();
    void onNetworkUp();
    void onNetworkDown();

    Tunnel m_tunnel;
    std::shared_ptr<ReconnectTimer> m_timer;
    bool m_enabled = false;
    Status m_status = Status::idle;
    int m_tries = 0;      // made in this series
    bool m_wasUp = false; // the tunnel of this series has been up
    std::chrono::steady_clock::time_point m_dueAt{};
    QDateTime m_dueAtWall;
    std::optional<Ending> m_ending;
    bool m_launching = false;
    bool m_sleepStop = false; // the end under way is our stop before sleep
    bool m_awake = true;
    bool m_networkDown = false; // the last word heard of the network
};
