/*
 * Builds a dialog holding only a Close button; submit() closes it as accepted and then calls the
 * stored callback with an empty string.
 */
#include "AdminPasswordSheet.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

AdminPasswordSheet::AdminPasswordSheet(std::function<void(const QString &)> onSubmit, QWidget *parent)
    : QDialog(parent), m_onSubmit(std::move(onSubmit))
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (new QVBoxLayout(this))->addWidget(buttons);
}

void AdminPasswordSheet::submit()
{
    accept();
    m_onSubmit(QString());
}
