/*
 * Builds the actions that several menus share and keeps one presentation of the connection for
 * them. A change of the VPN state, the leftover tunnel, the reconnector or the config makes
 * present compute it again, store it and emit it. Items handed to follow take the stored one at
 * once and later ones from the signal.
 */
#include "ui/SharedActions.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"
#include "app/Reconnector.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"

#include <QAction>

SharedActions::SharedActions(AppModel &model, MenuActions calls, QObject *parent)
    : QObject(parent), m_model(model), m_calls(std::move(calls))
{
    m_checkComponents = new QAction(tr("Check Components…"), this);
    connect(m_checkComponents, &QAction::triggered, this, [this] {
        // Called without a test, so the caller must supply it; activate and quit may be left
        // empty.
        m_calls.openStatusWindow();
        if (m_calls.activate)
            m_calls.activate();
        m_model.setup().setShowSetup(true);
    });

    LoginItem &loginItem = m_model.loginItem();
    m_startAtLogin = new QAction(tr("Start at Login"), this);
    m_startAtLogin->setCheckable(true);
    m_startAtLogin->setChecked(loginItem.isEnabled());
    // A switch that fails changes nothing, so no signal puts the tick back: it is read again here.
    connect(m_startAtLogin, &QAction::triggered, &loginItem, [this, &loginItem](bool checked) {
        loginItem.setEnabled(checked);
        // setChecked does not emit triggered, so reading the state back cannot switch it again.
        m_startAtLogin->setChecked(loginItem.isEnabled());
    });
    connect(&loginItem, &LoginItem::isEnabledChanged, m_startAtLogin,
            [this, &loginItem] { m_startAtLogin->setChecked(loginItem.isEnabled()); });

    m_quit = new QAction(tr("Quit Zelvo"), this);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, [this] {
        if (m_calls.quit)
            m_calls.quit();
    });

    connect(&m_model.vpn(), &VPNController::stateChanged, this, &SharedActions::present);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &SharedActions::present);
    connect(&m_model.reconnector(), &Reconnector::statusChanged, this, &SharedActions::present);
    connect(&m_model, &AppModel::configChanged, this, &SharedActions::present);
    m_shown = ConnectionPresenter::present(m_model);
}

void SharedActions::follow(QAction *connectItem, QAction *editConfig)
{
    // The connection ends with connectItem, while editConfig is only captured, so the two must
    // live equally long.
    auto apply = [connectItem, editConfig](const ConnectionPresentation &shown) {
        connectItem->setText(shown.actionTitle);
        connectItem->setEnabled(shown.actionEnabled);
        editConfig->setEnabled(shown.editEnabled);
    };
    connect(this, &SharedActions::presented, connectItem, apply);
    apply(m_shown);
}

void SharedActions::present()
{
    // Stored before the signal, so a listener that calls presentation() sees the same state.
    m_shown = ConnectionPresenter::present(m_model);
    emit presented(m_shown);
}
