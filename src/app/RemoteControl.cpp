/*
 * Turns the application model into one flat status record and serves it to other processes as JSON
 * and as D-Bus properties, and carries out the commands those processes send. The model's signals
 * lead to refresh(), which takes a new snapshot and, when it differs, queues announce() to send
 * what changed since the last announcement. Two tables tie each member to its D-Bus name and JSON
 * key, so that writing, reading and announcing walk the same rows. A connect that wants its result
 * is parked in a list until judgeWaiting() finds the attempt decided. The static calls are the
 * asking side, used against an instance that runs already. Bus signals go out only after publish()
 * has stored a connection.
 */
#include "app/RemoteControl.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/Reconnector.h"
#include "common/EnumWords.h"
#include "components/SetupChecker.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/LeftoverTunnel.h"
#include "zelvoadaptor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>

#include <utility>

namespace {

// The fields in the order D-Bus and the JSON give them: D-Bus name, JSON key, member.
struct Field
{
    const char *property;
    const char *key;
    // A pointer to member, so that one loop can read or fill whichever text the row names.
    QString RemoteStatus::*member;
};
// toJson(), fromJson(), fromProperties() and announce() all walk these rows: a text added to
// RemoteStatus without a row here would be neither sent, read nor announced.
constexpr Field fields[] = {
    {"State", "state", &RemoteStatus::state},
    {"Server", "server", &RemoteStatus::server},
    {"ConnectedSince", "connectedSince", &RemoteStatus::connectedSince},
    {"ReconnectAt", "reconnectAt", &RemoteStatus::reconnectAt},
    {"LocalAddress", "localAddress", &RemoteStatus::localAddress},
    {"RemoteAddress", "remoteAddress", &RemoteStatus::remoteAddress},
    {"LastResult", "lastResult", &RemoteStatus::lastResult},
    {"Outcome", "outcome", &RemoteStatus::outcome},
    {"Interface", "interface", &RemoteStatus::interfaceName},
    {"SettingsProblem", "settingsProblem", &RemoteStatus::settingsProblem},
};

// The counters, after the texts: D-Bus name, JSON key, member.
struct Counter
{
    const char *property;
    const char *key;
    quint64 RemoteStatus::*member;
};
constexpr Counter counters[] = {
    {"BytesReceived", "bytesReceived", &RemoteStatus::bytesReceived},
    {"BytesSent", "bytesSent", &RemoteStatus::bytesSent},
};

// JSON numbers are doubles: a count beyond 2^53 bytes loses its last digits, which no tunnel reaches.
quint64 countOf(const QJsonValue &value)
{
    // A missing key, a string or a negative number counts as 0: converting a negative double to an
    // unsigned integer is undefined in C++, so the sign is tested first.
    return value.isDouble() && value.toDouble() >= 0 ? quint64(value.toDouble()) : 0;
}

// Each outcome's word, which is also the English text for people.
constexpr zelvo::EnumWord<OutcomeCause> outcomeWords[] = {
    {OutcomeCause::endedByUser, QT_TRANSLATE_NOOP("RemoteStatus", "ended-by-user")},
    {OutcomeCause::endedByServer, QT_TRANSLATE_NOOP("RemoteStatus", "ended-by-server")},
    {OutcomeCause::linkLost, QT_TRANSLATE_NOOP("RemoteStatus", "link-lost")},
    {OutcomeCause::ended, QT_TRANSLATE_NOOP("RemoteStatus", "ended")},
    {OutcomeCause::cancelled, QT_TRANSLATE_NOOP("RemoteStatus", "cancelled")},
    {OutcomeCause::adminPassword, QT_TRANSLATE_NOOP("RemoteStatus", "admin-password-required")},
    {OutcomeCause::nameNotFound, QT_TRANSLATE_NOOP("RemoteStatus", "name-not-found")},
    {OutcomeCause::noAnswer, QT_TRANSLATE_NOOP("RemoteStatus", "no-answer")},
    {OutcomeCause::notSstp, QT_TRANSLATE_NOOP("RemoteStatus", "not-sstp")},
    {OutcomeCause::certificateUntrusted, QT_TRANSLATE_NOOP("RemoteStatus", "certificate-untrusted")},
    {OutcomeCause::certificateChanged, QT_TRANSLATE_NOOP("RemoteStatus", "certificate-changed")},
    {OutcomeCause::certificateExpired, QT_TRANSLATE_NOOP("RemoteStatus", "certificate-expired")},
    {OutcomeCause::certificateRefused, QT_TRANSLATE_NOOP("RemoteStatus", "certificate-refused")},
    {OutcomeCause::pinUnreadable, QT_TRANSLATE_NOOP("RemoteStatus", "pin-unreadable")},
    {OutcomeCause::tlsFailed, QT_TRANSLATE_NOOP("RemoteStatus", "tls-failed")},
    {OutcomeCause::noKernelPpp, QT_TRANSLATE_NOOP("RemoteStatus", "no-kernel-ppp")},
    {OutcomeCause::authenticationRefused, QT_TRANSLATE_NOOP("RemoteStatus", "authentication-refused")},
    {OutcomeCause::pppEnded, QT_TRANSLATE_NOOP("RemoteStatus", "ppp-ended")},
    {OutcomeCause::serverAborted, QT_TRANSLATE_NOOP("RemoteStatus", "server-aborted")},
    {OutcomeCause::sudoRefused, QT_TRANSLATE_NOOP("RemoteStatus", "sudo-refused")},
    {OutcomeCause::adminPasswordWrong, QT_TRANSLATE_NOOP("RemoteStatus", "admin-password-wrong")},
    {OutcomeCause::adminPasswordTries, QT_TRANSLATE_NOOP("RemoteStatus", "admin-password-tries")},
    {OutcomeCause::sudoMissing, QT_TRANSLATE_NOOP("RemoteStatus", "sudo-missing")},
    {OutcomeCause::launcherRefused, QT_TRANSLATE_NOOP("RemoteStatus", "launcher-refused")},
    {OutcomeCause::clientFailed, QT_TRANSLATE_NOOP("RemoteStatus", "client-failed")},
};
// Checked while compiling, so a cause added to the enum needs its row at the same place here.
static_assert(zelvo::inEnumOrder(outcomeWords, OutcomeCause::clientFailed));

} // namespace

