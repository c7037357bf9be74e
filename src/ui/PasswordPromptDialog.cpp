#include "ui/PasswordPromptDialog.h"

#include "ui/AboutPanel.h"
#include "ui/ScreenFit.h"
#include "ui/Style.h"
#include "ui/WindowActivation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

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
    // The reason is a fragment of the message ("open the VPN connection config"), not a title.
    dialog->setWindowTitle(tr("Zelvo: password needed"));
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto *icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAccessibleName(tr("Zelvo icon with a lock"));
    icon->setPixmap(lockedApplicationIcon(dialog->palette(), dialog->devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *message = new QLabel(tr("Zelvo is trying to %1.").arg(reason), dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setFont(zelvo::textFont(zelvo::TextStyle::headline));
    message->setWordWrap(true);
    auto *hint = new QLabel(tr("Enter the password for %1 to allow this.").arg(account), dialog);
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

    // Shown after a wrong password, in place of nothing: the prompt stays for another try.
    auto *error = new QLabel(tr("That password didn't work. Try again."), dialog);
    error->setObjectName(QStringLiteral("error"));
    error->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    error->setWordWrap(true);
    zelvo::setTextTone(error, zelvo::TextTone::critical);
    error->setVisible(false);
    // While PAM checks, which may take seconds after a wrong password.
    auto *busy = new QProgressBar(dialog);
    busy->setObjectName(QStringLiteral("busy"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumHeight(6);
    busy->setAccessibleName(tr("Checking the password"));
    // The bar keeps its place while hidden, so the prompt does not jump as a check starts.
    QSizePolicy keep = busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    busy->setSizePolicy(keep);
    busy->setVisible(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    // Plain words, as the desktop's own authentication prompts have them.
    for (QAbstractButton *button : buttons->buttons())
        button->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto *text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(message);
    text->addWidget(hint);
    text->addSpacing(4);
    text->addWidget(password);
    text->addWidget(error);
    text->addWidget(busy);

    auto *layout = new QGridLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(16);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addLayout(text, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    new ScreenFit(dialog, promptWidth);

    // OK hands the password on and waits for its verdict; the field's own copy is dropped at
    // once (setText, not clear(): clear() keeps the characters in the undo history).
    auto answered = std::make_shared<bool>(false);
    auto setBusy = [password, busy, buttons](bool on) {
        password->setEnabled(!on);
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!on);
        busy->setVisible(on);
    };
    auto decide = [dialog = QPointer<QDialog>(dialog), password, error, setBusy,
                   answered](PasswordPrompt::Verdict verdict) {
        if (!dialog || *answered)
            return;
        setBusy(false);
        if (verdict == PasswordPrompt::Verdict::done) {
            *answered = true;
            dialog->done(QDialog::Accepted);
            return;
        }
        error->setVisible(true);
        zelvo::fitHeightToWidth(dialog, promptWidth);
        password->setFocus();
    };
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                     [password, error, setBusy, decide, answer, answered] {
                         if (*answered || !password->isEnabled())
                             return;
                         QString typed = password->text();
                         password->setText(QString());
                         error->setVisible(false);
                         setBusy(true);
                         answer(std::move(typed), decide);
                     });
    // finished() comes once for Cancel, Escape and closing the window alike, and after the last verdict.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, password, answer, answered](int) {
        password->setText(QString());
        dialog->deleteLater();
        if (!std::exchange(*answered, true))
            answer(std::nullopt, nullptr);
    });
    dialog->open();
    // A request for a password must not open behind the window that caused it.
    zelvo::raiseWindow(dialog);
    dialog->activateWindow();
    password->setFocus();
}
