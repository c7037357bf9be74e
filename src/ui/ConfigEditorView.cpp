#include "ui/ConfigEditorView.h"

#include "app/AppModel.h"
#include "app/LoginItem.h"
#include "common/ConnectionInput.h"
#include "common/Whitespace.h"
#include "platform/FileManager.h"
#include "settings/ConfigStore.h"
#include "ui/CertificateText.h"
#include "ui/ScreenFit.h"
#include "ui/SheetBody.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

QLineEdit *secretField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    // An input method would see every character, and could keep them.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
}

} // namespace

ConfigEditorView::ConfigEditorView(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("configEditor"));
    setWindowTitle(tr("Connection Config"));

    auto *title = new QLabel(tr("Connection Config"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(zelvo::textFont(zelvo::TextStyle::sheetTitle, QFont::DemiBold));

    m_server = new QLineEdit(this);
    m_server->setObjectName(QStringLiteral("server"));
    m_server->setPlaceholderText(QStringLiteral("vpn.example.com"));
    m_username = new QLineEdit(this);
    m_username->setObjectName(QStringLiteral("username"));
    m_password = secretField(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(tr("Password"));
    m_password->setAccessibleName(tr("Password"));

    m_eye = new QToolButton(this);
    m_eye->setObjectName(QStringLiteral("showPassword"));
    m_eye->setAutoRaise(true);
    m_eye->setFocusPolicy(Qt::TabFocus);
    m_eye->setIconSize(QSize(16, 16));
    connect(m_eye, &QToolButton::clicked, this, [this] { setShowPassword(!m_showPassword); });

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password, 1, Qt::AlignVCenter);
    passwordRow->addWidget(m_eye, 0, Qt::AlignVCenter);

    // The certificate trusted for the server as typed: a pin belongs to its host and port, so
    // editing the field only changes which pin is shown, and only Forget removes one.
    m_pin = new QWidget(this);
    m_pin->setObjectName(QStringLiteral("pin"));
    m_pinLabel = new QLabel(m_pin);
    m_pinLabel->setObjectName(QStringLiteral("pinnedFingerprint"));
    m_pinLabel->setFont(zelvo::textFont(zelvo::TextStyle::caption));
    // Longer in some languages than the field is wide; the fingerprint has no spaces to break at.
    m_pinLabel->setWordWrap(true);
    zelvo::useSecondaryText(m_pinLabel);
    auto *forget = new QPushButton(tr("Forget"), m_pin);
    forget->setObjectName(QStringLiteral("forgetCertificate"));
    forget->setAutoDefault(false);
    forget->setAccessibleName(tr("Forget the trusted certificate"));
    connect(forget, &QPushButton::clicked, this, [this] {
        m_model.forgetPinnedCertificate(m_server->text());
        showPin();
    });
    auto *pinRow = new QHBoxLayout(m_pin);
    pinRow->setContentsMargins(0, 0, 0, 0);
    pinRow->addWidget(m_pinLabel, 1, Qt::AlignVCenter);
    pinRow->addWidget(forget, 0, Qt::AlignVCenter);
    connect(m_server, &QLineEdit::textChanged, this, &ConfigEditorView::showPin);
    connect(&m_model, &AppModel::trustedCertificatesChanged, this, &ConfigEditorView::showPin);

    m_form = new QFormLayout;
    auto *form = m_form;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Server"), m_server);
    form->addRow(QString(), m_pin);
    form->addRow(tr("Username"), m_username);
    form->addRow(tr("Password"), passwordRow);
    // Kept beside the settings, and saved with them.
    m_reconnect = new QCheckBox(tr("Reconnect automatically"), this);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    form->addRow(QString(), m_reconnect);
    // The tray menu's and the window menu's switch; saved with the rest, and following a change
    // made there meanwhile.
    m_startAtLogin = new QCheckBox(tr("Start Zelvo at login"), this);
    m_startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    form->addRow(QString(), m_startAtLogin);
    connect(&m_model.loginItem(), &LoginItem::isEnabledChanged, this,
            [this] { m_startAtLogin->setChecked(m_model.loginItem().isEnabled()); });
    m_allTraffic = new QCheckBox(tr("Send all traffic through the VPN"), this);
    m_allTraffic->setObjectName(QStringLiteral("allTraffic"));
    form->addRow(QString(), m_allTraffic);
    m_blockIpv6 = new QCheckBox(tr("Block IPv6 where the VPN does not carry it"), this);
    m_blockIpv6->setObjectName(QStringLiteral("blockIpv6"));
    form->addRow(QString(), m_blockIpv6);
    m_networks = new QLineEdit(this);
    m_networks->setObjectName(QStringLiteral("networks"));
    m_networks->setPlaceholderText(QStringLiteral("10.0.0.0/8, fd00::/8"));
    m_networks->setAccessibleName(tr("Networks through the VPN"));
    form->addRow(tr("Networks"), m_networks);
    m_domains = new QLineEdit(this);
    m_domains->setObjectName(QStringLiteral("dnsDomains"));
    m_domains->setPlaceholderText(QStringLiteral("corp.example"));
    m_domains->setAccessibleName(tr("Domains for the VPN's name servers"));
    form->addRow(tr("VPN domains"), m_domains);
    connect(m_allTraffic, &QCheckBox::toggled, this, &ConfigEditorView::showRouting);

    m_lock = new QLabel(this);
    m_lock->setObjectName(QStringLiteral("lock"));
    m_lock->setProperty("symbol", zelvo::symbolName(zelvo::Symbol::lockFill));
    m_lock->setAccessibleName(tr("Encrypted"));
    const QFont caption = zelvo::textFont(zelvo::TextStyle::caption);
    auto *hint =
        new QLabel(tr("Password is stored AES-256 encrypted; the key is in your desktop keyring."), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setFont(caption);
    hint->setWordWrap(true);
    zelvo::useSecondaryText(hint);
    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(4);
    hintRow->addWidget(m_lock, 0, Qt::AlignVCenter);
    hintRow->addWidget(hint, 1, Qt::AlignVCenter);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setFont(caption);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    zelvo::setTextTone(m_errorLabel, zelvo::TextTone::critical);
    m_errorLabel->hide();

    auto *reveal = new QPushButton(tr("Show config file"), this);
    reveal->setObjectName(QStringLiteral("showConfigFile"));
    reveal->setAutoDefault(false);
    connect(reveal, &QPushButton::clicked, this, [this] {
        m_model.fileManager().revealFile(ConfigStore::filePath(m_model.paths()),
                                         [self = QPointer<ConfigEditorView>(this)](const QString &reason) {
                                             if (self)
                                                 self->setError(reason);
                                         });
    });
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ConfigEditorView::save);
    // Sealing waits for the keyring, which may ask to be unlocked; one Save at a time.
    connect(&m_model, &AppModel::keyringBusyChanged, this,
            [this] { m_save->setEnabled(!m_model.keyringBusy()); });
    m_save->setEnabled(!m_model.keyringBusy());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reveal, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_save, 0, Qt::AlignVCenter);

    // The fields, the note and the error scroll between the title and the buttons on a screen too
    // low for them all.
    auto *body = new QWidget;
    auto *middle = new QVBoxLayout(body);
    middle->setSpacing(14);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(form);
    middle->addLayout(hintRow);
    middle->addWidget(m_errorLabel);
    m_body = new zelvo::SheetBody(body, this);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addWidget(m_body);
    layout->addLayout(buttons);

    // The keyboard goes as the eye reads: Forget sits under the server it belongs to.
    QWidget *order[] = {m_server,    forget,         m_username,   m_password,  m_eye,
                        m_reconnect, m_startAtLogin, m_allTraffic, m_blockIpv6, m_networks,
                        m_domains,   reveal,         cancel,       m_save};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    setShowPassword(false);
    drawSymbols();
    showPin();
    // As tall as its content at the sheet's width, inside the screen.
    new ScreenFit(this, sheetWidth);
}

void ConfigEditorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        drawSymbols();
    QDialog::changeEvent(event);
}

// In the current theme's colours.
void ConfigEditorView::drawSymbols()
{
    const int lockSize = QFontMetrics(zelvo::textFont(zelvo::TextStyle::caption)).height();
    m_lock->setPixmap(
        zelvo::symbolIcon(zelvo::Symbol::lockFill, zelvo::secondaryTextColor(palette()), lockSize)
            .pixmap(lockSize, lockSize));
    const zelvo::Symbol eye = m_showPassword ? zelvo::Symbol::eyeSlash : zelvo::Symbol::eye;
    m_eye->setIcon(zelvo::symbolIcon(eye, palette().color(QPalette::ButtonText), 16));
}

ConfigEditorView::~ConfigEditorView()
{
    // The pin row is not looked up again for a sheet that goes away.
    const QSignalBlocker quiet(m_server);
    clearEntries();
}

bool ConfigEditorView::event(QEvent *event)
{
    // Wrapped texts change height with their content; the sheet's height follows.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        zelvo::fitHeightToWidth(this, sheetWidth);
    return handled;
}

void ConfigEditorView::showEvent(QShowEvent *event)
{
    // A window coming back from being minimised is the same showing, with the user's edits.
    if (!event->spontaneous()) {
        setShowPassword(false);
        setError(std::nullopt);
        load();
        m_server->setFocus();
    }
    QDialog::showEvent(event);
}