// This word travels in the JSON and on the bus, and stateOf() reads it back, so the two have to
// keep to the same mapping.
QString RemoteStatus::stateWord(VPNController::State state)
{
    return zelvo::enumKey(state);
}

std::optional<VPNController::State> RemoteStatus::stateOf(const QString &word)
{
    return zelvo::enumFromKey<VPNController::State>(word);
}

// Besides the controller's own states there are two words that of() puts in their place. Both
// parsers turn away a status whose word is none of these.
bool RemoteStatus::knownState(const QString &word)
{
    return stateOf(word) || word == QLatin1String(reconnecting) || word == QLatin1String(stillRunning);
}

QString RemoteStatus::stateTitle(const QString &word)
{
    if (const std::optional<VPNController::State> state = stateOf(word))
        return VPNController::title(*state);
    if (word == QLatin1String(reconnecting))
        return QCoreApplication::translate("RemoteStatus", "Reconnecting…");
    if (word == QLatin1String(stillRunning))
        return QCoreApplication::translate("RemoteStatus", "Still running");
    // A word nobody here knows is shown as it came.
    return word;
}

// A tunnel left over from earlier counts as up although this controller has no process for it;
// "reconnecting" does not count.
bool RemoteStatus::tunnelUp() const
{
    return state == stateWord(VPNController::State::connected) || state == QLatin1String(stillRunning);
}

QString RemoteStatus::outcomeWord(OutcomeCause cause)
{
    return QString::fromLatin1(zelvo::wordOf(outcomeWords, cause));
}

// The table's word is also the source text of the translation: "link-lost" is found as linkLost,
// and its word is then looked up in the translator. An unknown word comes back unchanged.
QString RemoteStatus::outcomeTitle(const QString &word)
{
    if (const std::optional<OutcomeCause> cause = zelvo::valueOf(outcomeWords, word))
        return QCoreApplication::translate("RemoteStatus", zelvo::wordOf(outcomeWords, *cause));
    return word;
}

