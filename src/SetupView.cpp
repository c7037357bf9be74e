/*
 * A dialog whose single Close button has the reject role, so clicking it ends in
 * QDialog::reject().
 */
#include "SetupView.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

SetupView::SetupView(AppModel &, QWidget *parent) : QDialog(parent)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (new QVBoxLayout(this))->addWidget(buttons);
}
