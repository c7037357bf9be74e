#include "ui/StatusView.h"

#include "app/AppModel.h"
#include "app/ConnectionPresenter.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/VPNController.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/LogTextView.h"
#include "ui/SheetQueue.h"
#include "ui/StatusCard.h"
#include "ui/StatusSheets.h"
#include "ui/Style.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The shortcut as this desktop and language write it, "Ctrl+K" or "Strg+K".
QString shortcutText(QKeyCombination key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

constexpr int buttonSymbolSize = 18;

} // namespace

StatusView::StatusView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_vpn(model.vpn()), m_setup(model.setup())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(StatusSizing::padding, StatusSizing::padding, StatusSizing::padding,
                              StatusSizing::padding);
    outer->setSpacing(StatusSizing::sectionSpacing);

    m_topSection = new QWidget(this);
    auto *top = new QVBoxLayout(m_topSection);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(StatusSizing::sectionSpacing);
    m_card = new StatusCard(m_model, m_topSection);
    top->addWidget(m_card);
    QWidget *buttons = buildButtons();
    top->addWidget(buttons);
    // The top section always gets its full height; the log takes what is left.
    m_topSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outer->addWidget(m_topSection);

    m_logView = new LogTextView(this);
    m_logView->setObjectName(QStringLiteral("log"));
    m_logView->setAccessibleName(tr("Log"));
    m_logView->setMinimumHeight(StatusSizing::logMinimumHeight);
    m_logView->hide();
    m_logView->bind(&m_vpn.tunnelLog());
    outer->addWidget(m_logView, 1);
    outer->addStretch();

    m_sizing = std::make_unique<StatusSizing>(
        StatusSizing::Parts{*this, *m_topSection, *buttons, *m_card->details(), *m_logView});
    m_sheets = new SheetQueue(*this, statusSheets(m_model, this));

    auto *reader = new WindowReader([this](QWidget *window) { attachWindow(window); }, this);
    reader->lower();

    connect(&m_vpn, &VPNController::stateChanged, this, &StatusView::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, [this] {
        refresh();
        updateSheets();
    });
    // The log grows line by line; only Clear Log's enabled state depends on it.
    const auto clearable = [this] { m_clearButton->setEnabled(!m_vpn.log().isEmpty()); };
    connect(&m_vpn.tunnelLog(), &TunnelLog::appended, this, clearable);
    connect(&m_vpn.tunnelLog(), &TunnelLog::replaced, this, clearable);

    connect(&m_model, &AppModel::showConfigEditorChanged, this, &StatusView::updateSheets);
    connect(&m_model, &AppModel::keyringBusyChanged, this, &StatusView::refresh);
    connect(&m_setup, &SetupChecker::showSetupChanged, this, &StatusView::updateSheets);
    connect(&m_vpn, &VPNController::questionChanged, this, [this] {
        // A new review while the sheet is open replaces what it shows.
        auto *open = qobject_cast<CertificateTrustSheet *>(m_sheets->openDialog());
        if (open && m_vpn.certificateReview())
            open->setReview(*m_vpn.certificateReview());
        updateSheets();
    });

    refresh();
}

StatusView::~StatusView() = default;