RemoteStatus RemoteStatus::of(const AppModel &model)
{
    const VPNController &vpn = model.vpn();
    RemoteStatus status;
    // As the window's title says it.
    status.state = stateWord(vpn.state());
    // Here the order decides: with a leftover tunnel and a pending reconnect together, the
    // leftover is what is told. Once the controller has a process of its own, the leftover no
    // longer hides its state.
    if (model.leftover().isPresent() && !vpn.hasProcess())
        status.state = QLatin1String(stillRunning);
    else if (model.reconnectPending())
        status.state = QLatin1String(reconnecting);
    status.server = model.config().server;
    status.settingsProblem = model.settingsProblem().value_or(QString());
    // Times go out in UTC, with a "Z" at the end, so the reader needs no knowledge of this
    // machine's time zone. With no connection the text stays empty.
    if (vpn.connectedSince())
        status.connectedSince = vpn.connectedSince()->toUTC().toString(Qt::ISODate);
    // A reconnect that waits for the network rather than for a pause has no due time, so the state
    // can read as reconnecting while this stays empty.
    if (const std::optional<QDateTime> due = model.reconnector().nextTryAt(); due && model.reconnectPending())
        status.reconnectAt = due->toUTC().toString(Qt::ISODate);
    status.localAddress = vpn.localIP().value_or(QString());
    status.remoteAddress = vpn.remoteIP().value_or(QString());
    // As the window's "Last result" row reads.
    status.lastResult = model.lastResult();
    status.interfaceName = vpn.interfaceName().value_or(QString());
    if (const std::optional<TrafficTotals> &totals = vpn.traffic().totals()) {
        status.bytesReceived = totals->received;
        status.bytesSent = totals->sent;
    }
    if (vpn.outcome())
        status.outcome = outcomeWord(vpn.outcome()->cause);
    return status;
}

QString RemoteStatus::shortened(const QString &text)
{
    if (text.size() <= fieldLimit)
        return text;
    // The ellipsis takes one of the UTF-16 units allowed. With a limit of 10, a longer text keeps
    // nine units; if the ninth, at index 8, is the first half of a surrogate pair, only eight are
    // kept, as half a character would be left before the ellipsis.
    const qsizetype cut = text.at(fieldLimit - 2).isHighSurrogate() ? fieldLimit - 2 : fieldLimit - 1;
    return text.first(cut) + u'…';
}

// Texts are shortened for the JSON alone; the signal announce() sends carries them whole.
QByteArray RemoteStatus::toJson() const
{
    QJsonObject object;
    for (const Field &field : fields)
        object.insert(QLatin1String(field.key), shortened(this->*field.member));
    // QJsonValue has a constructor for qint64 and none for quint64, so without the cast the call
    // would be ambiguous.
    for (const Counter &counter : counters)
        object.insert(QLatin1String(counter.key), qint64(this->*counter.member));
    // Compact output stays on one line, as the socket's one-line reply needs; a line break inside
    // a text is escaped by JSON itself.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The state alone is required. Any other missing key reads as an empty text or 0, so a reply with
// fewer fields is still understood.
std::optional<RemoteStatus> RemoteStatus::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    RemoteStatus status;
    for (const Field &field : fields)
        status.*field.member = object.value(QLatin1String(field.key)).toString();
    for (const Counter &counter : counters)
        status.*counter.member = countOf(object.value(QLatin1String(counter.key)));
    if (!knownState(status.state))
        return std::nullopt;
    return status;
}

// The same rule as for the JSON, but by the D-Bus names. A counter that does not convert to a
// number becomes 0.
std::optional<RemoteStatus> RemoteStatus::fromProperties(const QVariantMap &properties)
{
    RemoteStatus status;
    for (const Field &field : fields)
        status.*field.member = properties.value(QLatin1String(field.property)).toString();
    for (const Counter &counter : counters)
        status.*counter.member = properties.value(QLatin1String(counter.property)).toULongLong();
    if (!knownState(status.state))
        return std::nullopt;
    return status;
}

