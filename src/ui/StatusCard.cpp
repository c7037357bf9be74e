/*
 * Draws the status window's rounded card and keeps it in step with the model. The constructor
 * builds the widgets once and connects the model's signals; refresh() then reads the whole state
 * again and hands parts of it to narrower methods, which signals and timers also call directly.
 * Three timers cover the passing of time: the running duration, a connecting stage and a
 * reconnect's pause. They run only on screen, as hideEvent stops them and showEvent starts the
 * needed ones again through refresh(). Routes and name servers have no timer: refreshTraffic ends
 * in refreshNetwork, which decides whether a new read is due.
 */
#include "ui/StatusCard.h"

#include "app/AppModel.h"
#include "app/ConnectionPresenter.h"
#include "app/Reconnector.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/TrafficCounter.h"
#include "tunnel/TunnelNetwork.h"
#include "ui/StatusView.h"
#include "ui/Style.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using State = VPNController::State;

// The filled circle whose colour tells the state.
class StateDot : public QWidget
{
public:
    explicit StateDot(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

    void setTone(zelvo::Tone tone)
    {
        // refresh() sets the tone on every pass, once a second during a countdown, so an unchanged
        // tone must not cost a repaint.
        if (tone == m_tone)
            return;
        m_tone = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so the dot follows a changed palette without
        // being told its tone again.
        painter.setBrush(zelvo::stateDotColor(m_tone, palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    zelvo::Tone m_tone = zelvo::Tone::neutral;
};

namespace {

// The card's own margin around its stack, which has a padding of its own.
constexpr int cardMarginH = 12;
// The margins nest: the widget's contents margins lie outside the layout's own. Horizontally that
// is 12 + 8 = 20 on each side, the figure the header gives the window for its width, so the
// assertion stops the build when only one of the two places is changed.
constexpr int cardMarginV = 10;
constexpr int stackPadding = 8;
static_assert(StatusCard::horizontalInset == cardMarginH + stackPadding);

// Plain text keeps Qt from reading a server or user name that contains markup as rich text; the
// user sees and copies the characters as they are.
QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// An empty value still gets a visible mark, so a row never looks as if its value had failed to
// load.
QString valueOrDash(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("—") : value;
}

} // namespace

// Both references are kept for the card's whole life, so the model and its controller must outlive
// the card. The widgets are children of the card or of the details grid and are deleted with them.
StatusCard::StatusCard(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model), m_vpn(model.vpn())
{
    // A bordered card without a title, like a group box.
    setContentsMargins(cardMarginH, cardMarginV, cardMarginH, cardMarginV);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(stackPadding, stackPadding, stackPadding, stackPadding);
    stack->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_dot = new StateDot(this);
    m_dot->setObjectName(QStringLiteral("stateDot"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("stateTitle"));
    m_title->setFont(zelvo::textFont(zelvo::TextStyle::title2, QFont::DemiBold));
    m_duration = new QLabel(this);
    m_duration->setObjectName(QStringLiteral("duration"));
    m_duration->setFont(zelvo::textFont(zelvo::TextStyle::title3));
    zelvo::useSecondaryText(m_duration);
    header->addWidget(m_dot, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_duration, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // How far an attempt has got, under the title it belongs to.
    m_stage = new QLabel(this);
    m_stage->setObjectName(QStringLiteral("stage"));
    m_stage->setTextFormat(Qt::PlainText);
    m_stage->setWordWrap(true);
    m_stage->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    zelvo::useSecondaryText(m_stage);
    stack->addWidget(m_stage);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("details"));
    auto *grid = new QGridLayout(m_details);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // Each row: the label in the secondary colour, then the value, which can be selected and copied.
    auto row = [this, grid](int index, const QString &label, const QString &name) {
        // The index is the grid row, so it must be unique. The object names follow from the one
        // name given: "server" yields "serverLabel" and "serverValue".
        auto *key = new QLabel(label, m_details);
        key->setObjectName(name + QStringLiteral("Label"));
        zelvo::useSecondaryText(key);
        QLabel *value = valueLabel(m_details);
        value->setObjectName(name + QStringLiteral("Value"));
        grid->addWidget(key, index, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, index, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return std::pair{key, value};
    };
    // Server and username stay on screen in every state, so only their values are kept. The rows
    // below also keep their labels, as label and value have to be shown and hidden together.
    m_server = row(0, tr("Server"), QStringLiteral("server")).second;
    m_username = row(1, tr("Username"), QStringLiteral("username")).second;
    m_localAddress = row(2, tr("Local address"), QStringLiteral("localAddress"));
    m_remoteAddress = row(3, tr("Remote address"), QStringLiteral("remoteAddress"));
    m_interface = row(4, tr("Interface"), QStringLiteral("interface"));
    m_received = row(5, tr("Received"), QStringLiteral("received"));
    m_sent = row(6, tr("Sent"), QStringLiteral("sent"));
    m_routes = row(7, tr("Traffic"), QStringLiteral("routes"));
    m_nameServers = row(8, tr("Name servers"), QStringLiteral("nameServers"));
    std::tie(m_lastResultLabel, m_lastResult) = row(9, tr("Last result"), QStringLiteral("lastResult"));
    // An outcome's sentence wraps at its words, the others are short.
    m_lastResult->setWordWrap(true);
    // An empty alignment lets the label fill its cell. Aligned left like the other values, it
    // would be laid out at its own preferred width instead of wrapping at the column's.
    grid->setAlignment(m_lastResult, Qt::Alignment());
    grid->setAlignment(m_lastResultLabel, Qt::AlignLeft | Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // The grid gets its full width where the screen has it, the card growing around it; on a
    // narrow screen the last result wraps into more lines. The values take what is left.
    m_details->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    stack->addWidget(m_details);

    m_networkWarning = new QLabel(this);
    m_networkWarning->setObjectName(QStringLiteral("networkWarning"));
    m_networkWarning->setTextFormat(Qt::PlainText);
    m_networkWarning->setWordWrap(true);
    m_networkWarning->setFont(zelvo::textFont(zelvo::TextStyle::caption2));
    zelvo::setTextTone(m_networkWarning, zelvo::TextTone::critical);
    m_networkWarning->hide();
    stack->addWidget(m_networkWarning);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setFont(zelvo::textFont(zelvo::TextStyle::caption2));
    stack->addWidget(m_message);
    // The command that stops a tunnel left by an earlier run, where sudo would not let Zelvo run it.
    m_copyCommand = new QPushButton(tr("Copy Co&mmand"), this);
    m_copyCommand->setObjectName(QStringLiteral("copyCommand"));
    m_copyCommand->hide();
    // The command is fetched at the click rather than when the button appears, so the clipboard
    // gets what the leftover tunnel reports at that moment.
    connect(m_copyCommand, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_model.leftover().command()); });
    stack->addWidget(m_copyCommand, 0, Qt::AlignLeft);
    // Calls off a reconnect waiting for its next try.
    m_cancelReconnect = new QPushButton(tr("C&ancel"), this);
    m_cancelReconnect->setObjectName(QStringLiteral("cancelReconnect"));
    m_cancelReconnect->setAccessibleName(tr("Cancel reconnecting"));
    m_cancelReconnect->hide();
    connect(m_cancelReconnect, &QPushButton::clicked, this, [this] { m_model.reconnector().cancel(); });
    stack->addWidget(m_cancelReconnect, 0, Qt::AlignLeft);

    // Single shot, because each timeout works out the wait to the next whole second afresh in
    // updateDurationTimer. A repeating timer would carry any delay along. Precise, because a
    // coarse timer may fire some percent early, and a tick just before the second would show the
    // old duration again.
    m_durationTimer.setSingleShot(true);
    m_durationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        // Sampled before the duration is redrawn, so one wake-up serves both; the new figures
        // reach the rows through the counter's changed signal.
        m_vpn.traffic().sample();
        refreshDuration();
        updateDurationTimer();
    });

    m_countdownTimer.setInterval(1000);
    // The full refresh is used here, as the countdown is part of the message text. It also calls
    // updateCountdownTimer, which stops this timer once the reconnect no longer waits.
    connect(&m_countdownTimer, &QTimer::timeout, this, &StatusCard::refresh);

    m_stageTimer.setInterval(1000);
    // This tick rewrites the stage line only. Starting and stopping the timer is left to
    // refresh(), which runs when the controller's state changes.
    connect(&m_stageTimer, &QTimer::timeout, this, &StatusCard::refreshStage);

    // The card is the receiver in all of these, so Qt drops the connections when it is destroyed.
    // Most lead to the full refresh; the stage and the traffic, which can change often, update
    // just their own rows.
    connect(&m_vpn, &VPNController::stateChanged, this, &StatusCard::refresh);
    connect(&m_vpn, &VPNController::stageChanged, this, &StatusCard::refreshStage);
    connect(&m_vpn, &VPNController::detailsChanged, this, &StatusCard::refresh);
    connect(&m_vpn, &VPNController::attemptEnded, this, &StatusCard::refresh);
    connect(&m_vpn.traffic(), &TrafficCounter::changed, this, &StatusCard::refreshTraffic);
    connect(&m_model, &AppModel::configChanged, this, &StatusCard::refresh);
    connect(&m_model, &AppModel::configErrorChanged, this, &StatusCard::refresh);
    connect(&m_model, &AppModel::keyringBusyChanged, this, &StatusCard::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &StatusCard::refresh);
    connect(&m_model.reconnector(), &Reconnector::statusChanged, this, &StatusCard::refresh);
    // Fills the card before it is first shown. It is not visible yet, so the update methods leave
    // the three timers stopped until showEvent.
    refresh();
}

// Safe to call at any time and as often as wanted: it derives everything from the model's present
// state and keeps nothing from the pass before. Running timers are not set back by it, except the
// duration's, whose wait is worked out anew.
void StatusCard::refresh()
{
    const State state = m_vpn.state();
    const ConnectionPresentation shown = ConnectionPresenter::present(m_model);
    m_dot->setTone(shown.stateTone);
    // The dot says in colour what the title says in words.
    m_dot->setAccessibleName(shown.stateTitle);
    m_title->setText(shown.stateTitle);
    refreshDuration();
    updateDurationTimer();
    refreshStage();
    updateStageTimer();

    const ConnectionConfig &config = m_model.config();
    m_server->setText(valueOrDash(config.server));
    m_username->setText(valueOrDash(config.username));
    refreshTraffic();
    // An outcome says why before the bare exit text; what the tunnel carried comes last. While the
    // tunnel is being brought back, what ended it.
    const QString lastResult = m_model.lastResult();
    // The row shows only when fully disconnected. During a reconnect the message line below tells
    // what ended the tunnel, so the row would repeat it.
    const bool showLastResult = !lastResult.isEmpty() && state == State::disconnected;
    m_lastResult->setText(lastResult);
    m_lastResultLabel->setVisible(showLastResult);
    m_lastResult->setVisible(showLastResult);

    // A tunnel counts as left over only while the controller has no process of its own. The same
    // test picks the purpose of the password sheet, so the two should change together.
    const bool leftover = m_model.leftover().isPresent() && !m_vpn.hasProcess();
    // With the leftover tunnel come the headline and hint; the button joins them only in the
    // status where the command has to be run by hand.
    m_copyCommand->setVisible(leftover && m_model.leftover().status() == LeftoverTunnel::Status::notAllowed);
    // One label carries all messages, so the order of the branches is their priority and the first
    // that applies wins. A leftover tunnel comes before everything; a missing configuration hides
    // a waiting reconnect, and a plain outcome shows only when nothing else claims the line. A new
    // message belongs at the place that matches its urgency.
    if (leftover) {
        m_message->setText(shown.outcomeHeadline + u'\n' + shown.outcomeHint);
        zelvo::setTextTone(m_message,
                           shown.outcomeFailed ? zelvo::TextTone::critical : zelvo::TextTone::primary);
        m_message->show();
    } else if (m_model.keyringBusy()) {
        m_message->setText(tr("Waiting for the keyring…"));
        zelvo::setTextTone(m_message, zelvo::TextTone::secondary);
        m_message->show();
    } else if (const std::optional<QString> unreadable = m_model.settingsMessage()) {
        m_message->setText(
            *unreadable + u'\n' +
            tr("Edit Config to enter the settings again; the file is kept beside the new one."));
        zelvo::setTextTone(m_message, zelvo::TextTone::critical);
        m_message->show();
    } else if (const std::optional<QString> &error = m_model.configError()) {
        m_message->setText(*error);
        zelvo::setTextTone(m_message, zelvo::TextTone::critical);
        m_message->show();
    } else if (!m_model.isConfigured()) {
        m_message->setText(tr("No connection configured yet. Click Edit Config."));
        zelvo::setTextTone(m_message, zelvo::TextTone::secondary);
        m_message->show();
    } else if (const QString reconnect = reconnectLine(); !reconnect.isEmpty()) {
        // Up to three lines, from cause to prospect: what ended the tunnel, how the latest try
        // went, and what is awaited, such as "Reconnecting in 8 s (try 3)". The first two are left
        // out when empty, so no blank lines appear.
        QStringList lines;
        if (!shown.outcomeHeadline.isEmpty())
            lines << shown.outcomeHeadline;
        if (!shown.latestTry.isEmpty())
            lines << tr("Last try: %1").arg(shown.latestTry);
        lines << reconnect;
        m_message->setText(lines.join(u'\n'));
        zelvo::setTextTone(m_message,
                           shown.outcomeFailed ? zelvo::TextTone::critical : zelvo::TextTone::primary);
        m_message->show();
    } else if (!shown.outcomeHeadline.isEmpty()) {
        m_message->setText(shown.outcomeHint.isEmpty() ? shown.outcomeHeadline
                                                       : shown.outcomeHeadline + u'\n' + shown.outcomeHint);
        zelvo::setTextTone(m_message,
                           shown.outcomeFailed ? zelvo::TextTone::critical : zelvo::TextTone::primary);
        m_message->show();
    } else {
        // Hidden as well as cleared, so that the layout gives the empty line no room.
        m_message->hide();
        m_message->clear();
    }
    // Tested apart from the message chain: a reconnect can still be called off while a more urgent
    // text, such as the wait for the keyring, holds the message line. Only a leftover tunnel
    // removes the button.
    m_cancelReconnect->setVisible(!leftover && !reconnectLine().isEmpty());
    updateCountdownTimer();
}

QString StatusCard::reconnectLine() const
{
    const Reconnector &reconnector = m_model.reconnector();
    // A running process means a try is under way, so there is nothing left to wait for, whatever
    // the reconnector's status. An empty result also hides the Cancel button.
    if (m_vpn.hasProcess())
        return {};
    switch (reconnector.status()) {
    case Reconnector::Status::waiting:
        return tr("Reconnecting in %1 s (try %2)")
            .arg(int(reconnector.remaining().count()))
            .arg(reconnector.nextTry());
    case Reconnector::Status::waitingForNetwork:
        return tr("Reconnecting when the network is back");
    // Listed one by one without a default, so that the compiler can warn here when a new status is
    // added.
    case Reconnector::Status::idle:
    case Reconnector::Status::watching:
    case Reconnector::Status::asleep:
        break;
    }
    return {};
}

void StatusCard::updateCountdownTimer()
{
    // Only a pause that is counted down on screen wakes the card.
    if (m_model.reconnector().status() == Reconnector::Status::waiting && isVisible()) {
        // Starting an active QTimer begins its interval again. As refresh() comes here on every
        // model change, frequent changes could otherwise keep putting off the next tick.
        if (!m_countdownTimer.isActive())
            m_countdownTimer.start();
    } else {
        m_countdownTimer.stop();
    }
}

void StatusCard::refreshTraffic()
{
    // The rows are hidden rather than removed when the state is not connected. A dash therefore
    // means that the tunnel is up but the value is not known, or not known yet.
    const bool connected = m_vpn.state() == State::connected;
    const TrafficCounter &traffic = m_vpn.traffic();
    // An amount, with its rate once two readings give one.
    auto amount = [&traffic](quint64 TrafficTotals::*direction) {
        // A pointer to member picks the direction, so one lambda serves both rows and reads the
        // same field from totals and rates. Without a running counter or a first reading it
        // returns an empty text, which becomes a dash below; with totals but no rates it returns
        // the bare amount.
        if (!traffic.isRunning() || !traffic.totals())
            return QString();
        QString bytes = TrafficCounter::bytesText((*traffic.totals()).*direction);
        if (!traffic.rates())
            return bytes;
        return tr("%1 (%2)", "an amount of data and its current rate")
            .arg(bytes, TrafficCounter::rateText((*traffic.rates()).*direction));
    };
    const std::pair<std::pair<QLabel *, QLabel *>, QString> rows[] = {
        {m_localAddress, m_vpn.localIP().value_or(QString())},
        {m_remoteAddress, m_vpn.remoteIP().value_or(QString())},
        {m_interface, m_vpn.interfaceName().value_or(QString())},
        {m_received, amount(&TrafficTotals::received)},
        {m_sent, amount(&TrafficTotals::sent)},
    };
    for (const auto &[labels, value] : rows) {
        const QString text = valueOrDash(value);
        if (labels.second->text() != text)
            labels.second->setText(text);
        labels.first->setVisible(connected);
        labels.second->setVisible(connected);
    }
    // Called on every traffic update, which makes these updates the clock for the slower network
    // reads.
    refreshNetwork(connected);
}

// Split in two: the visibility of the rows follows every call, while the costly read of routes and
// resolver happens only when due.
void StatusCard::refreshNetwork(bool connected)
{
    const std::optional<QString> &interface = m_vpn.interfaceName();
    const bool shown = connected && interface.has_value();
    // The scripts set the routes and name servers just after the link comes up: no warning for
    // that moment, and a warning shown is looked at again each second.
    const std::optional<QDateTime> &since = m_vpn.connectedSince();
    // A start time in the future, after the clock was set back, gives a negative difference and
    // also counts as settling.
    const bool settling = since && since->secsTo(QDateTime::currentDateTime()) < 3;
    // The warning's text doubles as state here. One second after connecting, or while a warning
    // stands, a read is due after 1000 ms; ten seconds in with no warning, after 5000 ms.
    const qint64 readEveryMs = settling || !m_networkWarning->text().isEmpty() ? 1000 : 5000;
    // Three things make a read due: none made since the rows were last hidden, the pace used up,
    // or another interface. With the 5000 ms pace, a call 4200 ms after the last read returns
    // early unless the interface has changed.
    const bool due = !m_networkRead.isValid() || m_networkRead.elapsed() >= readEveryMs ||
                     m_networkInterface != interface.value_or(QString());
    for (QLabel *label : {m_routes.first, m_routes.second, m_nameServers.first, m_nameServers.second})
        label->setVisible(shown);
    if (!shown) {
        // Invalidating the clock makes the next connection read at once, even under the same
        // interface name. The warning has to be cleared too, because its text sets the pace above.
        m_networkRead.invalidate();
        m_networkWarning->clear();
        m_networkWarning->hide();
        return;
    }
    if (!due)
        return;
    // Clock and interface are noted together before the read, so the next call compares against
    // this one.
    m_networkRead.start();
    m_networkInterface = *interface;
    const TunnelNetwork now = TunnelNetwork::read(*interface, m_vpn.remoteIP().value_or(QString()),
                                                  TunnelNetwork::Sources::under(m_model.paths()));
    const auto set = [](QLabel *label, const QString &text) {
        if (label->text() != text)
            label->setText(text);
    };
    set(m_routes.second, now.trafficText());
    set(m_nameServers.second, valueOrDash(now.nameServers.join(QStringLiteral(", "))));
    m_nameServers.second->setToolTip(now.resolver);
    // Several warnings become one line each. While settling the text stays empty, so a warning can
    // first appear with a read made at least three seconds after connecting.
    const QString warning =
        settling ? QString()
                 : now.warnings(m_model.preferences().routing, m_vpn.vpnNameServers()).join(u'\n');
    if (m_networkWarning->text() != warning)
        m_networkWarning->setText(warning);
    m_networkWarning->setVisible(!warning.isEmpty());
}

// Without a start time the label is hidden and emptied, so no duration of an earlier connection is
// left in it.
void StatusCard::refreshDuration()
{
    const std::optional<QDateTime> &since = m_vpn.connectedSince();
    m_duration->setVisible(since.has_value());
    if (since)
        m_duration->setText(StatusView::duration(*since, QDateTime::currentDateTime()));
    else
        m_duration->clear();
}

void StatusCard::updateDurationTimer()
{
    // Runs only while connected and on screen, so an idle application never wakes up for it.
    const std::optional<QDateTime> &since = m_vpn.connectedSince();
    if (!since || !isVisible()) {
        m_durationTimer.stop();
        return;
    }
    // Wake at the next whole second counted from the start.
    const qint64 elapsed = since->msecsTo(QDateTime::currentDateTime());
    // C++ keeps the sign of the dividend in %, so a clock set back would give a negative
    // remainder; adding 1000 and reducing again brings it into 0 to 999. An elapsed 12345 ms gives
    // 345 and a wait of 655 ms; -200 ms gives 800 and a wait of 200 ms.
    const qint64 intoSecond = ((elapsed % 1000) + 1000) % 1000;
    // The wait is always 1 to 1000 ms, never 0, which would fire again at once. Starting replaces
    // a pending wake-up, so repeated calls from refresh() do not add up.
    m_durationTimer.start(int(1000 - intoSecond));
}

void StatusCard::refreshStage()
{
    const QString line = ConnectionPresenter::stageLine(m_vpn);
    if (line != m_stage->text())
        m_stage->setText(line);
    m_stage->setVisible(!line.isEmpty());
    // A screen reader hears the seconds counted in tens, not a new name every second.
    const std::chrono::seconds waited = m_vpn.stageWaited();
    // The wait is rounded down to tens for the accessible name: after 27 s the spoken line is
    // built from 20 s, and it next changes at 30 s.
    const QString spoken = ConnectionPresenter::stageLine(m_vpn.state(), m_vpn.stage(), waited - waited % 10);
    if (spoken != m_stage->accessibleName())
        m_stage->setAccessibleName(spoken);
}

void StatusCard::updateStageTimer()
{
    // Only a connecting attempt can stall; an idle or hidden card never wakes up for it.
    if (m_vpn.state() == State::connecting && isVisible()) {
        // As with the countdown, a running timer is left alone so that refreshes in quick
        // succession do not delay its tick.
        if (!m_stageTimer.isActive())
            m_stageTimer.start();
    } else {
        m_stageTimer.stop();
    }
}

void StatusCard::paintEvent(QPaintEvent *)
{
    // The outline is one pixel wide and centred on its path. Moving the rectangle in by half a
    // pixel puts the line on whole pixels inside the widget; on the bare edge, half of it would be
    // cut off.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(zelvo::cardColor(palette()));
    painter.setPen(QPen(zelvo::cardOutlineColor(palette()), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void StatusCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What the tunnel carried while the card was hidden, at once.
    m_vpn.traffic().sample();
    // Comes after the sample so that the rows show the new figures, and starts the timers that
    // hideEvent stopped, as the card now counts as visible.
    refresh();
}

void StatusCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The update methods check visibility only when they are called, so a running repeating timer
    // has to be stopped here.
    m_durationTimer.stop();
    m_stageTimer.stop();
    m_countdownTimer.stop();
}