QWidget *StatusView::buildButtons()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto group = [row](std::initializer_list<QPushButton *> buttons) {
        auto *widget = new QWidget(row);
        auto *box = new QHBoxLayout(widget);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        for (QPushButton *button : buttons) {
            button->setParent(widget);
            box->addWidget(button, 0, Qt::AlignVCenter);
        }
        widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return widget;
    };

    // Title and symbol take at least this much; the bezel adds its margins.
    const int bezel = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin) +
                           style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    const QFont large = zelvo::textFont(zelvo::TextStyle::large);

    m_connectButton = new QPushButton;
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setMinimumWidth(140 + bezel);
    m_connectButton->setFont(large);
    m_connectButton->setIconSize(QSize(buttonSymbolSize, buttonSymbolSize));
    m_connectButton->setToolTip(tr("Connect / Disconnect (%1)").arg(shortcutText(Qt::CTRL | Qt::Key_K)));
    connect(m_connectButton, &QPushButton::clicked, this, [this] { ConnectionPresenter::run(m_model); });

    m_editButton = new QPushButton;
    m_editButton->setObjectName(QStringLiteral("editConfigButton"));
    m_editButton->setText(tr("&Edit Config"));
    m_editButton->setMinimumWidth(110 + bezel);
    m_editButton->setFont(large);
    m_editButton->setIconSize(QSize(buttonSymbolSize, buttonSymbolSize));
    connect(m_editButton, &QPushButton::clicked, this, [this] { m_model.openConfigEditor(); });

    for (QPushButton *button : {m_connectButton, m_editButton})
        button->setMinimumHeight(button->sizeHint().height() + 8);

    m_logButton = new QPushButton;
    m_logButton->setObjectName(QStringLiteral("logButton"));
    m_logButton->setToolTip(tr("Show / hide the log (%1)").arg(shortcutText(Qt::CTRL | Qt::Key_L)));
    // A shortcut of its own: the button's would be reset with every change of its title.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), m_logButton);
    connect(shortcut, &QShortcut::activated, m_logButton, [this] { m_logButton->animateClick(); });
    connect(m_logButton, &QPushButton::clicked, this, &StatusView::toggleLog);

    m_clearButton = new QPushButton(tr("Clear Lo&g"));
    m_clearButton->setObjectName(QStringLiteral("clearLogButton"));
    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_vpn.setLog(QString()); });

    for (QPushButton *button : {m_connectButton, m_editButton, m_logButton, m_clearButton})
        zelvo::pressOnReturn(button);
    layout->addWidget(group({m_connectButton, m_editButton}), 0, Qt::AlignVCenter);
    // At the row's ideal width, which the compact window gets, 20 between the groups and the row's
    // spacing on either side of that.
    layout->addSpacerItem(new QSpacerItem(20 + 12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(group({m_logButton, m_clearButton}), 0, Qt::AlignVCenter);
    return row;
}

QString StatusView::duration(const QDateTime &from, const QDateTime &to)
{
    const qint64 s = std::max<qint64>(from.msecsTo(to) / 1000, 0);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

void StatusView::refresh()
{
    const ConnectionPresentation shown = ConnectionPresenter::present(m_model);

    // Filled, in red while the action stops a tunnel and in the accent colour otherwise.
    zelvo::setFilled(m_connectButton, palette(), shown.stops, shown.actionSymbol);
    // As in the menus, with a key of its own: Alt and the underlined letter press it.
    m_connectButton->setText(shown.stops ? tr("&Disconnect") : tr("&Connect"));
    m_connectButton->setProperty("symbol", zelvo::symbolName(shown.actionSymbol));
    // While the keyring is asked (its unlock prompt may be open), a second click would only wait too.
    const bool waiting = m_model.keyringBusy() && !shown.stops;
    m_connectButton->setEnabled(shown.actionEnabled && !waiting);

    m_editButton->setIcon(
        zelvo::symbolIcon(zelvo::Symbol::gearshape, palette(), QPalette::ButtonText, buttonSymbolSize));
    m_editButton->setEnabled(shown.editEnabled && !waiting);
    m_editButton->setToolTip(shown.editEnabled
                                 ? tr("Edit connection settings (%1)").arg(shortcutText(Qt::CTRL | Qt::Key_E))
                                 : tr("Disconnect to edit the config"));

    m_logButton->setText(showLog() ? tr("Hide &Log") : tr("Show &Log"));
    m_clearButton->setVisible(showLog());
    m_clearButton->setEnabled(!m_vpn.log().isEmpty());
    m_logView->setVisible(showLog());
}

void StatusView::changeEvent(QEvent *event)
{
    // The buttons' fill and symbols are drawn in the theme's colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

QSize StatusView::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (showLog())
        hint.setWidth(std::max(hint.width(), StatusSizing::logShownIdealWidth));
    return hint;
}

bool StatusView::event(QEvent *event)
{
    // The layout has handled the event by now (Qt lets it see the event first), so the children's
    // geometry is current.
    const bool result = QWidget::event(event);
    if (m_sizing && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        m_sizing->measure();
    return result;
}

void StatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    m_sizing->measure();
    // After the window reader's job: a window that closes itself at once shows no sheet.
    QTimer::singleShot(0, this, &StatusView::updateSheets);
}

void StatusView::attachWindow(QWidget *window)
{
    if (m_startHidden) {
        // Started at login: the first window closes itself; later ones are shown normally.
        m_startHidden = false;
        window->close();
        return;
    }
    if (window->isVisible()) {
        zelvo::raiseWindow(window);
        window->activateWindow();
    }
    m_sizing->attach(window);
}

void StatusView::toggleLog()
{
    m_sizing->setLogShown(!m_sizing->logShown());
    refresh();
    m_sizing->refit();
}

void StatusView::updateSheets()
{
    m_sheets->update();
}
