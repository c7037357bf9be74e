#include "ui/StatusView.h"

#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/VPNController.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/ConnectionPresenter.h"
#include "ui/LogTextView.h"
#include "ui/ScreenFit.h"
#include "ui/SetupView.h"
#include "ui/StatusCard.h"
#include "ui/Style.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The shortcut as this desktop and language write it, "Ctrl+K" or "Strg+K".
QString shortcutText(QKeyCombination key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

constexpr int buttonSymbolSize = 18;

} // namespace

WindowReader::WindowReader(std::function<void(QWidget *)> onWindow, QWidget *parent)
    : QWidget(parent), m_onWindow(std::move(onWindow))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
}

void WindowReader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (QWidget *host = window())
            m_onWindow(host);
    });
}

StatusView::StatusView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_vpn(model.vpn()), m_setup(model.setup())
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
    m_logView->bind(&m_vpn.tunnelLog());
    outer->addWidget(m_logView, 1);
    outer->addStretch();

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
        if (m_openSheet == Sheet::certificateReview && m_vpn.certificateReview())
            m_trustSheet->setReview(*m_vpn.certificateReview());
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

QSize StatusView::room() const
{
    if (!m_window || m_window == this)
        return m_window ? ScreenFit::room(m_window) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // What the window has above this content (its menu bar) stays; read from where the content
    // is, since its size may be out of date while the window is resized.
    const QPoint at = mapTo(m_window, QPoint(0, 0));
    return (ScreenFit::room(m_window) - QSize(at.x(), at.y())).expandedTo(QSize(1, 1));
}

int StatusView::logMinimum() const
{
    // On a screen too low for the log's usual minimum, two lines of it, and the scroll bar.
    const int lines = 2 * m_logView->fontMetrics().lineSpacing() + 2 * m_logView->frameWidth() +
                      2 * int(m_logView->document()->documentMargin());
    const int left = room().height() - (m_buttonsBottom + padding + sectionSpacing);
    return std::clamp(left, std::min(lines, logMinimumHeight), logMinimumHeight);
}

void StatusView::applyConstraints()
{
    // Never below what the layout itself needs, so nothing is ever squeezed, nor wider than the
    // screen: there the texts wrap into more lines.
    const QSize layoutMinimum = minimumSizeHint();
    const QSize room = this->room();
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
    const int top = TopHeightKey::reduce(TopHeightKey::defaultValue, m_topSection->geometry().bottom() + 1);
    int buttons = ButtonsWidthKey::defaultValue;
    for (const QWidget *group : {m_leftGroup, m_rightGroup})
        buttons = ButtonsWidthKey::reduce(buttons, group->sizeHint().width());
    const int details =
        DetailsWidthKey::reduce(DetailsWidthKey::defaultValue, m_card->details()->sizeHint().width());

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
    if (QLayout *own = layout())
        own->activate();
    if (m_window && m_window != this && m_window->layout())
        m_window->layout()->activate();
}

void StatusView::compactFit()
{
    settleLayout();
    const int width = std::min(compactWidth(), room().width());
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
    m_window = window;
    if (m_showLog || m_buttonsBottom <= 0)
        return;
    scheduleCompactFit();
}

void StatusView::toggleLog()
{
    if (m_showLog) {
        if (m_window) {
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
                                   room().width());
        setContentSize(width,
                       std::max(m_buttonsBottom + padding + sectionSpacing + logMinimum(), m_savedHeight));
    });
}

void StatusView::setContentSize(std::optional<int> width, int height)
{
    if (!m_window || height <= 0)
        return;
    settleLayout();
    const int dh = height - this->height();
    const int dw = width ? *width - this->width() : 0;
    if (std::abs(dh) <= 0.5 && std::abs(dw) <= 0.5)
        return;
    // Qt keeps a window's top-left corner when only its size changes; the frame around the content
    // (title bar, menu bar) keeps its size because only the differences are applied.
    m_window->resize(m_window->width() + dw, m_window->height() + dh);
}

bool StatusView::flag(Sheet sheet) const
{
    switch (sheet) {
    case Sheet::setup:
        return m_setup.showSetup();
    case Sheet::configEditor:
        return m_model.showConfigEditor();
    case Sheet::adminPassword:
        return m_vpn.needsAdminPassword() ||
               m_model.leftover().status() == LeftoverTunnel::Status::needsAdminPassword;
    case Sheet::certificateReview:
        return m_vpn.certificateReview().has_value();
    case Sheet::none:
        break;
    }
    return false;
}

