#include "ui/MenuBarContent.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"
#include "app/Reconnector.h"
#include "common/Localized.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "ui/AboutPanel.h"
#include "ui/ConnectionPresenter.h"

MenuBarContent::MenuBarContent(AppModel &model, MenuActions actions, QWidget *parent)
    : QMenu(parent), m_model(model), m_actions(std::move(actions))
{
    auto inactive = [this] {
        QAction *action = addAction(QString());
        action->setEnabled(false);
        return action;
    };
    auto openAndActivate = [this] {
        m_actions.openStatusWindow();
        m_actions.activate();
    };

    m_items.append(inactive());
    m_items.append(inactive());
    m_items.append(inactive());
    addSeparator();
    m_items.append(addAction(QString(), this, &MenuBarContent::connectOrDisconnect));
    m_items.append(addAction(tr("Edit Config…"), this, [this, openAndActivate] {
        openAndActivate();
        m_model.openConfigEditor();
    }));
    m_items.append(addAction(tr("Check Components…"), this, [this, openAndActivate] {
        openAndActivate();
        m_model.setup().setShowSetup(true);
    }));
    m_items.append(addAction(tr("Show Status Window"), this, openAndActivate));
    addSeparator();
    QAction *login = addAction(tr("Start at Login"));
    login->setCheckable(true);
    connect(login, &QAction::triggered, this,
            [this](bool checked) { m_model.loginItem().setEnabled(checked); });
    m_items.append(login);
    addSeparator();
    QAction *quit = addAction(tr("Quit Zelvo"), this, [this] { m_actions.quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_items.append(quit);

    VPNController &vpn = m_model.vpn();
    connect(&vpn, &VPNController::stateChanged, this, &MenuBarContent::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &MenuBarContent::refresh);
    connect(&m_model.reconnector(), &Reconnector::statusChanged, this, &MenuBarContent::refresh);
    connect(&m_model, &AppModel::configChanged, this, &MenuBarContent::refresh);
    connect(&m_model.loginItem(), &LoginItem::isEnabledChanged, this, &MenuBarContent::refresh);
    // The switch may have been changed outside (the autostart file edited or removed).
    connect(this, &QMenu::aboutToShow, this, [this] { m_model.loginItem().refresh(); });
    refresh();
}

QAction *MenuBarContent::action(Item item) const
{
    return m_items.value(qsizetype(item));
}

void MenuBarContent::refresh()
{
    const ConnectionPresentation shown = ConnectionPresenter::present(m_model);
    action(Item::credit)->setText(AboutPanel::creditLine());
    action(Item::status)->setText(zelvo::fill(tr("Status: %@"), shown.stateTitle));
    // A server name is shown as typed; "&" would otherwise mark a mnemonic.
    const QString &server = m_model.config().server;
    action(Item::server)->setText(QString(server).replace(u'&', QStringLiteral("&&")));
    action(Item::server)->setVisible(!server.isEmpty());
    action(Item::connect)->setText(shown.actionTitle);
    action(Item::connect)->setEnabled(shown.actionEnabled);
    action(Item::editConfig)->setEnabled(shown.editEnabled);
    action(Item::startAtLogin)->setChecked(m_model.loginItem().isEnabled());
}

void MenuBarContent::connectOrDisconnect()
{
    if (!m_model.vpn().hasProcess()) {
        m_actions.openStatusWindow();
        m_actions.activate();
    }
    // Asked again: opening the window may have changed what the action does.
    ConnectionPresenter::run(m_model);
}