// Both snapshots start out equal, so the first announcement holds just what changed after this
// point. As m_announced is copied from m_status, m_status has to be declared before it in the
// class.
RemoteControl::RemoteControl(AppModel &model, AppDelegate &delegate,
                             std::function<void(const QByteArray &)> show, QObject *parent)
    : QObject(parent), m_model(model), m_delegate(delegate), m_show(std::move(show)),
      m_status(RemoteStatus::of(model)), m_announced(m_status)
{
    // Owned by this object as its child, which is also how registerObject() finds the adaptor when
    // publish() exports it.
    new ZelvoAdaptor(this);
    m_announceLater.setSingleShot(true);
    connect(&m_announceLater, &QTimer::timeout, this, &RemoteControl::announce);
    const VPNController *vpn = &m_model.vpn();
    for (auto changed :
         {&VPNController::stateChanged, &VPNController::detailsChanged, &VPNController::attemptEnded})
        connect(vpn, changed, this, &RemoteControl::refresh);
    connect(&vpn->traffic(), &TrafficCounter::changed, this, &RemoteControl::refresh);
    connect(&m_model, &AppModel::configChanged, this, &RemoteControl::refresh);

    // With an interval of 0 the judgement runs once control is back in the event loop, when the
    // signals of one step have all been delivered. Starting the timer again while it runs still
    // gives one call.
    m_judgeLater.setSingleShot(true);
    m_judgeLater.setInterval(0);
    connect(&m_judgeLater, &QTimer::timeout, this, &RemoteControl::judgeWaiting);
    const auto judgeLater = [this] {
        if (!m_waiting.empty())
            m_judgeLater.start();
    };
    connect(vpn, &VPNController::stateChanged, this, judgeLater);
    connect(&m_model, &AppModel::keyringBusyChanged, this, judgeLater);
    connect(vpn, &VPNController::attemptEnded, this, [this, judgeLater] {
        // The exit text is set at every end, also of an attempt that stopped before anything ran; a
        // revised outcome (the password sheet cancelled) has none and ends nothing more.
        if (m_model.vpn().lastExit()) {
            // An attempt can end before judgeWaiting() has seen a process for it. The mark then
            // tells that the last result belongs to this wait and not to an earlier attempt.
            for (Waiting &waiting : m_waiting)
                waiting.ended = true;
        }
        judgeLater();
    });
    connect(&m_model.reconnector(), &Reconnector::statusChanged, this, &RemoteControl::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &RemoteControl::refresh);
}

RemoteControl::~RemoteControl()
{
    // Set by publish() once the object is registered, so without it there is nothing to take back.
    if (!m_bus)
        return;
    m_bus->unregisterObject(QLatin1String(objectPath));
    // Only a name of ours is given back.
    if (m_bus->interface() &&
        m_bus->interface()->serviceOwner(QLatin1String(serviceName)).value() == m_bus->baseService())
        m_bus->unregisterService(QLatin1String(serviceName));
}

// False means that nothing was published. When just the name cannot be had, the result is still
// true and the error is filled in, so a caller has to look at both. The object then stays
// reachable under the connection's unique name.
bool RemoteControl::publish(const QDBusConnection &bus, QString *error)
{
    QDBusConnection connection = bus;
    if (!connection.isConnected()) {
        if (error)
            *error = connection.lastError().message();
        return false;
    }
    // The object comes before the name, so that whoever sees the name appear finds the object
    // behind it. ExportAdaptors offers the adaptor's interface, not this class's own slots.
    if (!connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors)) {
        if (error)
            *error = tr("the object %1 is registered already").arg(QString::fromLatin1(objectPath));
        return false;
    }
    // Kept even if the name is refused below: from here on announce() sends its signals and the
    // destructor unregisters the object.
    m_bus = connection;
    if (!connection.registerService(QLatin1String(serviceName)) && error)
        *error = tr("the name %1 is taken by another program").arg(QString::fromLatin1(serviceName));
    return true;
}

namespace {
constexpr char startBusName[] = "zelvo-start";
} // namespace

// A named connection apart from Qt's shared sessionBus(), so it can be closed without touching
// that one.
RemoteControl::StartBus::StartBus()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(startBusName)))
{
}

RemoteControl::StartBus::~StartBus()
{
    // This gives up the name; the connection closes when the last copy of it is gone, m_connection
    // included.
    QDBusConnection::disconnectFromBus(QLatin1String(startBusName));
}

// Without a connection, or when the bus answers with an error, the result is false, the same as
// for a name without an owner.
bool RemoteControl::nameHasOwner(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(serviceName)).value();
}

namespace {

// Blocks the calling thread until an answer, an error or the timeout. The error text is written on
// failure only, so an old one is not cleared by a success.
QDBusMessage callOf(const QDBusConnection &bus, const QDBusMessage &call, QString *error)
{
    // As long as an answer on the socket may take.
    QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, SingleInstance::answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage && error)
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return reply;
}

} // namespace

