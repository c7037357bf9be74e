#include "ui/StatusWindow.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"
#include "ui/AboutPanel.h"
#include "ui/ConnectionCommands.h"
#include "ui/ScreenFit.h"
#include "ui/StatusView.h"
#include "ui/WindowActivation.h"

#include <QMenuBar>
#include <QShortcut>

StatusWindow::StatusWindow(AppModel &model, std::function<void()> quit, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QLatin1String(identifier));
    // The taskbar's name for it; the credit line stays in the About window and the tray menu.
    setWindowTitle(tr("Zelvo"));

    m_applicationMenu = menuBar()->addMenu(tr("&Zelvo"));
    m_about = AboutCommand::create(this);
    m_applicationMenu->addAction(m_about);
    m_applicationMenu->addSeparator();
    // The tray menu's switch, here too: a desktop without a tray has only this window.
    LoginItem &loginItem = model.loginItem();
    m_startAtLogin = m_applicationMenu->addAction(tr("Start at Login"));
    m_startAtLogin->setCheckable(true);
    m_startAtLogin->setChecked(loginItem.isEnabled());
    connect(m_startAtLogin, &QAction::triggered, &loginItem, &LoginItem::setEnabled);
    connect(&loginItem, &LoginItem::isEnabledChanged, m_startAtLogin,
            [this, &loginItem] { m_startAtLogin->setChecked(loginItem.isEnabled()); });
    // The switch may have been changed outside (the autostart file edited or removed).
    connect(m_applicationMenu, &QMenu::aboutToShow, &loginItem, &LoginItem::refresh);
    m_applicationMenu->addSeparator();
    m_quit = m_applicationMenu->addAction(tr("Quit Zelvo"), this, [quit = std::move(quit)] { quit(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);

    m_connectionCommands = new ConnectionCommands(model, MenuActions{[this] { open(); }, {}, {}}, this);
    menuBar()->addMenu(m_connectionCommands);
    // Alt alone reaches the menus, and F10 does as in other desktops' windows.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(m_applicationMenu->menuAction()); });

    // The window never gets smaller than what its content needs, nor larger than its screen.
    m_view = new StatusView(model, this);
    setCentralWidget(m_view);
    new ScreenFit(this);
}

void StatusWindow::open()
{
    if (isMinimized())
        showNormal();
    else
        show();
    zelvo::raiseWindow(this);
}
