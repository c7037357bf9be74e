#include "ui/StatusWindow.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"
#include "ui/AboutPanel.h"
#include "ui/ConnectionCommands.h"
#include "ui/ScreenFit.h"
#include "ui/SharedActions.h"
#include "ui/StatusView.h"
#include "ui/WindowActivation.h"

#include <QMenuBar>
#include <QShortcut>

StatusWindow::StatusWindow(AppModel &model, SharedActions &actions, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QLatin1String(identifier));
    // The taskbar's name for it; the credit line stays in the About window and the tray menu.
    setWindowTitle(tr("Zelvo"));

    m_applicationMenu = menuBar()->addMenu(tr("&Zelvo"));
    m_about = AboutCommand::create(this);
    m_applicationMenu->addAction(m_about);
    m_applicationMenu->addSeparator();
    // The tray menu's switch and Quit, here too: a desktop without a tray has only this window.
    m_startAtLogin = actions.startAtLogin();
    m_applicationMenu->addAction(m_startAtLogin);
    // The switch may have been changed outside (the autostart file edited or removed).
    connect(m_applicationMenu, &QMenu::aboutToShow, &model.loginItem(), &LoginItem::refresh);
    m_applicationMenu->addSeparator();
    m_quit = actions.quit();
    m_applicationMenu->addAction(m_quit);

    m_connectionCommands = new ConnectionCommands(model, actions, this);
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
    // show() keeps the window state, so a minimized window would stay minimized; showNormal()
    // clears that state, and a maximized or full-screen one with it.
    if (isMinimized())
        showNormal();
    else
        show();
    zelvo::raiseWindow(this);
}
