#pragma once

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/LaunchContext.h"
#include "ui/TrayHost.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

struct ConnectionNotice;
class DesktopNotifications;
class MenuBarContent;
class QSystemTrayIcon;
class QWidget;
class SharedActions;
class StatusWindow;

// The application: the one model, the delegate, the launch context, the status window and the
// tray item with its menu. The entry point makes one and starts it.
class ZelvoApp : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        AppDelegate::Options delegate;
        // Whether the desktop shows tray items, fixed for the life of the application; when not
        // given, `trayHost` says, and says when a tray comes or goes.
        std::optional<bool> trayAvailable;
        // The session bus's tray host when not given.
        std::unique_ptr<TrayHost> trayHost;
        // Where desktop notifications go; when not given, the notification service on
        // `notificationBus` (the session bus when not given), or the tray icon's messages where
        // there is no such service. Nothing is sent without a tray.
        std::function<void(const ConnectionNotice &)> notify;
        std::optional<QDBusConnection> notificationBus;
        // Activates a window with a second start's start-up or activation token;
        // zelvo::activateWithToken when not given.
        std::function<void(QWidget *window, const QByteArray &token)> activateWithToken;
    };

    explicit ZelvoApp(AppModel::Services services, Options options = Options(), QObject *parent = nullptr);
    ~ZelvoApp() override;

    // Asks once whether this start came with the login, then either opens the status window in
    // front or stays in the tray. `hidden`: stay in the tray also otherwise (a start to connect
    // from the command line), where there is one.
    void start(bool hidden = false);

    AppModel &model() const { return *m_model; }
    AppDelegate &delegate() const { return *m_delegate; }
    // Built when first needed: a start in the tray builds it when the user opens it.
    StatusWindow &statusWindow();
    MenuBarContent &menuBarContent() const { return *m_menu; }
    // Absent where the desktop has no tray.
    QSystemTrayIcon *trayIcon() const { return m_tray; }

    // Someone opened the application again (a second start, with its token if it had one): the
    // windows come back also when minimised or covered, restored, raised and activated.
    void reopen(const QByteArray &activationToken = {});
    void openStatusWindow();
    // Raises the status window, with what it shows over it, and gives it the focus.
    void activate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTray();
    void trayAppeared();
    void trayVanished();
    // The status window and the windows it owns, those that are shown.
    QList<QWidget *> shownWindows() const;
    void closeWindowsShownAtStart();
    void updateTrayIcon();
    // Tells the desktop what the hidden window would have shown.
    void notify(VPNController::State previous, const std::optional<ConnectionOutcome> &decided);
    bool windowShown() const;

    LaunchContext m_launch;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AppDelegate> m_delegate;
    // Held by both menus, so it outlives them.
    std::unique_ptr<SharedActions> m_actions;
    std::unique_ptr<StatusWindow> m_window;
    std::unique_ptr<MenuBarContent> m_menu;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_hasTray = false;
    std::unique_ptr<TrayHost> m_trayHost;
    bool m_started = false;
    bool m_noTrayNoted = false; // the note that closing minimises is shown once
    std::function<void(const ConnectionNotice &)> m_notify;
    DesktopNotifications *m_notifications = nullptr;
    std::function<void(QWidget *, const QByteArray &)> m_activateWithToken;
    QByteArray m_activationToken; // a second start's, for the next activation
    VPNController::State m_shownState = VPNController::State::disconnected;
};
