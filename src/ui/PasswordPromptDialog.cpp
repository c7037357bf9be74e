#include "ui/PasswordPromptDialog.h"

#include "common/Localized.h"
#include "ui/AboutPanel.h"
#include "ui/Style.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int promptWidth = 420;
constexpr int iconSize = 64;

// The application's icon with a lock on it: whose request this is, and that it is about access.
QPixmap lockedApplicationIcon(const QPalette &palette, qreal ratio)
{
    QPixmap pixmap(QSize(iconSize, iconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(QRect(0, 0, iconSize - 8, iconSize - 8),
                 AboutPanel::applicationIcon().pixmap(QSize(56, 56) * ratio));
    const QRectF badge(iconSize - 28, iconSize - 28, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(QPalette::Base));
    p.drawEllipse(badge);
    p.drawPixmap(badge.adjusted(5, 4, -5, -6).toRect(),
                 zelvo::symbolIcon(zelvo::Symbol::lockFill, zelvo::secondaryTextColor(palette), 18)
                     .pixmap(QSize(18, 18) * ratio));
    p.end();
    return pixmap;
}

} // namespace

PasswordPromptDialog::PasswordPromptDialog(QWidget *parent) : m_parent(parent) {}

void PasswordPromptDialog::ask(const QString &reason, const QString &account, Answer answer)
{
    auto *dialog = new QDialog(m_parent);
    dialog->setObjectName(QStringLiteral("passwordPrompt"));
    dialog->setWindowTitle(reason);
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto *icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(lockedApplicationIcon(dialog->palette(), dialog->devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *message = new QLabel(zelvo::fill(tr("Zelvo is trying to %@."), reason), dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setFont(zelvo::textFont(zelvo::TextStyle::headline));
    message->setWordWrap(true);
    auto *hint = new QLabel(zelvo::fill(tr("Enter the password for %@ to allow this."), account), dialog);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    hint->setWordWrap(true);
    zelvo::useSecondaryText(hint);

    auto *password = new QLineEdit(dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    // An input method would see every character, and could keep them.
    password->setAttribute(Qt::WA_InputMethodEnabled, false);
    password->setPlaceholderText(tr("Password"));
    password->setAccessibleName(tr("Password"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    // Plain words, as the desktop's own authentication prompts have them.
    for (QAbstractButton *button : buttons->buttons())
        button->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto *text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(message);
    text->addWidget(hint);
    text->addSpacing(4);
    text->addWidget(password);

    auto *layout = new QGridLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(16);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addLayout(text, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    zelvo::fitHeightToWidth(dialog, promptWidth);

    // finished() comes once for OK, Cancel, Escape and closing the window alike.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, password, answer = std::move(answer)](int result) {
                         std::optional<QString> typed;
                         if (result == QDialog::Accepted)
                             typed = password->text();
                         // Drop the field's own copy, so the only one left is the one handed on (and wiped
                         // there).
                         // (setText, not clear(): clear() keeps the characters in the undo history.)
                         password->setText(QString());
                         dialog->deleteLater();
                         answer(std::move(typed));
                     });
    dialog->open();
    // A request for a password must not open behind the window that caused it.
    dialog->raise();
    dialog->activateWindow();
    password->setFocus();
}
