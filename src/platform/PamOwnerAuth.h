#pragma once

#include "platform/OwnerAuth.h"
#include "platform/PasswordPrompt.h"
#include "platform/SystemPaths.h"

#include <QHash>
#include <QObject>

#include <memory>

// The owner check on Linux: the current user's account password, typed into our prompt and
// verified by PAM (authentication, then the account's state) on a worker thread. A wrong password
// keeps the prompt open for another try, up to `maxTries`; one check asks at a time.
class PamOwnerAuth : public QObject, public OwnerAuth
{
    Q_OBJECT

public:
    static constexpr int maxTries = 3;

    struct Options
    {
        SystemPaths paths; // where /etc/pam.d/zelvo is looked for
        QString service;   // a fixed PAM service; empty: serviceName(paths) at each check
    };

    PamOwnerAuth(PasswordPrompt &prompt, Options options, QObject *parent = nullptr);
    ~PamOwnerAuth() override;

    // "zelvo" when our own service file is installed, else "login".
    static QString serviceName(const SystemPaths &paths);
    QString service() const;

    zelvo::Result<void, QString> canEvaluate() override;
    void evaluate(const QString &reason, Reply reply) override;

private:
    struct Link;

    // One evaluation: its reply, where the current try's verdict goes, the wrong tries so far.
    struct Pending
    {
        Reply reply;
        PasswordPrompt::Decide decide;
        int failures = 0;
    };

    void verify(quint64 id, QString password);
    // A try's result: another try after a wrong password while tries are left, else the reply.
    void checked(quint64 id, bool success, bool wrongPassword, const QString &message);
    void finish(quint64 id, bool success, const QString &message);
    void finishLater(quint64 id, bool success, const QString &message);

    PasswordPrompt &m_prompt;
    Options m_options;
    std::shared_ptr<Link> m_link; // a worker hands its result back only while this object exists
    QHash<quint64, Pending> m_pending;
    quint64 m_lastId = 0;
};
