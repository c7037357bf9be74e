/*
 * Asks for a password in a modal dialog and hands the answer to a callback. ask() builds a new
 * dialog for each question and returns once it is open; the answer comes later, from the dialog's
 * finished signal.
 */
#include "PasswordPromptDialog.h"

#include "Localized.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PasswordPromptDialog::PasswordPromptDialog(QWidget *parent) : m_parent(parent) {}

void PasswordPromptDialog::ask(const QString &reason, const QString &account, Answer answer)
{
    auto *dialog = new QDialog(m_parent);
    dialog->setObjectName(QStringLiteral("passwordPrompt"));
    dialog->setWindowTitle(reason);
    // Window modality blocks the parent's windows, so without a parent the whole application is
    // blocked instead.
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto *message = new QLabel(zelvo::fill(tr("Zelvo is trying to %@."), reason), dialog);
    message->setWordWrap(true);
    auto *hint = new QLabel(zelvo::fill(tr("Enter the password for %@ to allow this."), account), dialog);
    hint->setWordWrap(true);

    auto *password = new QLineEdit(dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    // Must follow setEchoMode(), which sets this attribute itself and would turn input methods
    // back on.
    password->setAttribute(Qt::WA_InputMethodEnabled, false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(tr("Password:"), password);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(message);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // finished() comes once for OK, Cancel, Escape and closing the window alike.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, password, answer = std::move(answer)](int result) {
                         // Stays empty unless OK was chosen; OK on an empty field still gives a
                         // string, so the callback can tell an empty password from a cancelled
                         // question.
                         std::optional<QString> typed;
                         if (result == QDialog::Accepted)
                             typed = password->text();
                         // Drop the field's own copy, so the only one left is the one handed on (and wiped
                         // there).
                         password->clear();
                         // Deletion waits for the event loop, so the dialog outlives the handling
                         // of its own signal.
                         dialog->deleteLater();
                         answer(std::move(typed));
                     });
    dialog->open();
    password->setFocus();
}
