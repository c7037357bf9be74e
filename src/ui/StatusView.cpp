#include "ui/StatusView.h"

#include "ui/AdminPasswordSheet.h"
#include "app/AppModel.h"
#include "ui/ConfigEditorView.h"
#include "ui/LogTextView.h"
#include "components/SetupChecker.h"
#include "ui/SetupView.h"
#include "tunnel/VPNController.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

using State = VPNController::State;

// The desktop's body size scaled by the usual ratios of the named text styles to body text (13).
QFont textStyle(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    const qreal body = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(std::max(body * points / 13.0, 7.0));
    font.setWeight(weight);
    return font;
}

QColor secondaryTextColor(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor stateColor(State state)
{
    switch (state) {
    case State::connected:
        return QColor(0x34, 0xc7, 0x59);
    case State::connecting:
    case State::disconnecting:
        return QColor(0xff, 0x95, 0x00);
    case State::disconnected:
        break;
    }
    return QColor(0x8e, 0x8e, 0x93);
}

const QColor errorColor(0xd7, 0x26, 0x1e);
const QColor stopTint(0xd7, 0x26, 0x1e);

// The shortcut as this desktop writes it: "⌘K" on macOS, "Ctrl+K" elsewhere.
QString withNativeShortcut(QString text, QKeyCombination key)
{
    const QString mac = QStringLiteral("⌘") + QKeySequence(key.key()).toString();
    return text.replace(mac, QKeySequence(key).toString(QKeySequence::NativeText));
}

// Icons drawn for desktops without an icon theme, in the button's text colour.
using IconPainter = void (*)(QPainter &, qreal size);

QIcon drawnIcon(IconPainter paint, const QColor &color)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            QPen pen(color, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            paint(painter, size);
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

void paintPower(QPainter &painter, qreal size)
{
    const QRectF ring(size * 0.18, size * 0.2, size * 0.64, size * 0.64);
    painter.drawArc(ring, 120 * 16, -240 * 16);
    painter.drawLine(QPointF(size / 2, size * 0.1), QPointF(size / 2, size * 0.48));
}

void paintStopCircle(QPainter &painter, qreal size)
{
    painter.drawEllipse(QRectF(size * 0.12, size * 0.12, size * 0.76, size * 0.76));
    painter.setBrush(painter.pen().color());
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(size * 0.36, size * 0.36, size * 0.28, size * 0.28), size * 0.04,
                            size * 0.04);
}

void paintGear(QPainter &painter, qreal size)
{
    const QPointF centre(size / 2, size / 2);
    const qreal outer = size * 0.42, inner = size * 0.3;
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = (i - 0.5) * M_PI / (teeth * 2);
        const qreal radius = (i % 4 < 2) ? outer : inner;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    painter.drawPath(path);
    painter.drawEllipse(centre, size * 0.11, size * 0.11);
}

// The filled circle whose colour tells the state.
class StateDot : public QWidget
{
public:
    explicit StateDot(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

    void setColor(const QColor &color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// A bordered card without a title, like a group box.
class Card : public QWidget
{
public:
    // What the card adds around its content on each side, the content's own padding excluded.
    static constexpr int horizontalInset = 12;
    static constexpr int verticalInset = 10;

    explicit Card(QWidget *parent) : QWidget(parent)
    {
        setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor window = palette().color(QPalette::Window);
        const bool dark = window.lightness() < 128;
        painter.setBrush(dark ? window.lighter(125) : window.darker(104));
        painter.setPen(QPen(dark ? window.lighter(160) : window.darker(118), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QString valueOrDash(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("—") : value;
}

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
    top->addWidget(buildStatusCard());
    top->addWidget(buildButtons());
    // The top section always gets its full height; the log takes what is left.
    m_topSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outer->addWidget(m_topSection);

    m_logView = new LogTextView(this);
    m_logView->setObjectName(QStringLiteral("log"));
    m_logView->setMinimumHeight(logMinimumHeight);
    m_logView->hide();
    m_logView->bind(&m_vpn, &VPNController::logChanged, &VPNController::log);
    outer->addWidget(m_logView, 1);
    outer->addStretch();

    auto *reader = new WindowReader([this](QWidget *window) { attachWindow(window); }, this);
    reader->lower();

    m_durationTimer.setSingleShot(true);
    m_durationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        refreshDuration();
        updateDurationTimer();
    });

    connect(&m_vpn, &VPNController::stateChanged, this, &StatusView::refresh);
    connect(&m_vpn, &VPNController::connectedSinceChanged, this, &StatusView::refresh);
    connect(&m_vpn, &VPNController::lastExitChanged, this, &StatusView::refresh);
    // The log grows line by line; only Clear Log's enabled state depends on it.
    connect(&m_vpn, &VPNController::logChanged, this,
            [this] { m_clearButton->setEnabled(!m_vpn.log().isEmpty()); });
    connect(&m_model, &AppModel::configChanged, this, &StatusView::refresh);
    connect(&m_model, &AppModel::configErrorChanged, this, &StatusView::refresh);

    connect(&m_model, &AppModel::showConfigEditorChanged, this, &StatusView::updateSheets);
    connect(&m_vpn, &VPNController::needsAdminPasswordChanged, this, &StatusView::updateSheets);
    connect(&m_setup, &SetupChecker::showSetupChanged, this, &StatusView::updateSheets);

    refresh();
}

StatusView::~StatusView() = default;

QWidget *StatusView::buildStatusCard()
{
    auto *card = new Card(this);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_dot = new StateDot(card);
    m_dot->setObjectName(QStringLiteral("stateDot"));
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("stateTitle"));
    m_title->setFont(textStyle(17, QFont::DemiBold));
    m_duration = new QLabel(card);
    m_duration->setObjectName(QStringLiteral("duration"));
    m_duration->setFont(textStyle(15));
    setTextColor(m_duration, secondaryTextColor(palette()));
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_duration, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_details = new QWidget(card);
    m_details->setObjectName(QStringLiteral("details"));
    m_detailsGrid = new QGridLayout(m_details);
    m_detailsGrid->setContentsMargins(0, 0, 0, 0);
    m_detailsGrid->setHorizontalSpacing(16);
    m_detailsGrid->setVerticalSpacing(6);
    // Each row: the label in the secondary colour, then the value, which can be selected and copied.
    auto row = [this](int index, const QString &label, const QString &name) {
        auto *key = new QLabel(label, m_details);
        key->setObjectName(name + QStringLiteral("Label"));
        setTextColor(key, secondaryTextColor(palette()));
        QLabel *value = valueLabel(m_details);
        value->setObjectName(name + QStringLiteral("Value"));
        m_detailsGrid->addWidget(key, index, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_detailsGrid->addWidget(value, index, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return std::pair{key, value};
    };
    m_server = row(0, tr("Server"), QStringLiteral("server")).second;
    m_username = row(1, tr("Username"), QStringLiteral("username")).second;
    std::tie(m_lastResultLabel, m_lastResult) = row(2, tr("Last result"), QStringLiteral("lastResult"));
    // The grid keeps its full width; the card grows around it.
    m_details->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(m_details, 0, Qt::AlignLeft);

    m_message = new QLabel(card);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setFont(textStyle(10));
    stack->addWidget(m_message);
    return card;
}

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
    const QFont large = textStyle(14);

    m_connectButton = new QPushButton;
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setMinimumWidth(140 + bezel);
    m_connectButton->setFont(large);
    m_connectButton->setIconSize(QSize(18, 18));
    m_connectButton->setToolTip(withNativeShortcut(tr("Connect / Disconnect (⌘K)"), Qt::CTRL | Qt::Key_K));
    connect(m_connectButton, &QPushButton::clicked, this, [this] {
        if (m_vpn.hasProcess())
            m_vpn.disconnect();
        else
            m_model.connect(QString());
    });

    m_editButton = new QPushButton;
    m_editButton->setObjectName(QStringLiteral("editConfigButton"));
    m_editButton->setText(tr("Edit Config"));
    m_editButton->setMinimumWidth(110 + bezel);
    m_editButton->setFont(large);
    m_editButton->setIconSize(QSize(18, 18));
    m_editButton->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system"),
                                           drawnIcon(paintGear, palette().color(QPalette::ButtonText))));
    connect(m_editButton, &QPushButton::clicked, this, [this] { m_model.openConfigEditor(); });

    for (QPushButton *button : {m_connectButton, m_editButton})
        button->setMinimumHeight(button->sizeHint().height() + 8);

    m_logButton = new QPushButton;
    m_logButton->setObjectName(QStringLiteral("logButton"));
    m_logButton->setToolTip(withNativeShortcut(tr("Show / hide the log (⌘L)"), Qt::CTRL | Qt::Key_L));
    // A shortcut of its own: the button's would be reset with every change of its title.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), m_logButton);
    connect(shortcut, &QShortcut::activated, m_logButton, [this] { m_logButton->animateClick(); });
    connect(m_logButton, &QPushButton::clicked, this, &StatusView::toggleLog);

    m_clearButton = new QPushButton(tr("Clear Log"));
    m_clearButton->setObjectName(QStringLiteral("clearLogButton"));
    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_vpn.setLog(QString()); });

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
    return std::max(buttonsWidth + 20 + 24, detailsWidth + 40) + 2 * padding;
}

int StatusView::compactWidth() const
{
    return compactWidth(m_buttonsWidth, m_detailsWidth);
}

void StatusView::refresh()
{
    const State state = m_vpn.state();
    const bool tunnel = m_vpn.hasProcess();

    static_cast<StateDot *>(m_dot)->setColor(stateColor(state));
    m_title->setText(VPNController::title(state));
    refreshDuration();
    updateDurationTimer();

    const ConnectionConfig &config = m_model.config();
    m_server->setText(valueOrDash(config.server));
    m_username->setText(valueOrDash(config.username));
    const bool showLastResult = m_vpn.lastExit().has_value() && state == State::disconnected;
    m_lastResult->setText(m_vpn.lastExit().value_or(QString()));
    m_lastResultLabel->setVisible(showLastResult);
    m_lastResult->setVisible(showLastResult);

    if (const std::optional<QString> &error = m_model.configError()) {
        m_message->setText(*error);
        setTextColor(m_message, errorColor);
        m_message->show();
    } else if (!m_model.isConfigured()) {
        m_message->setText(tr("No connection configured yet. Click Edit Config."));
        setTextColor(m_message, secondaryTextColor(palette()));
        m_message->show();
    } else {
        m_message->hide();
        m_message->clear();
    }

    // Filled, in red while a tunnel runs and in the accent colour otherwise.
    const QColor tint = tunnel ? stopTint : palette().color(QPalette::Highlight);
    QPalette prominent = m_connectButton->palette();
    prominent.setColor(QPalette::Button, tint);
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_connectButton->setPalette(prominent);
    m_connectButton->setText(tunnel ? tr("Disconnect") : tr("Connect"));
    const char *themeName = tunnel ? "process-stop" : "system-shutdown";
    m_connectButton->setIcon(QIcon::fromTheme(QLatin1String(themeName),
                                              drawnIcon(tunnel ? paintStopCircle : paintPower, Qt::white)));
    m_connectButton->setEnabled(state != State::disconnecting);

    m_editButton->setEnabled(!tunnel);
    m_editButton->setToolTip(
        tunnel ? tr("Disconnect to edit the config")
               : withNativeShortcut(tr("Edit connection settings (⌘E)"), Qt::CTRL | Qt::Key_E));

    m_logButton->setText(m_showLog ? tr("Hide Log") : tr("Show Log"));
    m_clearButton->setVisible(m_showLog);
    m_clearButton->setEnabled(!m_vpn.log().isEmpty());
    m_logView->setVisible(m_showLog);
}

void StatusView::refreshDuration()
{
    const std::optional<QDateTime> &since = m_vpn.connectedSince();
    m_duration->setVisible(since.has_value());
    if (since)
        m_duration->setText(duration(*since, QDateTime::currentDateTime()));
    else
        m_duration->clear();
}

void StatusView::updateDurationTimer()
{
    // Runs only while connected and on screen, so an idle application never wakes up for it.
    const std::optional<QDateTime> &since = m_vpn.connectedSince();
    if (!since || !isVisible()) {
        m_durationTimer.stop();
        return;
    }
    // Wake at the next whole second counted from the start.
    const qint64 elapsed = since->msecsTo(QDateTime::currentDateTime());
    const qint64 intoSecond = ((elapsed % 1000) + 1000) % 1000;
    m_durationTimer.start(int(1000 - intoSecond));
}

QSize StatusView::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (m_showLog)
        hint.setWidth(std::max(hint.width(), logShownIdealWidth));
    return hint;
}

