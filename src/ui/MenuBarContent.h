#pragma once

#include "ui/MenuActions.h"

#include <QMenu>

class AppModel;
struct ConnectionPresentation;
class SharedActions;

// The tray item's menu: credit line, status, server, Connect/Disconnect, settings, components,
// status window, start at login and quit. It follows the model's fields as they change. Check
// Components…, Start at Login and Quit are the window's actions too (see SharedActions).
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

    MenuBarContent(AppModel &model, SharedActions &shared, QWidget *parent = nullptr);

    QAction *action(Item item) const;

    // The window comes first when connecting, so the user sees the progress and any sheet.
    void connectOrDisconnect();

private:
    void showStatus(const ConnectionPresentation &shown);
    void showServer();

    AppModel &m_model;
    MenuActions m_calls;
    QList<QAction *> m_items;
};
