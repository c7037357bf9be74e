#include "app/RemoteControl.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/Reconnector.h"
#include "common/Localized.h"
#include "tunnel/LeftoverTunnel.h"
#include "zelvoadaptor.h"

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
    QString RemoteStatus::*member;
};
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
    return value.isDouble() && value.toDouble() >= 0 ? quint64(value.toDouble()) : 0;
}

} // namespace

QString RemoteStatus::stateWord(VPNController::State state)
{
    switch (state) {
    case VPNController::State::disconnected:
        return QStringLiteral("disconnected");
    case VPNController::State::connecting:
        return QStringLiteral("connecting");
    case VPNController::State::connected:
        return QStringLiteral("connected");
    case VPNController::State::disconnecting:
        return QStringLiteral("disconnecting");
    }
    return QStringLiteral("disconnected");
}

std::optional<VPNController::State> RemoteStatus::stateOf(const QString &word)
{
    for (const auto state : {VPNController::State::disconnected, VPNController::State::connecting,
                             VPNController::State::connected, VPNController::State::disconnecting}) {
        if (word == stateWord(state))
            return state;
    }
    return std::nullopt;
}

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
    return word;
}

bool RemoteStatus::tunnelUp() const
{
    return state == stateWord(VPNController::State::connected) || state == QLatin1String(stillRunning);
}

QString RemoteStatus::outcomeWord(OutcomeCause cause)
{
    switch (cause) {
    case OutcomeCause::endedByUser:
        return QStringLiteral("ended-by-user");
    case OutcomeCause::endedByServer:
        return QStringLiteral("ended-by-server");
    case OutcomeCause::linkLost:
        return QStringLiteral("link-lost");
    case OutcomeCause::ended:
        return QStringLiteral("ended");
    case OutcomeCause::cancelled:
        return QStringLiteral("cancelled");
    case OutcomeCause::adminPassword:
        return QStringLiteral("admin-password-required");
    case OutcomeCause::nameNotFound:
        return QStringLiteral("name-not-found");
    case OutcomeCause::noAnswer:
        return QStringLiteral("no-answer");
    case OutcomeCause::notSstp:
        return QStringLiteral("not-sstp");
    case OutcomeCause::certificateUntrusted:
        return QStringLiteral("certificate-untrusted");
    case OutcomeCause::certificateChanged:
        return QStringLiteral("certificate-changed");
    case OutcomeCause::certificateExpired:
        return QStringLiteral("certificate-expired");
    case OutcomeCause::certificateRefused:
        return QStringLiteral("certificate-refused");
    case OutcomeCause::pinUnreadable:
        return QStringLiteral("pin-unreadable");
    case OutcomeCause::tlsFailed:
        return QStringLiteral("tls-failed");
    case OutcomeCause::noKernelPpp:
        return QStringLiteral("no-kernel-ppp");
    case OutcomeCause::authenticationRefused:
        return QStringLiteral("authentication-refused");
    case OutcomeCause::pppEnded:
        return QStringLiteral("ppp-ended");
    case OutcomeCause::serverAborted:
        return QStringLiteral("server-aborted");
    case OutcomeCause::sudoRefused:
        return QStringLiteral("sudo-refused");
    case OutcomeCause::adminPasswordWrong:
        return QStringLiteral("admin-password-wrong");
    case OutcomeCause::adminPasswordTries:
        return QStringLiteral("admin-password-tries");
    case OutcomeCause::sudoMissing:
        return QStringLiteral("sudo-missing");
    case OutcomeCause::launcherRefused:
        return QStringLiteral("launcher-refused");
    case OutcomeCause::clientFailed:
        return QStringLiteral("client-failed");
    }
    return QStringLiteral("client-failed");
}

