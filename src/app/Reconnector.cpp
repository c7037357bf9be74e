#include "app/Reconnector.h"

#include "platform/SystemEvents.h"

#include <QTimer>

using namespace std::chrono_literals;
using Cause = OutcomeCause;

namespace {

// Second precision is plenty for pauses of seconds, and lets the system bundle wake-ups.
class QtReconnectTimer : public ReconnectTimer
{
public:
    QtReconnectTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_due)
                std::exchange(m_due, nullptr)();
        });
    }

    void start(std::chrono::seconds pause, std::function<void()> due) override
    {
        m_due = std::move(due);
        m_timer.start(pause);
    }
    void stop() override
    {
        m_timer.stop();
        m_due = nullptr;
    }
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

} // namespace

Reconnector::Reconnector(Tunnel tunnel, std::shared_ptr<ReconnectTimer> timer, SystemEvents *events,
                         QObject *parent)
    : QObject(parent), m_tunnel(std::move(tunnel)),
      m_timer(timer ? std::move(timer) : std::make_shared<QtReconnectTimer>())
{
    if (!events)
        return;
    QObject::connect(events, &SystemEvents::aboutToSleep, this, &Reconnector::onAboutToSleep);
    QObject::connect(events, &SystemEvents::wokeUp, this, &Reconnector::onWokeUp);
    QObject::connect(events, &SystemEvents::networkUp, this, &Reconnector::onNetworkUp);
    QObject::connect(events, &SystemEvents::networkDown, this, &Reconnector::onNetworkDown);
}

Reconnector::~Reconnector()
{
    // A shared timer must not call into a reconnector that is gone.
    m_timer->stop();
}

bool Reconnector::retries(OutcomeCause cause)
{
    switch (cause) {
    case Cause::endedByServer:
    case Cause::linkLost:
    case Cause::ended:
    case Cause::nameNotFound: // the network may not be back yet
    case Cause::noAnswer:
    case Cause::notSstp: // a captive portal answers in the server's place
    case Cause::tlsFailed:
    case Cause::pppEnded:
    case Cause::serverAborted:
    case Cause::clientFailed:
        return true;
    // The user's own stop, a question only the user can answer, or the same refusal again.
    case Cause::endedByUser:
    case Cause::cancelled:
    case Cause::adminPassword:
    case Cause::certificateUntrusted:
    case Cause::certificateChanged:
    case Cause::certificateExpired:
    case Cause::certificateRefused:
    case Cause::pinUnreadable:
    case Cause::noKernelPpp:
    case Cause::authenticationRefused:
    case Cause::sudoRefused:
    case Cause::adminPasswordWrong:
    case Cause::adminPasswordTries:
    case Cause::sudoMissing:
    case Cause::launcherRefused:
        return false;
    }
    return false;
}

std::chrono::seconds Reconnector::pauseBefore(int tryNumber)
{
    if (tryNumber <= 1)
        return 5s;
    if (tryNumber == 2)
        return 10s;
    if (tryNumber == 3)
        return 30s;
    return 60s;
}

std::chrono::seconds Reconnector::remaining() const
{
    if (m_status != Status::waiting)
        return 0s;
    const auto left = m_dueAt - m_timer->now();
    if (left <= 0s)
        return 0s;
    return std::chrono::ceil<std::chrono::seconds>(left);
}

bool Reconnector::pending() const
{
    return m_status == Status::waiting || m_status == Status::waitingForNetwork || m_status == Status::asleep;
}

std::optional<QDateTime> Reconnector::nextTryAt() const
{
    if (m_status != Status::waiting)
        return std::nullopt;
    return m_dueAtWall;
}

void Reconnector::setStatus(Status status)
{
    if (status != Status::waiting)
        m_timer->stop();
    // The series is over: nothing is brought back any more.
    if (status == Status::idle)
        m_ending.reset();
    if (std::exchange(m_status, status) != status)
        emit statusChanged();
}

void Reconnector::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled && m_status != Status::idle && m_status != Status::watching)
        setStatus(Status::idle);
}

void Reconnector::userConnected()
{
    // Our own tries come through the same Connect; they continue their series.
    if (m_launching)
        return;
    m_tries = 0;
    m_wasUp = false;
    m_sleepStop = false;
    m_ending.reset();
    setStatus(Status::watching);
}