void ConfigEditorView::done(int result)
{
    // The sheet keeps nothing once closed, least of all the password.
    clearEntries();
    QDialog::done(result);
}

void ConfigEditorView::load()
{
    m_server->setText(m_model.config().server);
    m_username->setText(m_model.config().username);
    m_password->setText(m_model.password());
    m_reconnect->setChecked(m_model.preferences().reconnectAutomatically);
    m_model.loginItem().refresh();
    m_startAtLogin->setChecked(m_model.loginItem().isEnabled());
    const TunnelRouting &routing = m_model.preferences().routing;
    m_allTraffic->setChecked(routing.allTraffic);
    m_blockIpv6->setChecked(routing.blockIpv6);
    m_networks->setText(routing.networks.join(QStringLiteral(", ")));
    m_domains->setText(routing.domains.join(QStringLiteral(", ")));
    showRouting();
    // A stored password that could not be opened leaves the field empty; say why.
    if (m_model.password().isEmpty() && !m_model.config().passwordEncrypted.isEmpty())
        setError(m_model.passwordFailure());
    // Empty fields over a file that is there: say why, and that saving loses nothing.
    if (const std::optional<QString> unreadable = m_model.settingsMessage())
        setError(*unreadable + u'\n' +
                 tr("Saving keeps it beside the new file as “config.json.unreadable-” and the date."));
}

void ConfigEditorView::clearEntries()
{
    // setText, not clear(): clear() keeps what was typed in the fields' undo history.
    m_server->setText(QString());
    m_username->setText(QString());
    m_password->setText(QString());
}

void ConfigEditorView::setShowPassword(bool value)
{
    m_showPassword = value;
    // One field in both modes, so the typed text and the cursor stay as they are.
    m_password->setEchoMode(value ? QLineEdit::Normal : QLineEdit::Password);
    const zelvo::Symbol symbol = value ? zelvo::Symbol::eyeSlash : zelvo::Symbol::eye;
    m_eye->setIcon(zelvo::symbolIcon(symbol, palette().color(QPalette::ButtonText), 16));
    m_eye->setProperty("symbol", zelvo::symbolName(symbol));
    m_eye->setToolTip(value ? tr("Hide password") : tr("Show password"));
    m_eye->setAccessibleName(m_eye->toolTip());
}

