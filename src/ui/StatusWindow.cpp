#include "ui/StatusWindow.h"

#include "ui/AboutPanel.h"
#include "ui/ConnectionCommands.h"
#include "ui/ScreenFit.h"
#include "ui/StatusView.h"
#include "ui/WindowActivation.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"

#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>

namespace {

// Alt alone takes the keyboard to the menu bar, also under styles that leave it to Windows.
class AltNavigation final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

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
    // The keyboard reaches the menus with Alt, and with F10 as on other desktops' windows.
    auto *altNavigation = new AltNavigation;
    altNavigation->setParent(menuBar());
    menuBar()->setStyle(altNavigation);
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
