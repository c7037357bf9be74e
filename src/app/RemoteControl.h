#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include "app/RemoteCommand.h"
#include "app/SingleInstance.h"
#include "tunnel/VPNController.h"

class AppDelegate;
class AppModel;

// What other programs read of the connection: the same fields on D-Bus, in `zelvo --status` and
// its JSON. The words of state and outcome are fixed machine words, never translated; lastResult
// is the window's own line, in the running instance's language.
struct RemoteStatus
{
    // disconnected, connecting, connected, disconnecting; reconnecting while no attempt runs and a
    // try is to come by itself; still-running while a tunnel an earlier run left is up
    QString state;
    QString server;
    QString connectedSince; // ISO 8601 in UTC, empty unless connected
    QString localAddress;
    QString remoteAddress;
    QString lastResult;
    QString outcome;       // see outcomeWord; empty while an attempt runs and before the first
    QString interfaceName; // "ppp0"; empty unless the tunnel is up
    // What the running tunnel carried so far, or after its end what it carried in all; 0 before.
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
    // ISO 8601 in UTC: when the pending try is due while reconnecting; empty otherwise.
    QString reconnectAt = {};
    // Why the settings file cannot be read, a short phrase in the instance's language; empty when it
    // can be or there is none.
    QString settingsProblem = {};

    static RemoteStatus of(const AppModel &model);
    // One line of compact JSON, keys as in the D-Bus properties but starting in lower case; a text
    // longer than fieldLimit is shortened.
    QByteArray toJson() const;
    // Far beyond any server name or result line, and small enough that every field fits one answer
    // on the control socket, however a hand-edited file made them.
    static constexpr qsizetype fieldLimit = 4096;
    // The text as it is, or its start and "…" within fieldLimit characters.
    static QString shortened(const QString &text);
    // Absent when the text is not such an object with a known state; missing fields are empty.
    static std::optional<RemoteStatus> fromJson(const QByteArray &json);
    // From the D-Bus properties, by their names there; absent as fromJson.
    static std::optional<RemoteStatus> fromProperties(const QVariantMap &properties);

    // "no-answer", "authentication-refused", …
    static QString outcomeWord(OutcomeCause cause);
    // The word in the user's language, for people to read; one that is not an outcome word as it is.
    static QString outcomeTitle(const QString &word);
    // The enumerator's name: disconnected, connecting, connected, disconnecting.
    static QString stateWord(VPNController::State state);
    // The controller's state for its word; absent for the others (reconnecting, still-running).
    static std::optional<VPNController::State> stateOf(const QString &word);
    static constexpr char reconnecting[] = "reconnecting";
    static constexpr char stillRunning[] = "still-running";
    // A word this version sends.
    static bool knownState(const QString &word);
    // The state as the window's title says it.
    static QString stateTitle(const QString &word);
    // A tunnel is up: this run's, or one an earlier run left (the exit status of --status).
    bool tunnelUp() const;

    bool operator==(const RemoteStatus &) const = default;
};

// The running instance's side of control from outside: the commands of a later start's command
// line and the object on the session bus (app.zelvo.Zelvo1 at /app/zelvo/Zelvo). A connect takes
// the path of the Connect button, so the settings editor, the administrator password and the
// certificate review are asked for as after a click.
class RemoteControl : public QObject
{
    Q_OBJECT
    // Read by the generated D-Bus adaptor under these names.
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString Server READ server)
    Q_PROPERTY(QString ConnectedSince READ connectedSince)
    Q_PROPERTY(QString ReconnectAt READ reconnectAt)
    Q_PROPERTY(QString LocalAddress READ localAddress)
    Q_PROPERTY(QString RemoteAddress READ remoteAddress)
    Q_PROPERTY(QString LastResult READ lastResult)
    Q_PROPERTY(QString Outcome READ outcome)
    Q_PROPERTY(QString SettingsProblem READ settingsProblem)
    // The counters are read when asked, so they are current while the window is hidden too.
    Q_PROPERTY(QString Interface READ tunnelInterface)
    Q_PROPERTY(qulonglong BytesReceived READ bytesReceived)
    Q_PROPERTY(qulonglong BytesSent READ bytesSent)

