#include "ui/ConnectionCommands.h"

#include "app/AppModel.h"
#include "app/DiagnosticReport.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "ui/ConnectionPresenter.h"

#include <QClipboard>
#include <QGuiApplication>

ConnectionCommands::ConnectionCommands(AppModel &model, MenuActions actions, QWidget *parent)
    : QMenu(tr("Co&nnection"), parent), m_model(model), m_actions(std::move(actions))
{
    QAction *connectItem = addAction(QString(), this, [this] { ConnectionPresenter::run(m_model); });
    connectItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_items.append(connectItem);

    QAction *edit = addAction(tr("Edit Config…"), this, [this] {
        m_actions.openStatusWindow();
        m_model.openConfigEditor();
    });
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_items.append(edit);

    m_items.append(addAction(tr("Check Components…"), this, [this] {
        m_actions.openStatusWindow();
        m_model.setup().setShowSetup(true);
    }));
    m_items.append(addAction(tr("Copy Diagnostic Report"), this, [this] {
        QGuiApplication::clipboard()->setText(DiagnosticReport::of(m_model));
    }));
    addSeparator();
    QAction *show = addAction(tr("Show Status Window"), this, [this] { m_actions.openStatusWindow(); });
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_items.append(show);

    connect(&m_model.vpn(), &VPNController::stateChanged, this, &ConnectionCommands::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &ConnectionCommands::refresh);
    refresh();
}

QAction *ConnectionCommands::action(Item item) const
{
    return m_items.value(qsizetype(item));
}

void ConnectionCommands::refresh()
{
    const ConnectionPresentation shown = ConnectionPresenter::present(m_model);
    action(Item::connect)->setText(shown.actionTitle);
    action(Item::connect)->setEnabled(shown.actionEnabled);
    action(Item::editConfig)->setEnabled(shown.editEnabled);
}
