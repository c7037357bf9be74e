#include "ui/AdminPasswordSheet.h"

#include "tunnel/TunnelCommand.h"
#include "ui/ScreenFit.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <openssl/crypto.h>

AdminPasswordSheet::AdminPasswordSheet(std::function<void(const QString &)> onSubmit, QWidget *parent)
    : QDialog(parent), m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("adminPassword"));
    setWindowTitle(tr("Administrator password"));

    auto *title = new QLabel(tr("Administrator password"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(zelvo::textFont(zelvo::TextStyle::headline));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    m_message->setWordWrap(true);
    zelvo::useSecondaryText(m_message);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    // An input method would see every character, and could keep them.
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setAccessibleName(tr("Password"));
    connect(m_password, &QLineEdit::returnPressed, this, &AdminPasswordSheet::submit);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_connect = new QPushButton(this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setDefault(true);
    m_connect->setEnabled(false);
    connect(m_connect, &QPushButton::clicked, this, &AdminPasswordSheet::submit);
    // A password sudo could not read whole is refused here, where it can still be typed again.
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setFont(zelvo::textFont(zelvo::TextStyle::caption));
    m_problem->setWordWrap(true);
    zelvo::setTextTone(m_problem, zelvo::TextTone::critical);
    m_problem->hide();
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString problem = TunnelCommand::adminPasswordProblem(text);
        m_problem->setText(problem);
        m_problem->setVisible(!problem.isEmpty());
        m_connect->setEnabled(!text.isEmpty() && problem.isEmpty());
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_connect, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addWidget(m_message);
    layout->addWidget(m_password);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);

    setPurpose(Purpose::connect);
    // As tall as its content at the sheet's width, inside the screen.
    new ScreenFit(this, sheetWidth);
}

void AdminPasswordSheet::setPurpose(Purpose purpose)
{
    const bool stops = purpose == Purpose::stopLeftover;
    switch (purpose) {
    case Purpose::connect:
        m_message->setText(
            tr("sstpc needs root. Enter your own account password for sudo. It is not saved."));
        break;
    case Purpose::connectAgain:
        m_message->setText(tr("sudo did not accept that password. Enter your own account password again."));
        break;
    case Purpose::stopLeftover:
        m_message->setText(tr("A tunnel started earlier is still running as root. Enter your own account "
                              "password for sudo to stop it. It is not saved."));
        break;
    }
    m_connect->setText(stops ? tr("Disconnect") : tr("Connect"));
}

AdminPasswordSheet::~AdminPasswordSheet()
{
    m_password->setText(QString());
}

bool AdminPasswordSheet::event(QEvent *event)
{
    // Wrapped texts change height with their content; the sheet's height follows.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        zelvo::fitHeightToWidth(this, sheetWidth);
    return handled;
}

void AdminPasswordSheet::showEvent(QShowEvent *event)
{
    // Every request for the password starts with an empty field.
    if (!event->spontaneous()) {
        m_password->setText(QString());
        m_password->setFocus();
    }
    QDialog::showEvent(event);
}

void AdminPasswordSheet::done(int result)
{
    // Cancel, Escape and closing the window leave nothing typed behind.
    m_password->setText(QString());
    QDialog::done(result);
}

void AdminPasswordSheet::submit()
{
    if (m_password->text().isEmpty() || !TunnelCommand::adminPasswordProblem(m_password->text()).isEmpty())
        return;
    QString password = m_password->text();
    // setText, not clear(): clear() keeps the typed characters in the field's undo history.
    m_password->setText(QString());
    accept();
    if (m_onSubmit)
        m_onSubmit(password);
    // Wipe our copy unless the receiver still shares it (it then owns the only copy left).
    if (password.isDetached())
        OPENSSL_cleanse(password.data(), size_t(password.size()) * sizeof(QChar));
}
