#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;

// Whether the desktop has a tray to show our item in, and when one comes or goes. Panels that
// show StatusNotifierItems register org.kde.StatusNotifierWatcher on the session bus, often after
// the programs started at login; an XEmbed tray (X11 only) is asked about once, at the start.
class TrayHost : public QObject
{
    Q_OBJECT

public:
    static constexpr char watcherService[] = "org.kde.StatusNotifierWatcher";

    // `otherTray` says whether a tray of another kind is there; the X11 tray selection when not given.
    explicit TrayHost(const QDBusConnection &bus, const std::function<bool()> &otherTray = {},
                      QObject *parent = nullptr);

    bool available() const { return m_watcher || m_otherTray; }
    // The tray is a StatusNotifierItem host (an XEmbed tray otherwise).
    bool statusNotifierHost() const { return m_watcher; }

signals:
    // A watcher appeared: a new host, or the old one back after a restart; items register again.
    void appeared();
    // The watcher went away; where no other tray is there, nothing shows the item now.
    void vanished();

private:
    QDBusServiceWatcher *m_serviceWatcher;
    bool m_watcher = false;
    bool m_otherTray = false;
};
