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

    Start start(QString *error = nullptr);

    static constexpr int answerTimeoutMs = 3000;

signals:
    void reopenRequested();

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
    QLocalServer *m_server = nullptr;
};
