#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Desktop notifications through the session's notification service, with the application's own
// icon. A notification of ours still on screen is replaced by the next, so bubbles do not pile up.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    static constexpr char service[] = "org.freedesktop.Notifications";

    // `icon`: the icon name the desktop file gives; `desktopEntry`: that file's name without ".desktop".
    DesktopNotifications(const QDBusConnection &bus, QString applicationName, QString icon,
                         QString desktopEntry, QObject *parent = nullptr);

    // A notification service is there now.
    bool available() const;

    // Sent without waiting for the service; one that does not answer loses only this bubble.
    void send(const QString &title, const QString &body, bool critical);
    // The daemon's id of the last one it took, 0 before; the next send replaces it.
    uint lastId() const { return m_lastId; }

private:
    QDBusConnection m_bus;
    QString m_applicationName;
    QString m_icon;
    QString m_desktopEntry;
    uint m_lastId = 0;
};
