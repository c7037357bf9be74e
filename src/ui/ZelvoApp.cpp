#include "ui/ZelvoApp.h"

#include "app/ConnectionPresenter.h"
#include "app/Reconnector.h"
#include "platform/DesktopNotifications.h"
#include "tunnel/LeftoverTunnel.h"
#include "ui/MenuBarContent.h"
#include "ui/MenuBarLabel.h"
#include "ui/SharedActions.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"
#include "ui/Style.h"
#include "ui/TrayHost.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

#include <utility>

ZelvoApp::ZelvoApp(AppModel::Services services, Options options, QObject *parent)
    : QObject(parent), m_launch(std::move(services.launch))
{
    if (options.trayAvailable) {
        m_hasTray = *options.trayAvailable;
    } else {
        m_trayHost = options.trayHost ? std::move(options.trayHost)
                                      : std::make_unique<TrayHost>(QDBusConnection::sessionBus());
        m_hasTray = m_trayHost->available();
        connect(m_trayHost.get(), &TrayHost::appeared, this, &ZelvoApp::trayAppeared);
        connect(m_trayHost.get(), &TrayHost::vanished, this, &ZelvoApp::trayVanished);
    }
    m_activateWithToken = options.activateWithToken ? std::move(options.activateWithToken)
                                                    : [](QWidget *window, const QByteArray &token) {
                                                          zelvo::activateWithToken(window, token);
                                                      };

    m_model = std::make_unique<AppModel>(std::move(services));
    m_delegate = std::make_unique<AppDelegate>(&m_model->vpn(), std::move(options.delegate));
    // A tray application: closing its window leaves it running.
    QApplication::setQuitOnLastWindowClosed(m_delegate->applicationShouldTerminateAfterLastWindowClosed());
    connect(m_delegate.get(), &AppDelegate::activateRequested, this, &ZelvoApp::activate);
    connect(m_delegate.get(), &AppDelegate::closeWindowsRequested, this, &ZelvoApp::closeWindowsShownAtStart);
    connect(m_delegate.get(), &AppDelegate::showStatusWindowRequested, this, [this] {
        openStatusWindow();
        activate();
    });

    m_actions = std::make_unique<SharedActions>(*m_model, MenuActions{[this] { openStatusWindow(); },
                                                                      [this] { activate(); },
                                                                      [this] { m_delegate->requestQuit(); }});
    // The certificate question, the administrator password, the settings and the components are
    // asked over the window, wherever the connect came from (a click, a command, D-Bus).
    auto openFor = [this](bool asked) {
        if (asked) {
            openStatusWindow();
            activate();
        }
    };
    connect(&m_model->vpn(), &VPNController::questionChanged, this, [this, openFor] {
        openFor(m_model->vpn().certificateReview().has_value() || m_model->vpn().needsAdminPassword());
    });
    // Asked for again while its sheet is up (over a closed window, say), it comes forward again.
    connect(m_model.get(), &AppModel::attentionAsked, this, [openFor] { openFor(true); });
    m_menu = std::make_unique<MenuBarContent>(*m_model, *m_actions);

    m_notify = std::move(options.notify);
    if (!m_notify)
        m_notifications = new DesktopNotifications(
            options.notificationBus.value_or(QDBusConnection::sessionBus()),
            QApplication::applicationDisplayName(), QStringLiteral("zelvo"), QStringLiteral("zelvo"), this);
    if (m_hasTray)
        createTray();
}

StatusWindow &ZelvoApp::statusWindow()
{
    if (!m_window) {
        m_window = std::make_unique<StatusWindow>(*m_model, *m_actions);
        // Without a tray, closing the window would leave nothing on screen of a running tunnel.
        m_window->installEventFilter(this);
    }
    return *m_window;
}

void ZelvoApp::createTray()
{
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    // Hosts send a left click as an activation and keep the right click for the menu.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            openStatusWindow();
            activate();
        }
    });
    if (!m_notify)
        m_notify = [this](const ConnectionNotice &notice) {
            // Sent to the notification service with the application's icon: the tray icon's own
            // message would show a warning sign in place of the tray item while it is up.
            if (m_notifications->available())
                m_notifications->send(notice.title, notice.message, notice.critical);
            // A StatusNotifierItem hands its message to that same missing service: only its
            // icon would change. An XEmbed tray draws a balloon of its own.
            else if (!m_trayHost || !m_trayHost->statusNotifierHost())
                m_tray->showMessage(notice.title, notice.message, QApplication::windowIcon());
        };
    VPNController &vpn = m_model->vpn();
    m_shownState = vpn.state();
    connect(&vpn, &VPNController::stateChanged, this, [this] {
        updateTrayIcon();
        const VPNController::State previous = std::exchange(m_shownState, m_model->vpn().state());
        notify(previous, std::nullopt);
    });
    connect(&vpn, &VPNController::attemptEnded, this, [this] {
        updateTrayIcon();
        if (m_model->vpn().outcome())
            notify(m_shownState, m_model->vpn().outcome());
    });
    connect(&m_model->leftover(), &LeftoverTunnel::changed, this, &ZelvoApp::updateTrayIcon);
    connect(&m_model->reconnector(), &Reconnector::statusChanged, this, &ZelvoApp::updateTrayIcon);
    updateTrayIcon();
}

ZelvoApp::~ZelvoApp()
{
    delete m_tray;
    m_tray = nullptr;
}