void ConfigEditorView::showPin()
{
    const std::optional<QString> fingerprint = m_model.pinnedFingerprint(m_server->text());
    // A pin that cannot be read is still there to forget.
    const std::optional<QString> problem = fingerprint ? std::nullopt : m_model.pinProblem(m_server->text());
    if (fingerprint) {
        m_pinLabel->setText(
            tr("Trusted certificate: %1").arg(certificateText::shortFingerprint(*fingerprint)));
        m_pinLabel->setToolTip(tr("SHA-256: %1").arg(*fingerprint));
    } else if (problem) {
        m_pinLabel->setText(tr("Trusted certificate: cannot be read"));
        m_pinLabel->setToolTip(*problem);
    }
    m_pin->setVisible(fingerprint.has_value() || problem.has_value());
    // Parts shown or hidden while the sheet is hidden tell nobody: the sheet measures again.
    m_body->updateGeometry();
}

void ConfigEditorView::showRouting()
{
    m_form->setRowVisible(m_blockIpv6, m_allTraffic->isChecked());
    m_form->setRowVisible(m_networks, !m_allTraffic->isChecked());
    m_form->setRowVisible(m_domains, !m_allTraffic->isChecked());
    m_body->updateGeometry();
}

void ConfigEditorView::setError(std::optional<QString> value)
{
    m_error = std::move(value);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_body->updateGeometry();
    zelvo::fitHeightToWidth(this, sheetWidth);
}

void ConfigEditorView::save()
{
    const QString server = m_server->text();
    const QString username = m_username->text();
    const QString password = m_password->text();
    if (trimSpacesAndTabs(server).isEmpty() || trimSpacesAndTabs(username).isEmpty() || password.isEmpty()) {
        setError(tr("Server, username and password are required."));
        return;
    }
    // Checked as the model will store them; connect refuses a stored value with the same words.
    std::optional<QString> problem = ConnectionInput::serverProblem(server.trimmed());
    if (!problem)
        problem = ConnectionInput::usernameProblem(username.trimmed());
    if (problem) {
        setError(*problem);
        return;
    }
    TunnelRouting routing;
    routing.allTraffic = m_allTraffic->isChecked();
    routing.blockIpv6 = routing.allTraffic && m_blockIpv6->isChecked();
    if (!routing.allTraffic) {
        auto networks = TunnelRouting::parseNetworks(m_networks->text());
        auto domains = TunnelRouting::parseDomains(m_domains->text());
        if (networks && networks.value().isEmpty())
            networks = tr("List the networks to reach through the VPN, or send all traffic through it.");
        if (!networks || !domains) {
            setError(!networks ? networks.error() : domains.error());
            (!networks ? m_networks : m_domains)->setFocus();
            return;
        }
        routing.networks = std::move(networks).value();
        routing.domains = std::move(domains).value();
    }
    if (m_model.keyringBusy())
        return;
    // The model trims server and user name itself and keeps the password exactly as typed.
    Preferences preferences = m_model.preferences();
    preferences.reconnectAutomatically = m_reconnect->isChecked();
    preferences.routing = routing;
    const bool startAtLogin = m_startAtLogin->isChecked();
    m_model.saveConfig(server, username, password, m_model.config().sstpcPath,
                       [self = QPointer<ConfigEditorView>(this), preferences,
                        startAtLogin](const zelvo::Result<void, QString> &saved) {
                           // A sheet closed meanwhile has nothing left to show.
                           if (!self || !self->isVisible())
                               return;
                           const zelvo::Result<void, QString> written =
                               saved && preferences != self->m_model.preferences()
                                   ? self->m_model.setPreferences(preferences)
                                   : saved;
                           if (!written) {
                               self->setError(tr("Save failed: %1").arg(written.error()));
                               return;
                           }
                           LoginItem &loginItem = self->m_model.loginItem();
                           if (loginItem.isEnabled() != startAtLogin)
                               loginItem.setEnabled(startAtLogin);
                           self->accept();
                       });
}
