#pragma once

#include "ui/MenuActions.h"

#include <QMenu>

class AppModel;

// The "Connection" menu of the status window's menu bar. Unlike the tray menu, it never brings
// the application forward, and its Connect opens no window.
class ConnectionCommands : public QMenu
{
    Q_OBJECT

public:
    enum class Item
    {
        connect,
        editConfig,
        checkComponents,
        copyReport,
        showStatusWindow
    };

    ConnectionCommands(AppModel &model, MenuActions actions, QWidget *parent = nullptr);

    QAction *action(Item item) const;

private:
    void refresh();

    AppModel &m_model;
    MenuActions m_actions;
    QList<QAction *> m_items;
};
