#pragma once

#include "app/RemoteCommand.h"
#include "platform/SystemPaths.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

// One running Zelvo per user: a later start asks the running one to reopen, or to carry out a
// command given on its command line, through a local socket that only the same user can reach,
// then ends. The socket, not the session bus, is the way in: a session without a bus (a console
// login, a minimal window manager) still gets one instance and its commands; the bus is only
// tried where the socket does not lead to one that runs. The requests are the command table's
// words (RemoteCommand.h), answered as its reply column says: a status with one line of JSON, a
// report with a text of many lines, a connect that waits with "ok" at once and one line of JSON
// when the tunnel is up or the attempt has ended.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Start
    {
        listening,       // this is the running instance now
        askedRunningOne, // another instance answered: this start ends
        elsewhere, // one runs that the socket does not lead to (see setRunningElsewhere): this start ends
        failed     // neither: go on without (the reason is in error)
    };
    Q_ENUM(Start)

    enum class Ask
    {
        answered, // by a running instance; an error says when it did not take the request
        nobody,   // no socket, or nobody listening on it
        unusable, // a socket of someone else, or one that cannot be told apart from a live one
        elsewhere // either of the two, but an instance runs that the socket does not lead to
    };
    Q_ENUM(Ask)

    // zelvo-UID.socket in the session folder the password pipe's folder is in ($XDG_RUNTIME_DIR, else
    // /run/user/UID, each only when it is this user's alone), else in the private folder the pipe
    // takes under the caches folder: never a name in a shared folder, which another user could take
    // first.
    static QString defaultServerName(const SystemPaths &paths);

    // `serverName` is the socket's path; its folder is made (mode 0700) when this one listens.
    explicit SingleInstance(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    const QString &serverName() const { return m_name; }

    // The start-up or activation token of this start (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11): handed to the running instance, whose window the desktop's
    // focus-stealing prevention then lets come forward. One that is not a plain printable word is
    // not sent.
    void setActivationToken(const QByteArray &token) { m_token = token; }

    // What start() and ask() send; start (a reopen) unless set. One the running instance takes as
    // another (show as a start) is sent as that one.
    void setCommand(RemoteCommand command);

    // Whether an instance runs that the socket does not lead to (its name on the session bus is
    // taken): asked when the socket finds nobody or cannot be used, so that such a start is told
    // (Ask::elsewhere) instead of becoming a second instance.
    void setRunningElsewhere(std::function<bool()> check) { m_runningElsewhere = std::move(check); }

    // Asks the running instance, if there is one, and becomes it otherwise.
    Start start(QString *error = nullptr);
    // Only asks: the command-line side, which needs no application of its own. A running instance
    // that did not take the request counts as answered, with the reason in error.
    Ask ask(QString *error = nullptr);
    // The running instance's answer to status, as it came (without its line end); empty otherwise.
    const QByteArray &statusReply() const { return m_statusReply; }
    // The running instance's answer to report, UTF-8; empty otherwise.
    const QByteArray &reportReply() const { return m_reportReply; }

    enum class Wait
    {
        answered, // the line is in connectReply()
        ended,    // the running instance closed the connection first (it quit, or it crashed)
        timedOut
    };
    Q_ENUM(Wait)
    // After connectAndWait was taken: waits for the running instance's second answer.
    Wait awaitConnect(std::chrono::milliseconds limit);
    // That answer, without its line end.
    const QByteArray &connectReply() const { return m_connectReply; }

    // Of the running instance: the answer to a status request, one line of JSON.
    void setStatusSource(std::function<QByteArray()> source) { m_statusSource = std::move(source); }
    // Of the running instance: the answer to a report request, UTF-8 text.
    void setReportSource(std::function<QByteArray()> source) { m_reportSource = std::move(source); }
    // Of the running instance: carries out a connectAndWait, and calls `answer` once with its
    // line of JSON. Without one, connectAndWait is not taken.
    using Answer = std::function<void(const QByteArray &)>;
    void setConnectWaiter(std::function<void(Answer answer)> waiter) { m_connectWaiter = std::move(waiter); }

    // The most a request line may hold.
    static constexpr int maxRequestBytes = 4096;
    // The most connections served at once; more wait in the backlog, or push out one that has
    // said nothing for silenceGraceMs.
    static constexpr int maxClients = 32;
    // The most a report may hold: its log is cut to a few hundred lines of limited length.
    static constexpr qsizetype maxReportBytes = qsizetype(4) * 1024 * 1024;

    static constexpr int answerTimeoutMs = 3000;
    // How long a client may stay silent before it may be pushed out to make room for another.
    static constexpr int silenceGraceMs = 100;

    // A request as the running instance reads it: a command, and for a start (a reopen) the second
    // start's token (empty without one).
    struct Request
    {
        RemoteCommand command = RemoteCommand::start;
        QByteArray token;
        bool operator==(const Request &) const = default;
    };
    // One line as received, with its line end; absent for anything that is not a request.
    static std::optional<Request> parseRequest(QByteArrayView line);
    // The line ask() sends: the command as the running instance takes it (see setCommand), with the
    // token for a start; a token that is not a plain printable word is left out.
    static QByteArray requestLine(const Request &request);

signals:
    // `activationToken` is the second start's, empty when it had none.
    void reopenRequested(const QByteArray &activationToken);
    // A later start asked to connect, disconnect, toggle or quit.
    void commandRequested(RemoteCommand command);

private:
    Ask askSocket(QString *error);
    bool listen(QString *error);
    void acceptWaiting();
    void serve(QLocalSocket *socket);
    bool dropSilentClient();
    void resumeAccepting();

    QString m_name;
    QByteArray m_token;
    RemoteCommand m_command = RemoteCommand::start;
    QByteArray m_statusReply;
    QByteArray m_reportReply;
    std::function<QByteArray()> m_statusSource;
    std::function<QByteArray()> m_reportSource;
    std::function<void(Answer)> m_connectWaiter;
    std::function<bool()> m_runningElsewhere;

    // The listening socket, and the file it made: removed at the end only while it is still that one.
    int m_listenFd = -1;
    dev_t m_fileDevice = 0;
    ino_t m_fileInode = 0;
    std::unique_ptr<QSocketNotifier> m_accepting;
    // After an accept that failed for want of descriptors or memory, or while every place is taken
    // by a client that asked something or has only just come.
    QTimer m_acceptLater;
    struct Client
    {
        QPointer<QLocalSocket> socket;
        QPointer<QTimer> unfinished; // running while its request has not come
    };
    std::vector<Client> m_clients; // the oldest first
    // The connection a taken connectAndWait keeps open for its second answer.
    std::unique_ptr<QLocalSocket> m_waiting;
    QByteArray m_connectReply;
    bool m_pushedOut = false; // the last ask's connection was dropped before its request was read
};
