#include "ui/ZelvoApp.h"

#include "app/LaunchContext.h"
#include "ui/ConnectionPresenter.h"
#include "ui/MenuBarContent.h"
#include "ui/MenuBarLabel.h"
#include "ui/StatusWindow.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/KeyStore.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>

ZelvoApp::ZelvoApp(AppModel::Services services, Options options, QObject *parent) : QObject(parent)
{
    // A tray application: closing its window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);
    m_hasTray = options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    m_model = std::make_unique<AppModel>(std::move(services));
    // Without a tray a hidden start would leave nothing to click: such a desktop always gets the window.
    if (!m_hasTray)
        options.delegate.launchedAtLogin = [] { return false; };
    m_delegate = std::make_unique<AppDelegate>(&m_model->vpn(), std::move(options.delegate));

    auto quit = [this] { m_delegate->requestQuit(); };
    m_window = std::make_unique<StatusWindow>(*m_model, quit);
    m_menu = std::make_unique<MenuBarContent>(
        *m_model, MenuActions{[this] { openStatusWindow(); }, [this] { activate(); }, quit});

    if (m_hasTray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu.get());
        // Hosts send a left click as an activation and keep the right click for the menu.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                openStatusWindow();
                activate();
            }
        });
        connect(&m_model->vpn(), &VPNController::stateChanged, this, &ZelvoApp::updateTrayIcon);
        updateTrayIcon();
    }
    // The label's action, which a reopen uses: open the status window and bring it to the front.
    LaunchContext::showStatusWindow = [this] {
        openStatusWindow();
        activate();
    };
}

ZelvoApp::~ZelvoApp()
{
    LaunchContext::showStatusWindow = nullptr;
    delete m_tray;
    m_tray = nullptr;
}

void ZelvoApp::start()
{
    m_delegate->applicationWillFinishLaunching();
    if (m_tray)
        m_tray->show();
    // The status window opens at every start; a start at login closes it again before it is drawn.
    const bool hidden = LaunchContext::startHidden;
    m_window->setAttribute(Qt::WA_DontShowOnScreen, hidden);
    m_window->open();
    m_delegate->applicationDidFinishLaunching();
    m_window->setAttribute(Qt::WA_DontShowOnScreen, false);
}

void ZelvoApp::openStatusWindow()
{
    m_window->open();
}

void ZelvoApp::activate()
{
    AppDelegate::activateApplication();
}

void ZelvoApp::updateTrayIcon()
{
    const VPNController::State state = m_model->vpn().state();
    const QScreen *screen = QGuiApplication::primaryScreen();
    m_tray->setIcon(MenuBarLabel::icon(state, screen ? screen->devicePixelRatio() : 1.0));
    m_tray->setToolTip(ConnectionPresenter::present(m_model->vpn()).stateTitle);
}
