/*
 * Brings a window forward by the means the running platform offers. activateWithToken picks the
 * path from the platform name: on Wayland the token travels in an environment variable set around
 * Qt's own activation, while on xcb Qt's activation goes first and a hand-built request carrying
 * the start's time follows on Qt's connection. With an empty token, or on another platform, only
 * Qt's plain activation runs. Raising is a separate step.
 */
#include "ui/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace zelvo {

namespace {

// Waits for the server's answer. The 0 has a name nobody used before made into an atom, so
// XCB_ATOM_NONE comes back only when the request failed.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

void activateOnX11(QWidget *window, const QByteArray &startupId)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // winId() would create a native window for a widget that has none, so such a widget is left
    // alone.
    if (!connection || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t startupProperty = atom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (startupProperty != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, startupProperty, utf8, 8,
                            uint32_t(startupId.size()), startupId.constData());
    // The window manager weighs an activation by its time against the user's last input: the
    // second start's time is the user's click that made it.
    const quint32 time = startupIdTime(startupId);
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (time != 0 && active != XCB_ATOM_NONE && screen) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = active;
        event.data.data32[0] = 1; // from an application
        event.data.data32[1] = time;
        // Window managers listen on the root window for these requests, so the message goes there
        // and names its target in event.window.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
    }
    // xcb buffers requests; unflushed, the property and the message could wait until something
    // else is sent.
    xcb_flush(connection);
}

} // namespace

bool canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void raiseWindow(QWidget *window)
{
    if (window && canPlaceWindows())
        window->raise();
}

quint32 startupIdTime(const QByteArray &startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    // The digits start five characters on, after "_TIME": "x_TIME123456" gives 123456. 4294967296
    // parses but exceeds 32 bits, so it gives 0, as do trailing letters.
    const qulonglong time = startupId.sliced(at + 5).toULongLong(&ok);
    return ok && time <= 0xffffffffu ? quint32(time) : 0;
}

void activateWithToken(QWidget *window, const QByteArray &token)
{
    if (!window)
        return;
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (wayland && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    window->activateWindow();
    if (wayland)
        qunsetenv("XDG_ACTIVATION_TOKEN");
    else if (platform == u"xcb" && !token.isEmpty())
        activateOnX11(window, token);
}

} // namespace zelvo
