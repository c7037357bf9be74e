#pragma once

#include <QMenu>

class AppModel;
class SharedActions;

// The "Connection" menu of the status window's menu bar. Unlike the tray menu's, its Connect opens
// no window and its Show Status Window leaves the other windows where they are. Check Components…
// is the tray menu's action too (see SharedActions).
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

    ConnectionCommands(AppModel &model, SharedActions &shared, QWidget *parent = nullptr);

    QAction *action(Item item) const;

private:
    AppModel &m_model;
    QList<QAction *> m_items;
};