// The answer's content is not read: true says that the call returned without an error, not that a
// tunnel has come up or gone down.
bool RemoteControl::callRunning(const QDBusConnection &bus, const char *method, QString *error)
{
    return callOf(bus,
                  QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                 QLatin1String(interfaceName), QLatin1String(method)),
                  error)
               .type() == QDBusMessage::ReplyMessage;
}

// One GetAll fetches the properties together, so the fields belong to one moment, which separate
// reads would not ensure.
std::optional<RemoteStatus> RemoteControl::statusOfRunning(const QDBusConnection &bus, QString *error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << QLatin1String(interfaceName);
    const QDBusMessage reply = callOf(bus, call, error);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    // A reply without arguments gives an invalid variant here, hence an empty map, which is then
    // refused for its missing state.
    const QVariant properties = reply.arguments().value(0);
    // A map inside a message can arrive still packed as a QDBusArgument, which toMap() does not
    // unpack.
    std::optional<RemoteStatus> status = RemoteStatus::fromProperties(
        properties.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(properties) : properties.toMap());
    if (!status && error)
        *error = tr("the status it gave cannot be read");
    return status;
}

const RemoteStatus &RemoteControl::currentStatus()
{
    // Reading two small files is cheaper than a timer that wakes while nobody looks.
    m_model.vpn().traffic().sampleIfStale();
    // The reference follows later refreshes: a caller that wants to compare or keep the status has
    // to copy it.
    return m_status;
}

void RemoteControl::refresh()
{
    RemoteStatus now = RemoteStatus::of(m_model);
    // Many signals arrive without a visible change; they end here and cost one snapshot.
    if (now == m_status)
        return;
    m_status = std::move(now);
    emit statusChanged();
    // The first change posts the announcement, and further ones before it runs find the flag set
    // and leave. A step that changes the state and then the addresses thus gives one bus signal
    // with both.
    if (std::exchange(m_announcePosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before announcing, so that a change made from now on posts an announcement
            // of its own.
            m_announcePosted = false;
            announce();
        },
        Qt::QueuedConnection);
}

