#pragma once

#include "platform/PasswordPrompt.h"

#include <QCoreApplication>
#include <QPointer>

class QWidget;

// The account-password prompt of the owner check: a small dialog titled with what the password
// is for. Each ask() opens its own dialog, which deletes itself once answered.
class PasswordPromptDialog : public PasswordPrompt
{
    Q_DECLARE_TR_FUNCTIONS(PasswordPromptDialog)

public:
    explicit PasswordPromptDialog(QWidget *parent = nullptr);

    void ask(const QString &reason, const QString &account, Answer answer) override;

private:
    QPointer<QWidget> m_parent;
};
