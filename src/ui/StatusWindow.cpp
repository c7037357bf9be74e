#include "ui/StatusWindow.h"

#include "ui/AboutPanel.h"
#include "ui/ConnectionCommands.h"
#include "ui/ScreenFit.h"
#include "ui/StatusView.h"
#include "ui/WindowActivation.h"

#include <QMenuBar>

StatusWindow::StatusWindow(AppModel &model, std::function<void()> quit, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QLatin1String(identifier));
    // The taskbar's name for it; the credit line stays in the About window and the tray menu.
    setWindowTitle(tr("Zelvo"));

    m_applicationMenu = menuBar()->addMenu(tr("Zelvo"));
    m_about = AboutCommand::create(this);
    m_applicationMenu->addAction(m_about);
    m_applicationMenu->addSeparator();
    m_quit = m_applicationMenu->addAction(tr("Quit Zelvo"), this, [quit = std::move(quit)] { quit(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);

    m_connectionCommands = new ConnectionCommands(model, MenuActions{[this] { open(); }, {}, {}}, this);
    menuBar()->addMenu(m_connectionCommands);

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
