/*
 * Asks fprintd over D-Bus for its readers and reports true only for a non-empty list; a lost
 * connection, an absent service, an error reply or a timeout gives false.
 */
#include "platform/FprintdBiometrics.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace {
// The check runs on the main thread; an activated fprintd answers well within this.
constexpr int answerTimeout = 3000;
} // namespace

FprintdBiometrics::FprintdBiometrics(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool FprintdBiometrics::biometricsAvailable() const
{
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    const QString name = QLatin1String(service);
    // A service that is not running but can be activated counts too, since the call below starts
    // it.
    if (!bus ||
        (!bus->isServiceRegistered(name).value() && !bus->activatableServiceNames().value().contains(name)))
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, QStringLiteral("/net/reactivated/Fprint/Manager"),
        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDevices"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, answerTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QList<QDBusObjectPath> devices;
    const QVariant first = reply.arguments().first();
    // A list that arrives over the bus is still marshalled and has to be streamed out; one already
    // typed is taken as it is.
    if (first.canConvert<QDBusArgument>())
        first.value<QDBusArgument>() >> devices;
    else
        devices = first.value<QList<QDBusObjectPath>>();
    return !devices.isEmpty();
}
