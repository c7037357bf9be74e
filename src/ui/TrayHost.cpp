#include "ui/TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

// An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen> on the X server.
bool xembedTrayPresent()
{
    if (QGuiApplication::platformName() != u"xcb")
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    bool present = false;
    // The default screen's number is not known here; the first screen is where panels run.
    const std::string name = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        present = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    return present;
}

} // namespace

TrayHost::TrayHost(const QDBusConnection &bus, const std::function<bool()> &otherTray, QObject *parent)
    : QObject(parent)
{
    const QString service = QLatin1String(watcherService);
    m_serviceWatcher = new QDBusServiceWatcher(
        service, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_watcher = true;
        emit appeared();
    });
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_watcher = false;
        emit vanished();
    });
    m_watcher = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
    // Asked only when no watcher is there: Qt picks its kind of tray icon once, at its first use.
    if (!m_watcher)
        m_otherTray = otherTray ? otherTray() : xembedTrayPresent();
}
