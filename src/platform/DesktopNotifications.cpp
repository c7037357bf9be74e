#include "platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

constexpr char path[] = "/org/freedesktop/Notifications";

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QString applicationName, QString icon,
                                           QString desktopEntry, QObject *parent)
    : QObject(parent), m_bus(bus), m_applicationName(std::move(applicationName)), m_icon(std::move(icon)),
      m_desktopEntry(std::move(desktopEntry))
{
}

bool DesktopNotifications::available() const
{
    // A service that starts on demand counts as well as one that runs.
    const QDBusConnectionInterface *interface = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!interface)
        return false;
    const QString name = QLatin1String(service);
    return interface->isServiceRegistered(name).value() ||
           interface->activatableServiceNames().value().contains(name);
}

void DesktopNotifications::send(const QString &title, const QString &body, bool critical)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(service), QStringLiteral("Notify"));
    QVariantMap hints;
    // 1 is a normal notice, which the desktop lets go by itself; 2 would stay until dismissed.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("category"),
                 critical ? QStringLiteral("network.disconnected") : QStringLiteral("network.connected"));
    if (!m_desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    call << m_applicationName << m_lastId << m_icon << title << body << QStringList() << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (!reply.isError())
            m_lastId = reply.value();
        finished->deleteLater();
    });
}
