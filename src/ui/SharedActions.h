#pragma once

#include "app/ConnectionPresenter.h"
#include "ui/MenuActions.h"

#include <QObject>

class AppModel;
class QAction;

// The items the tray menu and the status window's menus have in common, each built once and put
// in both: Check Components…, Start at Login and Quit Zelvo. Connect/Disconnect, Edit Config… and
// Show Status Window stay one per menu: only the window's carry shortcuts (the tray host would
// show them too) and only the tray's bring the window forward. Those follow the connection through
// `follow`, from the one presentation made here at each change.
class SharedActions : public QObject
{
    Q_OBJECT

public:
    SharedActions(AppModel &model, MenuActions calls, QObject *parent = nullptr);

    const MenuActions &calls() const { return m_calls; }
    QAction *checkComponents() const { return m_checkComponents; }
    QAction *startAtLogin() const { return m_startAtLogin; }
    QAction *quit() const { return m_quit; }

    const ConnectionPresentation &presentation() const { return m_shown; }
    // Keeps a menu's own Connect/Disconnect and Edit Config… items (both of one menu) as the
    // connection is shown, for as long as they live.
    void follow(QAction *connectItem, QAction *editConfig);

signals:
    void presented(const ConnectionPresentation &shown);

private:
    void present();

    AppModel &m_model;
    MenuActions m_calls;
    ConnectionPresentation m_shown;
    QAction *m_checkComponents;
    QAction *m_startAtLogin;
    QAction *m_quit;
};