// Compares with what was last announced, not with the previous snapshot, so changes held back add
// up instead of getting lost.
void RemoteControl::announce()
{
    QVariantMap changed;
    for (const Field &field : fields) {
        if (m_status.*field.member != m_announced.*field.member)
            changed.insert(QLatin1String(field.property), m_status.*field.member);
    }
    QVariantMap countersChanged;
    for (const Counter &counter : counters) {
        if (m_status.*counter.member != m_announced.*counter.member)
            countersChanged.insert(QLatin1String(counter.property), qulonglong(m_status.*counter.member));
    }
    // A value that changed and changed back before this ran leaves nothing to tell.
    if (changed.isEmpty() && countersChanged.isEmpty())
        return;
    // Counters that move every second would otherwise flood listeners that follow them.
    constexpr qint64 spacing = 1000;
    // A changed text goes out at once and takes the counters along; counters alone wait. If they
    // went out at 0 ms and move at 300 ms, the timer is set for 700 ms; a move at 600 ms finds it
    // running. At about 1000 ms the whole difference is sent.
    if (changed.isEmpty() && m_countersAnnounced.isValid() && m_countersAnnounced.elapsed() < spacing) {
        if (!m_announceLater.isActive())
            m_announceLater.start(int(spacing - m_countersAnnounced.elapsed()));
        // m_announced stays untouched, so the difference is still there when the timer fires.
        return;
    }
    // What the timer was to bring goes out with this announcement.
    m_announceLater.stop();
    if (!countersChanged.isEmpty()) {
        changed.insert(countersChanged);
        m_countersAnnounced.start();
    }
    // Brought up to date also without a bus, so the first signal after publish() does not repeat
    // earlier changes.
    m_announced = m_status;
    if (!m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last list would name properties that changed without their value being given; here the
    // values are all in the map.
    signal << QLatin1String(interfaceName) << changed << QStringList();
    m_bus->send(signal);
}

// The token matters for start and show alone. Nothing is answered from here: a command that needs
// an answer is not carried out by this method.
void RemoteControl::run(RemoteCommand command, const QByteArray &activationToken)
{
    switch (command) {
    case RemoteCommand::start:
    case RemoteCommand::show:
        if (m_show)
            m_show(activationToken);
        break;
    case RemoteCommand::connect:
        connectOnce();
        break;
    case RemoteCommand::disconnect:
        disconnectAny();
        break;
    // A reconnect waiting for its next try does not count as a connection here: with neither a
    // process nor a leftover, toggle connects now, whereas disconnect would call the schedule off.
    case RemoteCommand::toggle:
        // What the Connect/Disconnect action does.
        if (m_model.vpn().hasProcess() || m_model.leftover().isPresent())
            disconnectAny();
        else
            connectOnce();
        break;
    case RemoteCommand::quit:
        // Later, so that the caller's answer leaves first.
        QTimer::singleShot(0, &m_delegate, &AppDelegate::requestQuit);
        break;
    // Listed one by one without a default, so a compiler that checks switches over enums can point
    // out a new command.
    case RemoteCommand::connectAndWait: // connectAndWait(), which answers
    case RemoteCommand::status:
    case RemoteCommand::report:
    case RemoteCommand::help:
    case RemoteCommand::version:
        break;
    }
}

// Reports nothing back: a connect held up by settings or a missing component leaves no process,
// and notStartedCause() finds the reason afterwards.
void RemoteControl::connectOnce()
{
    // As the Connect button: a connect already under way or a tunnel that is up stays as it is.
    if (!m_model.vpn().hasProcess())
        m_model.connect(QString());
}

// One of the three is done in a call, the controller's own process first.
void RemoteControl::disconnectAny()
{
    if (m_model.vpn().hasProcess())
        m_model.vpn().disconnect();
    else if (m_model.leftover().isPresent())
        m_model.leftover().stop(QString()); // as the window's Disconnect: the tunnel "still-running"
    else
        m_model.reconnector().cancel(); // a reconnect waiting for its next try
}

void RemoteControl::connectAndWait(SingleInstance::Answer answer)
{
    // Queued before the connect, so an attempt that ends inside it still finds its waiter and
    // marks it. A process running already counts as begun, so the caller joins that attempt and
    // gets its result.
    m_waiting.push_back(Waiting{std::move(answer), m_model.vpn().hasProcess(), false});
    connectOnce();
    // Needed because a connect that changes nothing, as with a tunnel that is up already, may
    // raise no signal, and the caller would then wait for an answer without end.
    m_judgeLater.start();
}

void RemoteControl::judgeWaiting()
{
    const VPNController &vpn = m_model.vpn();
    const bool up = vpn.state() == VPNController::State::connected;
    // Still under way: the certificate check, the tunnel, or the key store opening the password.
    const bool underWay = !up && (vpn.hasProcess() || m_model.keyringBusy());
    if (underWay) {
        // Noted while it can be seen: by the time the attempt is decided, its process may be gone.
        for (Waiting &waiting : m_waiting)
            waiting.began = waiting.began || vpn.hasProcess();
        return;
    }
    // The list is emptied before any answer is given, so each waiter is answered once, and one
    // added during an answer goes into the new list.
    const std::vector<Waiting> decided = std::exchange(m_waiting, {});
    const RemoteStatus now = RemoteStatus::of(m_model);
    for (const Waiting &waiting : decided) {
        QJsonObject result{{QStringLiteral("state"), now.state}};
        if (!up) {
            // The last result is told only if an attempt ran during this wait. Otherwise, as when
            // the settings are missing, it could stem from an earlier attempt, and the reason for
            // not starting is sought instead.
            QString cause = waiting.began || waiting.ended ? now.lastResult : notStartedCause();
            if (cause.isEmpty())
                cause = tr("The connection did not come up.");
            result.insert(QStringLiteral("cause"), RemoteStatus::shortened(cause));
        }
        waiting.answer(QJsonDocument(result).toJson(QJsonDocument::Compact));
    }
}

// The first reason that holds is the one told: with a leftover tunnel and a missing component, the
// caller hears of the leftover alone. Nothing here is changed, the model is just asked.
QString RemoteControl::notStartedCause() const
{
    if (m_model.leftover().isPresent())
        return tr("A tunnel started earlier is still running; disconnect it first.");
    if (const std::optional<QString> unreadable = m_model.settingsMessage())
        return *unreadable;
    if (m_model.showConfigEditor())
        return tr("The connection needs its settings first; Zelvo's settings window is open.");
    if (m_model.setup().showSetup())
        return tr("A component is missing; Zelvo's components window is open.");
    if (m_model.configError())
        return *m_model.configError();
    return tr("The connection did not start.");
}
