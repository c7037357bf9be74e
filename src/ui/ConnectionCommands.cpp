/*
 * Builds the menu once, in the constructor, and keeps its items in m_items so that action() can
 * find them by position. Triggered items act on the model or call the window callback taken from
 * SharedActions. The connect and edit items are handed to SharedActions last, once both exist.
 */
#include "ui/ConnectionCommands.h"

#include "app/AppModel.h"
#include "app/ConnectionPresenter.h"
#include "app/DiagnosticReport.h"
#include "ui/SharedActions.h"

#include <QClipboard>
#include <QGuiApplication>

ConnectionCommands::ConnectionCommands(AppModel &model, SharedActions &shared, QWidget *parent)
    : QMenu(tr("Co&nnection"), parent), m_model(model)
{
    QAction *connectItem = addAction(QString(), this, [this] { ConnectionPresenter::run(m_model); });
    connectItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_items.append(connectItem);

    const MenuActions &calls = shared.calls();
    // The callback is copied into the lambda, which outlives the local `calls`; the window opens
    // before the editor is requested.
    QAction *edit = addAction(tr("Edit Config…"), this, [this, openWindow = calls.openStatusWindow] {
        openWindow();
        m_model.openConfigEditor();
    });
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_items.append(edit);

    addAction(shared.checkComponents());
    m_items.append(shared.checkComponents());
    m_items.append(addAction(tr("Copy Diagnostic Report"), this, [this] {
        QGuiApplication::clipboard()->setText(DiagnosticReport::of(m_model));
    }));
    addSeparator();
    QAction *show = addAction(tr("Show Status Window"), this, calls.openStatusWindow);
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_items.append(show);

    shared.follow(connectItem, edit);
}

QAction *ConnectionCommands::action(Item item) const
{
    // Appends must follow Item's order: copyReport is 3, the fourth append. The separator is not
    // counted.
    return m_items.value(qsizetype(item));
}