void StatusView::applyConstraints()
{
    // Never below what the layout itself needs, so nothing is ever squeezed.
    const QSize layoutMinimum = minimumSizeHint();
    if (m_showLog) {
        setMinimumSize(
            std::max(logShownMinimumWidth, layoutMinimum.width()),
            std::max(m_buttonsBottom + padding + sectionSpacing + logMinimumHeight, layoutMinimum.height()));
    } else {
        // 0 leaves the minimum to the layout.
        setMinimumSize(compactWidth() > 0 ? std::max(compactWidth(), layoutMinimum.width()) : 0, 0);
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
    const int details = DetailsWidthKey::reduce(DetailsWidthKey::defaultValue, m_details->sizeHint().width());

    const bool changed = top != m_buttonsBottom || buttons != m_buttonsWidth || details != m_detailsWidth;
    m_buttonsBottom = top;
    m_buttonsWidth = buttons;
    m_detailsWidth = details;
    // The layout's own minimum may settle a pass later than the measurements.
    applyConstraints();
    if (changed && !m_showLog)
        scheduleCompactFit(false);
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

void StatusView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_durationTimer.stop();
}

void StatusView::scheduleCompactFit(bool animate)
{
    QTimer::singleShot(0, this, [this, animate] { compactFit(animate); });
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

void StatusView::compactFit(bool animate)
{
    settleLayout();
    const int width = compactWidth();
    setContentSize(width > 0 ? std::optional<int>(width) : std::nullopt, m_buttonsBottom + padding, animate);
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
        window->raise();
        window->activateWindow();
    }
    m_window = window;
    if (m_showLog || m_buttonsBottom <= 0)
        return;
    scheduleCompactFit(false);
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
        scheduleCompactFit(true);
        return;
    }
    m_showLog = true;
    refresh();
    applyConstraints();
    const int minimum = m_buttonsBottom + padding + sectionSpacing + logMinimumHeight;
    QTimer::singleShot(0, this, [this, minimum] {
        settleLayout();
        const int width = m_savedWidth <= logShownMinimumWidth ? logShownMinimumWidth : m_savedWidth;
        setContentSize(width, std::max(minimum, m_savedHeight), true);
    });
}

void StatusView::setContentSize(std::optional<int> width, int height, bool animate)
{
    Q_UNUSED(animate);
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
        return m_vpn.needsAdminPassword();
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
        break;
    case Sheet::none:
        break;
    }
}

QDialog *StatusView::dialog(Sheet sheet)
{
    auto hosted = [this, sheet](QDialog *created) {
        created->setWindowModality(Qt::WindowModal);
        connect(created, &QDialog::finished, this, [this, sheet] { sheetFinished(sheet); });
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
                    if (model)
                        model->connect(password);
                },
                this);
            m_adminSheet = static_cast<AdminPasswordSheet *>(hosted(sheetDialog));
        }
        return m_adminSheet;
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
    // The components come first: without them nothing else can work.
    for (Sheet sheet : {Sheet::setup, Sheet::configEditor, Sheet::adminPassword}) {
        if (flag(sheet)) {
            m_openSheet = sheet;
            dialog(sheet)->open();
            return;
        }
    }
}

void StatusView::sheetFinished(Sheet sheet)
{
    if (m_openSheet == sheet)
        m_openSheet = Sheet::none;
    clearFlag(sheet);
    updateSheets();
}
