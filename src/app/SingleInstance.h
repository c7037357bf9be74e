#pragma once

#include "platform/SystemPaths.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running Zelvo per user: a later start asks the running one to reopen, or to carry out a
// command given on its command line, through a local socket that only the same user can reach,
// then ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Start
    {
        listening,       // this is the running instance now
        askedRunningOne, // another instance answered: this start ends
        failed           // neither: go on without (the reason is in error)
    };
    Q_ENUM(Start)

    // What a later start asks of the running instance. reopen is what a plain second start asks;
    // status is answered with the running instance's status, one line of JSON; report with its
    // diagnostic report, a text of many lines. connectAndWait is taken at once like connect, and
    // answered once more, with one line of JSON, when the tunnel is up or the attempt has ended.
    enum class Command
    {
        reopen,
        connect,
        disconnect,
        toggle,
        quit,
        status,
        report,
        connectAndWait
    };
    Q_ENUM(Command)

    enum class Ask
    {
        answered, // by a running instance; an error says when it did not take the request
        nobody,   // no socket, or nobody listening on it
        unusable  // a socket of someone else, or one that cannot be told apart from a live one
    };
    Q_ENUM(Ask)

    // $XDG_RUNTIME_DIR/zelvo-UID.socket, else zelvo-UID in the temporary folder.
    static QString defaultServerName(const SystemPaths &paths);

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The start-up or activation token of this start (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11): handed to the running instance, whose window the desktop's
    // focus-stealing prevention then lets come forward. One that is not a plain printable word is
    // not sent.
    void setActivationToken(const QByteArray &token) { m_token = token; }

    // What start() and ask() send; reopen unless set.
    void setCommand(Command command) { m_command = command; }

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
    // The most a report may hold: its log is cut to a few hundred lines of limited length.
    static constexpr qsizetype maxReportBytes = qsizetype(4) * 1024 * 1024;

    static constexpr int answerTimeoutMs = 3000;

signals:
    // `activationToken` is the second start's, empty when it had none.
    void reopenRequested(const QByteArray &activationToken);
    // A later start asked to connect, disconnect, toggle or quit.
    void commandRequested(SingleInstance::Command command);

private:
    bool listen(QString *error);
    void serve(QLocalSocket *socket);

    QString m_name;
    QByteArray m_token;
    Command m_command = Command::reopen;
    QByteArray m_statusReply;
    QByteArray m_reportReply;
    std::function<QByteArray()> m_statusSource;
    std::function<QByteArray()> m_reportSource;
    std::function<void(Answer)> m_connectWaiter;
    QLocalServer *m_server = nullptr;
    // The connection a taken connectAndWait keeps open for its second answer.
    std::unique_ptr<QLocalSocket> m_waiting;
    QByteArray m_connectReply;
};
