#pragma once

#include "platform/KeyStore.h"

#include <QCoreApplication>
#include <QHash>

struct _GError; // NOLINT(bugprone-reserved-identifier): GLib names its type so
using GError = _GError;
struct _SecretService; // NOLINT(bugprone-reserved-identifier): libsecret names its type so
using SecretService = _SecretService;

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC, ...) through libsecret. Items carry
// the attributes "service" and "account" under the schema "com.local.Zelvo", so that the desktop's
// key manager shows them and `secret-tool lookup service ... account ...` finds them. Every call goes
// to the service; nothing is cached. The calls block and may wait for the user to unlock a keyring,
// so they belong on a worker thread (KeyStoreWorker), one call at a time.
class SecretServiceKeyStore final : public KeyStore
{
    Q_DECLARE_TR_FUNCTIONS(SecretServiceKeyStore)

public:
    Found find(const QString &service, const QString &account) override;
    zelvo::Result<void, qint32> add(const QString &service, const QString &account, const QString &label,
                                    const QByteArray &data) override;
    std::optional<QString> message(qint32 status) const override;

private:
    // A session with the service (the caller owns it), or why there is none.
    zelvo::Result<SecretService *, qint32> openService();
    qint32 remember(qint32 status, const QString &text);
    // The status of a library error, remembered with its message; the error is freed.
    qint32 fail(GError *&error);
    // A keyring left locked: the user did not unlock it, or could not be asked.
    qint32 locked();

    QHash<qint32, QString> m_messages;
};