RemoteStatus RemoteStatus::of(const AppModel &model)
{
    const VPNController &vpn = model.vpn();
    RemoteStatus status;
    // As the window's title says it.
    status.state = stateWord(vpn.state());
    if (model.leftover().isPresent() && !vpn.hasProcess())
        status.state = QLatin1String(stillRunning);
    else if (model.reconnectPending())
        status.state = QLatin1String(reconnecting);
    status.server = model.config().server;
    if (vpn.connectedSince())
        status.connectedSince = vpn.connectedSince()->toUTC().toString(Qt::ISODate);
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

QByteArray RemoteStatus::toJson() const
{
    QJsonObject object;
    for (const Field &field : fields)
        object.insert(QLatin1String(field.key), this->*field.member);
    for (const Counter &counter : counters)
        object.insert(QLatin1String(counter.key), qint64(this->*counter.member));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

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

RemoteControl::RemoteControl(AppModel &model, AppDelegate &delegate,
                             std::function<void(const QByteArray &)> show, QObject *parent)
    : QObject(parent), m_model(model), m_delegate(delegate), m_show(std::move(show)),
      m_status(RemoteStatus::of(model)), m_announced(m_status)
{
    new ZelvoAdaptor(this);
    m_announceLater.setSingleShot(true);
    connect(&m_announceLater, &QTimer::timeout, this, &RemoteControl::announce);
    const VPNController *vpn = &m_model.vpn();
    for (auto changed :
         {&VPNController::stateChanged, &VPNController::localIPChanged, &VPNController::remoteIPChanged,
          &VPNController::connectedSinceChanged, &VPNController::lastExitChanged,
          &VPNController::outcomeChanged, &VPNController::interfaceNameChanged})
        connect(vpn, changed, this, &RemoteControl::refresh);
    connect(&vpn->traffic(), &TrafficCounter::changed, this, &RemoteControl::refresh);
    connect(&m_model, &AppModel::configChanged, this, &RemoteControl::refresh);
    connect(&m_model.reconnector(), &Reconnector::statusChanged, this, &RemoteControl::refresh);
    connect(&m_model.leftover(), &LeftoverTunnel::changed, this, &RemoteControl::refresh);
}

RemoteControl::~RemoteControl()
{
    if (!m_bus)
        return;
    m_bus->unregisterObject(QLatin1String(objectPath));
    // Only a name of ours is given back.
    if (m_bus->interface() &&
        m_bus->interface()->serviceOwner(QLatin1String(serviceName)).value() == m_bus->baseService())
        m_bus->unregisterService(QLatin1String(serviceName));
}

bool RemoteControl::publish(const QDBusConnection &bus, QString *error)
{
    QDBusConnection connection = bus;
    if (!connection.isConnected()) {
        if (error)
            *error = connection.lastError().message();
        return false;
    }
    if (!connection.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAdaptors)) {
        if (error)
            *error = zelvo::fill(tr("the object %@ is registered already"), QString::fromLatin1(objectPath));
        return false;
    }
    m_bus = connection;
    if (!connection.registerService(QLatin1String(serviceName)) && error)
        *error = zelvo::fill(tr("the name %@ is taken by another program"), QString::fromLatin1(serviceName));
    return true;
}

const RemoteStatus &RemoteControl::currentStatus()
{
    // Reading two small files is cheaper than a timer that wakes while nobody looks.
    m_model.vpn().traffic().sampleIfStale();
    return m_status;
}

void RemoteControl::refresh()
{
    RemoteStatus now = RemoteStatus::of(m_model);
    if (now == m_status)
        return;
    m_status = std::move(now);
    emit statusChanged();
    if (std::exchange(m_announcePosted, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcePosted = false;
            announce();
        },
        Qt::QueuedConnection);
}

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
    if (changed.isEmpty() && countersChanged.isEmpty())
        return;
    // Counters that move every second would otherwise flood listeners that follow them.
    constexpr qint64 spacing = 1000;
    if (changed.isEmpty() && m_countersAnnounced.isValid() && m_countersAnnounced.elapsed() < spacing) {
        if (!m_announceLater.isActive())
            m_announceLater.start(int(spacing - m_countersAnnounced.elapsed()));
        return;
    }
    m_announceLater.stop();
    if (!countersChanged.isEmpty()) {
        changed.insert(countersChanged);
        m_countersAnnounced.start();
    }
    m_announced = m_status;
    if (!m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(interfaceName) << changed << QStringList();
    m_bus->send(signal);
}

void RemoteControl::Connect()
{
    // As the Connect button: a connect already under way or a tunnel that is up stays as it is.
    if (!m_model.vpn().hasProcess())
        m_model.connect(QString());
}

void RemoteControl::Disconnect()
{
    if (m_model.vpn().hasProcess())
        m_model.vpn().disconnect();
    else if (m_model.leftover().isPresent())
        m_model.leftover().stop(QString()); // as the window's Disconnect: the tunnel "still-running"
    else
        m_model.reconnector().cancel(); // a reconnect waiting for its next try
}

void RemoteControl::toggle()
{
    if (m_model.vpn().hasProcess() || m_model.leftover().isPresent())
        Disconnect();
    else
        Connect();
}

void RemoteControl::run(SingleInstance::Command command)
{
    switch (command) {
    case SingleInstance::Command::connect:
        Connect();
        break;
    case SingleInstance::Command::disconnect:
        Disconnect();
        break;
    case SingleInstance::Command::toggle:
        toggle();
        break;
    case SingleInstance::Command::quit:
        Quit();
        break;
    case SingleInstance::Command::reopen:
    case SingleInstance::Command::status:
    case SingleInstance::Command::report:
        break;
    }
}

void RemoteControl::Show()
{
    if (m_show)
        m_show(QByteArray());
}

void RemoteControl::Quit()
{
    QTimer::singleShot(0, &m_delegate, &AppDelegate::requestQuit);
}
