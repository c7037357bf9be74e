#include "platform/FprintdBiometrics.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <utility>

FprintdBiometrics::FprintdBiometrics(QDBusConnection bus, int timeout)
    : m_bus(std::move(bus)), m_timeout(timeout)
{
}

void FprintdBiometrics::probe(std::function<void(bool)> onAnswer)
{
    if (!m_bus.isConnected()) {
        onAnswer(false);
        return;
    }
    m_waiting.push_back(std::move(onAnswer));
    if (m_pending)
        return;
    // Without fprintd, and with nothing the bus could start, the bus answers with an error at once.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(service), QStringLiteral("/net/reactivated/Fprint/Manager"),
        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDevices"));
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeout), &m_calls);
    QObject::connect(m_pending, &QDBusPendingCallWatcher::finished, m_pending,
                     [this](QDBusPendingCallWatcher *watcher) {
                         const QDBusMessage reply = watcher->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             answer(false);
                             return;
                         }
                         QList<QDBusObjectPath> devices;
                         const QVariant first = reply.arguments().first();
                         if (first.canConvert<QDBusArgument>())
                             first.value<QDBusArgument>() >> devices;
                         else
                             devices = first.value<QList<QDBusObjectPath>>();
                         answer(!devices.isEmpty());
                     });
}

void FprintdBiometrics::answer(bool available)
{
    // Done with before anyone is told, so that a probe from an answer asks afresh.
    std::exchange(m_pending, nullptr)->deleteLater();
    const std::vector<std::function<void(bool)>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void(bool)> &onAnswer : waiting)
        onAnswer(available);
}