void ZelvoApp::start(bool hidden)
{
    // Without a tray a hidden start would leave nothing to click: such a desktop always gets the window.
    hidden = m_hasTray && (hidden || m_launch.launchedAtLogin());
    m_started = true;
    // The tray item first: building the window is the larger part of a start.
    if (m_tray)
        m_tray->show();
    // A start in the tray builds the window when the user first opens it.
    if (hidden && !m_window) {
        m_delegate->applicationDidFinishLaunching(hidden);
        return;
    }
    StatusWindow &window = statusWindow();
    // The status window opens at every start; a start at login closes it again before it is drawn.
    window.view()->setStartHidden(hidden);
    window.setAttribute(Qt::WA_DontShowOnScreen, hidden);
    window.open();
    m_delegate->applicationDidFinishLaunching(hidden);
    window.setAttribute(Qt::WA_DontShowOnScreen, false);
}

void ZelvoApp::trayAppeared()
{
    m_hasTray = true;
    if (!m_tray) {
        createTray();
    } else {
        // A new watcher knows nothing of the item the old one had: showing it again registers it.
        m_tray->hide();
    }
    if (m_started)
        m_tray->show();
}

void ZelvoApp::trayVanished()
{
    m_hasTray = false;
    // Nothing would be left on screen of a running application: the window comes back, out of the way.
    if (m_started && shownWindows().isEmpty())
        statusWindow().showMinimized();
}

bool ZelvoApp::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window || watched != m_window.get() || event->type() != QEvent::Close || m_hasTray)
        return QObject::eventFilter(watched, event);
    event->ignore();
    m_window->showMinimized();
    if (!std::exchange(m_noTrayNoted, true)) {
        auto *note =
            new QMessageBox(QMessageBox::Information, tr("No tray was found"),
                            tr("This desktop shows no tray, so Zelvo stays in the taskbar: closing its "
                               "window minimises it. Use Quit Zelvo to end it."),
                            QMessageBox::Ok);
        note->setObjectName(QStringLiteral("noTrayNote"));
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setWindowModality(Qt::NonModal);
        note->show();
    }
    return true;
}

void ZelvoApp::closeWindowsShownAtStart()
{
    // A window not shown yet closes itself when it first appears.
    if (!m_window || !m_window->isVisible())
        return;
    m_window->close();
    m_window->view()->setStartHidden(false);
}

QList<QWidget *> ZelvoApp::shownWindows() const
{
    QList<QWidget *> shown;
    if (!m_window)
        return shown;
    if (m_window->isVisible())
        shown.append(m_window.get());
    // The About window and the sheets are windows of their own, which a closed status window
    // may leave open; menus and tooltips do not count.
    for (QWidget *child : m_window->findChildren<QWidget *>()) {
        const Qt::WindowType type = child->windowType();
        if (child->isVisible() && (type == Qt::Dialog || type == Qt::Sheet))
            shown.append(child);
    }
    return shown;
}

void ZelvoApp::reopen(const QByteArray &activationToken)
{
    m_activationToken = activationToken;
    const QList<QWidget *> shown = shownWindows();
    if (!shown.isEmpty()) {
        // Shown, but perhaps minimised or under other windows: the user asked to see it.
        for (QWidget *window : shown) {
            if (window->isMinimized())
                window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        }
        activate();
    }
    m_delegate->applicationShouldHandleReopen(!shown.isEmpty());
    m_activationToken.clear();
}

void ZelvoApp::openStatusWindow()
{
    statusWindow().open();
}

void ZelvoApp::activate()
{
    const QList<QWidget *> shown = shownWindows();
    for (QWidget *window : shown)
        zelvo::raiseWindow(window);
    // The status window takes the focus; over a closed one, the last window left open does.
    QWidget *focus =
        m_window && m_window->isVisible() ? m_window.get() : (shown.isEmpty() ? nullptr : shown.last());
    if (!focus)
        return;
    if (m_activationToken.isEmpty())
        focus->activateWindow();
    else
        m_activateWithToken(focus, std::exchange(m_activationToken, QByteArray()));
}

void ZelvoApp::updateTrayIcon()
{
    VPNController::State state = m_model->vpn().state();
    // A tunnel left by an earlier run is neither up for sure nor down.
    if (m_model->leftover().isPresent() && !m_model->vpn().hasProcess())
        state = VPNController::State::connecting;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // Drawn when the tray asks for it, which at start is after the item is registered: its
    // emoji are the costliest drawing of a start.
    m_tray->setIcon(zelvo::deferredIcon([state, ratio] { return MenuBarLabel::icon(state, ratio); }));
    m_tray->setToolTip(ConnectionPresenter::present(*m_model).tooltip);
}

bool ZelvoApp::windowShown() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void ZelvoApp::notify(VPNController::State previous, const std::optional<ConnectionOutcome> &decided)
{
    // Nothing is sent without a tray: notices go through its host.
    if (!m_hasTray || !m_notify)
        return;
    // A failed try with another to come is the status card's to count, not a notice each: the end
    // that began the tries and the last failure are told.
    const Reconnector &reconnector = m_model->reconnector();
    const bool anotherTry = reconnector.status() == Reconnector::Status::waiting ||
                            reconnector.status() == Reconnector::Status::waitingForNetwork;
    if (decided && decided->failed() && anotherTry && reconnector.nextTry() > 1)
        return;
    std::optional<ConnectionRetry> retry;
    if (reconnector.status() == Reconnector::Status::waiting)
        retry = ConnectionRetry{QDateTime::currentDateTime().addSecs(reconnector.remaining().count())};
    else if (reconnector.status() == Reconnector::Status::waitingForNetwork)
        retry = ConnectionRetry{};
    const VPNController &vpn = m_model->vpn();
    if (const std::optional<ConnectionNotice> notice = ConnectionPresenter::notice(
            previous, vpn.state(), decided, m_model->config().server, windowShown(), retry))
        m_notify(*notice);
}
