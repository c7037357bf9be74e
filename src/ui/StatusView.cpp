#include "ui/StatusView.h"

#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/VPNController.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConnectionPresenter.h"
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
#include <QTextDocument>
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
    : QWidget(parent), m_model(model), m_vpn(model.vpn()), m_setup(model.setup()), m_host(*this)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(sectionSpacing);

    m_topSection = new QWidget(this);
    auto *top = new QVBoxLayout(m_topSection);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(sectionSpacing);
    m_card = new StatusCard(m_model, m_topSection);
    top->addWidget(m_card);
    top->addWidget(buildButtons());
    // The top section always gets its full height; the log takes what is left.
    m_topSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outer->addWidget(m_topSection);

    m_logView = new LogTextView(this);
    m_logView->setObjectName(QStringLiteral("log"));
    m_logView->setAccessibleName(tr("Log"));
    m_logView->setMinimumHeight(logMinimumHeight);
    m_logView->hide();
    m_logView->bind(&m_vpn, &VPNController::logChanged, &VPNController::log);
    outer->addWidget(m_logView, 1);
    outer->addStretch();

    m_sheets = new SheetQueue(*this, statusSheets(m_model, this));

    auto *reader = new WindowReader([this](QWidget *window) { attachWindow(window); }, this);
    reader->lower();

    connect(&m_vpn, &VPNController::stateChanged, this, &StatusView::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, [this] {
        refresh();
        updateSheets();
    });
    // The log grows line by line; only Clear Log's enabled state depends on it.
    connect(&m_vpn, &VPNController::logChanged, this,
            [this] { m_clearButton->setEnabled(!m_vpn.log().isEmpty()); });

    connect(&m_model, &AppModel::showConfigEditorChanged, this, &StatusView::updateSheets);
    connect(&m_model, &AppModel::keyringBusyChanged, this, &StatusView::refresh);
    connect(&m_vpn, &VPNController::needsAdminPasswordChanged, this, &StatusView::updateSheets);
    connect(&m_setup, &SetupChecker::showSetupChanged, this, &StatusView::updateSheets);
    connect(&m_vpn, &VPNController::certificateReviewChanged, this, [this] {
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
    m_leftGroup = group({m_connectButton, m_editButton});
    m_rightGroup = group({m_logButton, m_clearButton});
    layout->addWidget(m_leftGroup, 0, Qt::AlignVCenter);
    // With the row's spacing on either side this leaves at least 20 between the groups.
    layout->addSpacerItem(new QSpacerItem(20 + 12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(m_rightGroup, 0, Qt::AlignVCenter);
    return row;
}

QString StatusView::duration(const QDateTime &from, const QDateTime &to)
{
    const qint64 s = std::max<qint64>(from.msecsTo(to) / 1000, 0);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

int StatusView::compactWidth(int buttonsWidth, int detailsWidth)
{
    if (buttonsWidth <= 0)
        return 0;
    // The groups with at least 20 between them, and the row's spacing on both sides of that gap.
    return std::max(buttonsWidth + 20 + 2 * 12, detailsWidth + 2 * StatusCard::horizontalInset) + 2 * padding;
}

int StatusView::compactWidth() const
{
    return compactWidth(m_buttonsWidth, m_detailsWidth);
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

    m_logButton->setText(m_showLog ? tr("Hide &Log") : tr("Show &Log"));
    m_clearButton->setVisible(m_showLog);
    m_clearButton->setEnabled(!m_vpn.log().isEmpty());
    m_logView->setVisible(m_showLog);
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
    if (m_showLog)
        hint.setWidth(std::max(hint.width(), logShownIdealWidth));
    return hint;
}

int StatusView::logMinimum() const
{
    // On a screen too low for the log's usual minimum, two lines of it, and the scroll bar.
    const int lines = 2 * m_logView->fontMetrics().lineSpacing() + 2 * m_logView->frameWidth() +
                      2 * int(m_logView->document()->documentMargin());
    const int left = m_host.room().height() - (m_buttonsBottom + padding + sectionSpacing);
    return std::clamp(left, std::min(lines, logMinimumHeight), logMinimumHeight);
}

void StatusView::applyConstraints()
{
    // Never below what the layout itself needs, so nothing is ever squeezed, nor wider than the
    // screen: there the texts wrap into more lines.
    const QSize layoutMinimum = minimumSizeHint();
    const QSize room = m_host.room();
    if (m_showLog) {
        m_logView->setMinimumHeight(logMinimum());
        setMinimumSize(std::min(std::max(logShownMinimumWidth, layoutMinimum.width()), room.width()),
                       std::max(m_buttonsBottom + padding + sectionSpacing + m_logView->minimumHeight(),
                                layoutMinimum.height()));
    } else {
        // 0 leaves the minimum to the layout.
        setMinimumSize(
            compactWidth() > 0 ? std::min(std::max(compactWidth(), layoutMinimum.width()), room.width()) : 0,
            0);
    }
}

void StatusView::measure()
{
    // Geometry is only meaningful once the layout has placed the children.
    if (!isVisible())
        return;
    // The groups and the grid always get their full ideal width, so that is what they measure,
    // even while a narrow window still clips them.
    const int top = std::max(m_topSection->geometry().bottom() + 1, 0);
    const int buttons = m_leftGroup->sizeHint().width() + m_rightGroup->sizeHint().width();
    const int details = std::max(m_card->details()->sizeHint().width(), 0);

    const bool changed = top != m_buttonsBottom || buttons != m_buttonsWidth || details != m_detailsWidth;
    m_buttonsBottom = top;
    m_buttonsWidth = buttons;
    m_detailsWidth = details;
    // The layout's own minimum may settle a pass later than the measurements.
    applyConstraints();
    if (changed && !m_showLog)
        scheduleCompactFit();
}

bool StatusView::event(QEvent *event)
{
    // The layout has handled the event by now (Qt lets it see the event first), so the children's
    // geometry is current.
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        measure();
    return result;
}

void StatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    measure();
    // After the window reader's job: a window that closes itself at once shows no sheet.
    QTimer::singleShot(0, this, &StatusView::updateSheets);
}

void StatusView::scheduleCompactFit()
{
    QTimer::singleShot(0, this, [this] { compactFit(); });
}

void StatusView::settleLayout()
{
    // Layout requests travel up one widget per event; take them all before sizing the window, or
    // it would be clamped to a minimum from before the change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    applyConstraints();
    m_host.activateLayouts();
}

void StatusView::compactFit()
{
    settleLayout();
    const int width = std::min(compactWidth(), m_host.room().width());
    if (width > 0 && width != this->width()) {
        // The top section's height at the width it gets, its texts wrapped there.
        setContentSize(width, height());
        settleLayout();
        m_buttonsBottom = m_topSection->geometry().bottom() + 1;
    }
    setContentSize(width > 0 ? std::optional<int>(width) : std::nullopt, m_buttonsBottom + padding);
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
    m_host.keep(window);
    if (m_showLog || m_buttonsBottom <= 0)
        return;
    scheduleCompactFit();
}

void StatusView::toggleLog()
{
    if (m_showLog) {
        if (m_host.window()) {
            m_savedHeight = height();
            m_savedWidth = width();
        }
        m_showLog = false;
        refresh();
        applyConstraints();
        scheduleCompactFit();
        return;
    }
    m_showLog = true;
    refresh();
    applyConstraints();
    QTimer::singleShot(0, this, [this] {
        settleLayout();
        const int width = std::min(m_savedWidth <= logShownMinimumWidth ? logShownMinimumWidth : m_savedWidth,
                                   m_host.room().width());
        setContentSize(width,
                       std::max(m_buttonsBottom + padding + sectionSpacing + logMinimum(), m_savedHeight));
    });
}

void StatusView::setContentSize(std::optional<int> width, int height)
{
    if (!m_host.window() || height <= 0)
        return;
    settleLayout();
    m_host.resizeContent(width, height);
}

void StatusView::updateSheets()
{
    m_sheets->update();
}