void StatusView::clearFlag(Sheet sheet)
{
    switch (sheet) {
    case Sheet::setup:
        m_setup.setShowSetup(false);
        break;
    case Sheet::configEditor:
        m_model.setShowConfigEditor(false);
        break;
    case Sheet::adminPassword:
        m_vpn.setNeedsAdminPassword(false);
        m_model.leftover().setNeedsAdminPassword(false);
        break;
    case Sheet::certificateReview:
        m_vpn.setCertificateReview(std::nullopt);
        break;
    case Sheet::none:
        break;
    }
}

QDialog *StatusView::dialog(Sheet sheet)
{
    auto hosted = [this, sheet](QDialog *created) {
        created->setWindowModality(Qt::WindowModal);
        connect(created, &QDialog::finished, this,
                [this, sheet](int result) { sheetFinished(sheet, result); });
        return created;
    };
    switch (sheet) {
    case Sheet::setup:
        if (!m_setupView)
            m_setupView = static_cast<SetupView *>(hosted(new SetupView(m_model, this)));
        return m_setupView;
    case Sheet::configEditor:
        if (!m_configEditor)
            m_configEditor = static_cast<ConfigEditorView *>(hosted(new ConfigEditorView(m_model, this)));
        return m_configEditor;
    case Sheet::adminPassword:
        if (!m_adminSheet) {
            QPointer<AppModel> model(&m_model);
            auto *sheetDialog = new AdminPasswordSheet(
                [model](const QString &password) {
                    // The same sheet asks for the password that stops a tunnel left by an earlier run.
                    if (model && model->leftover().isPresent() && !model->vpn().hasProcess())
                        model->leftover().stop(password);
                    else if (model)
                        model->connect(password);
                },
                this);
            m_adminSheet = static_cast<AdminPasswordSheet *>(hosted(sheetDialog));
        }
        if (m_model.leftover().isPresent() && !m_vpn.hasProcess())
            m_adminSheet->setPurpose(AdminPasswordSheet::Purpose::stopLeftover);
        else if (m_vpn.outcome() && m_vpn.outcome()->cause == OutcomeCause::adminPasswordWrong)
            m_adminSheet->setPurpose(AdminPasswordSheet::Purpose::connectAgain);
        else
            m_adminSheet->setPurpose(AdminPasswordSheet::Purpose::connect);
        return m_adminSheet;
    case Sheet::certificateReview:
        if (!m_trustSheet) {
            QPointer<AppModel> model(&m_model);
            auto *sheetDialog = new CertificateTrustSheet(
                [model](CertificateTrustSheet::Trust what) -> zelvo::Result<void, QString> {
                    if (!model)
                        return QString();
                    return model->trustReviewedCertificate(what == CertificateTrustSheet::Trust::authority);
                },
                this);
            m_trustSheet = static_cast<CertificateTrustSheet *>(hosted(sheetDialog));
        }
        return m_trustSheet;
    case Sheet::none:
        break;
    }
    return nullptr;
}

void StatusView::updateSheets()
{
    if (m_openSheet != Sheet::none) {
        // A flag cleared from outside closes its sheet; finishing it opens the next one.
        if (!flag(m_openSheet))
            dialog(m_openSheet)->reject();
        return;
    }
    // Sheets are shown over the window only; a hidden window shows them once it appears.
    if (!isVisible())
        return;
    // The components come first: without them nothing else can work. The certificate comes before
    // sudo's password: no process starts until it is decided.
    for (Sheet sheet : {Sheet::setup, Sheet::configEditor, Sheet::certificateReview, Sheet::adminPassword}) {
        if (flag(sheet)) {
            m_openSheet = sheet;
            QDialog *shown = dialog(sheet);
            if (sheet == Sheet::certificateReview)
                m_trustSheet->setReview(*m_vpn.certificateReview());
            shown->open();
            return;
        }
    }
}

void StatusView::sheetFinished(Sheet sheet, int result)
{
    // The user cancelled the password sheet while it still asked (not closed from outside, and not
    // for a tunnel an earlier run left): the attempt that asked ends as cancelled.
    const bool cancelled = sheet == Sheet::adminPassword && result == QDialog::Rejected &&
                           m_vpn.needsAdminPassword() &&
                           (!m_model.leftover().isPresent() || m_vpn.hasProcess());
    if (m_openSheet == sheet)
        m_openSheet = Sheet::none;
    clearFlag(sheet);
    if (cancelled)
        m_vpn.cancelAdminPassword();
    updateSheets();
}
