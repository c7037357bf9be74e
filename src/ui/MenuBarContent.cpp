/*
 * Builds the tray menu once, then updates its entries in place when the model or the shared
 * actions signal a change. The constructor fills one list in the order of Item, and the other
 * methods find their entry by that position. Clicks lead to the window callbacks, the model or
 * ConnectionPresenter.
 */
#include "ui/MenuBarContent.h"

#include "app/AppModel.h"
#include "app/ConnectionPresenter.h"
#include "app/LoginItem.h"
#include "ui/AboutPanel.h"
#include "ui/SharedActions.h"

MenuBarContent::MenuBarContent(AppModel &model, SharedActions &shared, QWidget *parent)
    : QMenu(parent), m_model(model), m_calls(shared.calls())
{
    auto inactive = [this] {
        QAction *action = addAction(QString());
        action->setEnabled(false);
        return action;
    };
    auto place = [this](QAction *action) {
        addAction(action);
        m_items.append(action);
    };
    auto openAndActivate = [this] {
        m_calls.openStatusWindow();
        m_calls.activate();
    };

    // Each entry must be appended in Item order, and separators must stay out of the list: status
    // is 1, so action(Item::status) returns the second entry.
    m_items.append(inactive());
    m_items.append(inactive());
    m_items.append(inactive());
    addSeparator();
    m_items.append(addAction(QString(), this, &MenuBarContent::connectOrDisconnect));
    m_items.append(addAction(tr("Edit Config…"), this, [this, openAndActivate] {
        openAndActivate();
        m_model.openConfigEditor();
    }));
    place(shared.checkComponents());
    m_items.append(addAction(tr("Show Status Window"), this, openAndActivate));
    addSeparator();
    place(shared.startAtLogin());
    addSeparator();
    place(shared.quit());

    // Looks entries up by position, so it has to come after the list is filled.
    shared.follow(action(Item::connect), action(Item::editConfig));
    connect(&shared, &SharedActions::presented, this, &MenuBarContent::showStatus);
    connect(&m_model, &AppModel::configChanged, this, &MenuBarContent::showServer);
    // The switch may have been changed outside (the autostart file edited or removed).
    connect(this, &QMenu::aboutToShow, this, [this] { m_model.loginItem().refresh(); });
    action(Item::credit)->setText(AboutPanel::creditLine());
    // The signals report only later changes, so the current state is shown once here.
    showStatus(shared.presentation());
    showServer();
}

QAction *MenuBarContent::action(Item item) const
{
    return m_items.value(qsizetype(item));
}

void MenuBarContent::showStatus(const ConnectionPresentation &shown)
{
    action(Item::status)->setText(tr("Status: %1").arg(shown.stateTitle));
}

void MenuBarContent::showServer()
{
    // A server name is shown as typed; "&" would otherwise mark a mnemonic.
    const QString &server = m_model.config().server;
    action(Item::server)->setText(QString(server).replace(u'&', QStringLiteral("&&")));
    // A hidden entry keeps its place in the list, so later positions don't shift.
    action(Item::server)->setVisible(!server.isEmpty());
}

void MenuBarContent::connectOrDisconnect()
{
    // With a process present, the window is left as it is.
    if (!m_model.vpn().hasProcess()) {
        m_calls.openStatusWindow();
        m_calls.activate();
    }
    // Asked again: opening the window may have changed what the action does.
    ConnectionPresenter::run(m_model);
}