public:
    static constexpr char serviceName[] = "app.zelvo.Zelvo";
    static constexpr char objectPath[] = "/app/zelvo/Zelvo";
    static constexpr char interfaceName[] = "app.zelvo.Zelvo1";

    // `show` opens the status window in front, as a second start does, with that start's
    // activation token when there is one.
    RemoteControl(AppModel &model, AppDelegate &delegate, std::function<void(const QByteArray &)> show,
                  QObject *parent = nullptr);
    ~RemoteControl() override;

    // Puts the object on the bus and takes the name. A name another process holds already is
    // not taken (the error says so), and the object stays reachable under this connection's
    // own name. False only when the object itself could not be registered.
    bool publish(const QDBusConnection &bus, QString *error = nullptr);

    // A later start's side, for a running instance that the control socket does not lead to.
    // Its session bus connection, apart from the default one: that one, made before the
    // application's event loop, waits for that loop to deliver anything, and a start that ends
    // first would leave it waiting for the application that comes after. Closed when it goes.
    class StartBus
    {
    public:
        StartBus();
        ~StartBus();
        StartBus(const StartBus &) = delete;
        StartBus &operator=(const StartBus &) = delete;
        const QDBusConnection &connection() const { return m_connection; }

    private:
        QDBusConnection m_connection;
    };
    // Whether a connection on `bus` holds the name.
    static bool nameHasOwner(const QDBusConnection &bus);
    // Calls one of the methods below (Connect, Disconnect, Show, Quit) of the one that holds it.
    static bool callRunning(const QDBusConnection &bus, const char *method, QString *error);
    // Its properties as --status gives them; absent when they cannot be read (the error says why).
    static std::optional<RemoteStatus> statusOfRunning(const QDBusConnection &bus, QString *error);

    const RemoteStatus &status() const { return m_status; }
    // The status with the traffic read now, unless it was read within the last second.
    const RemoteStatus &currentStatus();
    QString state() const { return m_status.state; }
    QString server() const { return m_status.server; }
    QString connectedSince() const { return m_status.connectedSince; }
    QString reconnectAt() const { return m_status.reconnectAt; }
    QString localAddress() const { return m_status.localAddress; }
    QString remoteAddress() const { return m_status.remoteAddress; }
    QString lastResult() const { return m_status.lastResult; }
    QString outcome() const { return m_status.outcome; }
    QString settingsProblem() const { return m_status.settingsProblem; }
    QString tunnelInterface() const { return m_status.interfaceName; }
    qulonglong bytesReceived() { return currentStatus().bytesReceived; }
    qulonglong bytesSent() { return currentStatus().bytesSent; }

    // Carries out a later start's command, from the control socket or the bus (whose methods come
    // here too); `activationToken` is a start's or a show's. The commands that are answered rather
    // than carried out (status, report, connectAndWait) and this process's own do nothing.
    void run(RemoteCommand command, const QByteArray &activationToken = {});
    // Connects as Connect does, then calls `answer` once with one line of JSON, {"state":…,
    // "cause":…}: the state word once the tunnel is up or the attempt has ended, and the cause
    // (the last result, or why nothing started) unless it is up. An attempt that stops to ask
    // (the administrator password, a certificate) has ended; what is answered then is a new one.
    void connectAndWait(SingleInstance::Answer answer);

public slots:
    // The bus methods: the command table's (RemoteCommand.h).
    void Connect() { run(RemoteCommand::connect); }
    void Disconnect() { run(RemoteCommand::disconnect); }
    void Show() { run(RemoteCommand::show); }
    void Quit() { run(RemoteCommand::quit); }

signals:
    // The status changed; the D-Bus properties are announced with it, the counters at most once a
    // second.
    void statusChanged();

private:
    // As the Connect and Disconnect buttons.
    void connectOnce();
    void disconnectAny();
    void refresh();
    // Sends PropertiesChanged for what differs from the last announcement; a change of the
    // counters alone waits until a second has passed since they were last announced.
    void announce();
    // Answers the waiting connects whose attempt is decided.
    void judgeWaiting();
    QString notStartedCause() const;

    AppModel &m_model;
    AppDelegate &m_delegate;
    std::function<void(const QByteArray &)> m_show;
    RemoteStatus m_status;
    RemoteStatus m_announced;
    QElapsedTimer m_countersAnnounced;
    QTimer m_announceLater;
    // An end or a start changes several fields one after another: listeners hear only where they
    // settle, once the change is over (posted, so it comes before the tunnel's next output).
    bool m_announcePosted = false;
    std::optional<QDBusConnection> m_bus;

    struct Waiting
    {
        SingleInstance::Answer answer;
        bool began = false; // an attempt was under way since it asked
        bool ended = false; // an attempt ended, or did not start, with a result since it asked
    };
    std::vector<Waiting> m_waiting;
    // Judged once the event that changed something has run through.
    QTimer m_judgeLater;
};