void Reconnector::connected()
{
    m_tries = 0;
    m_wasUp = true;
    m_ending.reset();
}

void Reconnector::cancel()
{
    if (m_status == Status::idle || m_status == Status::watching)
        return;
    m_tunnel.note(tr("Reconnecting cancelled."));
    setStatus(Status::idle);
}

void Reconnector::attemptEnded(const ConnectionOutcome &outcome, const QString &result)
{
    if (m_status != Status::watching)
        return;
    // Kept before deciding: the tries that follow are told under it.
    if (outcome.wasConnected())
        m_ending = Ending{outcome, result};
    if (std::exchange(m_sleepStop, false)) {
        if (!m_enabled)
            setStatus(Status::idle);
        else if (m_awake)
            schedule(0s); // woke before the stop had ended; the end is still being handled
        else
            setStatus(Status::asleep);
        return;
    }
    // A Connect that never came up is the user's to judge (a mistyped server, say): only a tunnel
    // that was up, or a series under way, is tried again.
    if (!m_enabled || !retries(outcome.cause) || (!m_wasUp && m_tries == 0)) {
        setStatus(Status::idle);
        return;
    }
    if (m_tries >= maxTries) {
        m_tunnel.note(tr("Gave up reconnecting after %1 tries.").arg(maxTries));
        setStatus(Status::idle);
        return;
    }
    if (m_networkDown) {
        m_tunnel.note(tr("Reconnecting once the network is back."));
        setStatus(Status::waitingForNetwork);
        return;
    }
    schedule(pauseBefore(nextTry()));
}

void Reconnector::schedule(std::chrono::seconds pause)
{
    if (pause > 0s)
        m_tunnel.note(
            tr("Reconnecting in %1 s (try %2 of %3).").arg(int(pause.count())).arg(nextTry()).arg(maxTries));
    m_dueAt = m_timer->now() + pause;
    m_dueAtWall = m_timer->wallNow().addSecs(pause.count());
    m_status = Status::waiting;
    m_timer->start(pause, [this] { launch(); });
    emit statusChanged();
}

void Reconnector::launch()
{
    setStatus(Status::watching);
    // An attempt under way, the user's or the end of the stop before sleep, decides by its end.
    if (m_tunnel.running())
        return;
    ++m_tries;
    m_launching = true;
    m_tunnel.connect();
    m_launching = false;
    // Nothing started and nothing ended: the settings or the components need the user now.
    if (m_status == Status::watching && !m_tunnel.running())
        setStatus(Status::idle);
}

void Reconnector::resume()
{
    // The stop was ours, not a failure: a new series.
    m_tries = 0;
    if (m_networkDown)
        setStatus(Status::waitingForNetwork);
    else
        launch();
}

void Reconnector::onAboutToSleep()
{
    m_awake = false;
    // A tunnel does not outlive the sleep: the server gives up on it meanwhile. Stopped cleanly,
    // it ends now rather than when its keep-alive notices after the wake.
    if (m_tunnel.running() && !m_tunnel.stopping()) {
        m_tunnel.note(tr("The computer is going to sleep: disconnecting."));
        m_sleepStop = true;
        setStatus(Status::watching);
        m_tunnel.disconnect();
    } else if (m_status == Status::waiting || m_status == Status::waitingForNetwork) {
        setStatus(Status::asleep);
    }
}

void Reconnector::onWokeUp()
{
    m_awake = true;
    if (m_status != Status::asleep)
        return;
    m_tunnel.note(tr("The computer woke up: reconnecting."));
    resume();
}

void Reconnector::onNetworkUp()
{
    m_networkDown = false;
    if (m_status != Status::waitingForNetwork && m_status != Status::waiting)
        return;
    m_tunnel.note(tr("The network is back: reconnecting."));
    launch();
}

void Reconnector::onNetworkDown()
{
    m_networkDown = true;
    // A tunnel that is up may outlive a short gap; its keep-alive decides. A pause under way would
    // only burn a try.
    if (m_status == Status::waiting)
        setStatus(Status::waitingForNetwork);
}
