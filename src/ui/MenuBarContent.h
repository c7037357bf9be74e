#pragma once

#include "ui/MenuActions.h"

#include <QMenu>

class AppModel;

// The tray item's menu: credit line, status, server, Connect/Disconnect, settings, components,
// status window, start at login and quit. It follows the model's fields as they change.
class MenuBarContent : public QMenu
{
    Q_OBJECT

public:
    // The items in menu order (separators aside).
    enum class Item
    {
        credit,
        status,
        server,
        connect,
        editConfig,
        checkComponents,
        showStatusWindow,
        startAtLogin,
        quit
    };

    MenuBarContent(AppModel &model, MenuActions actions, QWidget *parent = nullptr);

    QAction *action(Item item) const;

    // The window comes first when connecting, so the user sees the progress and any sheet.
    void connectOrDisconnect();

private:
    void refresh();

    AppModel &m_model;
    MenuActions m_actions;
    QList<QAction *> m_items;
};
