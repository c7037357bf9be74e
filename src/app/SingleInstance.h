#pragma once

#include "platform/SystemPaths.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running Zelvo per user: a later start asks the running one to reopen through a local
// socket that only the same user can reach, then ends.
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

    // $XDG_RUNTIME_DIR/zelvo-UID.socket, else zelvo-UID in the temporary folder.
    static QString defaultServerName(const SystemPaths &paths);

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The start-up or activation token of this start (XDG_ACTIVATION_TOKEN on Wayland,
    // DESKTOP_STARTUP_ID on X11): handed to the running instance, whose window the desktop's
    // focus-stealing prevention then lets come forward. One that is not a plain printable word is
    // not sent.
    void setActivationToken(const QByteArray &token) { m_token = token; }

    Start start(QString *error = nullptr);

    // The most a request line may hold.
    static constexpr int maxRequestBytes = 4096;

    static constexpr int answerTimeoutMs = 3000;

signals:
    // `activationToken` is the second start's, empty when it had none.
    void reopenRequested(const QByteArray &activationToken);

private:
    enum class Ask
    {
        answered,
        nobody,  // no socket, or nobody listening on it
        unusable // a socket of someone else, or one that cannot be told apart from a live one
    };
    Ask askRunningToReopen(QString *error);
    bool listen(QString *error);
    void serve(QLocalSocket *socket);

    QString m_name;
    QByteArray m_token;
    QLocalServer *m_server = nullptr;
};
