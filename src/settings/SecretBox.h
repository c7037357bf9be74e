#pragma once

#include "common/Result.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class KeyStore;

// Seals the VPN password with AES-GCM under one key per user kept in the desktop's key store. The
// sealed text is base64 of nonce (12 bytes), ciphertext and tag (16 bytes). Keeps nothing between
// calls: every seal and open reads the key from the store, and the key bytes and the clear password
// bytes are wiped once used.
class SecretBox
{
    Q_DECLARE_TR_FUNCTIONS(SecretBox)

public:
    SecretBox() = delete;

    // The key store item that holds the raw key bytes.
    static constexpr const char *keyService = "com.local.Zelvo";
    static constexpr const char *keyAccount = "config-encryption-key";
    static constexpr const char *keyLabel = "Zelvo config key";

    class Failure
    {
    public:
        enum class Kind
        {
            keychain,
            badCiphertext,
            // The key store holds no key: the text was sealed on another machine or under a key
            // that has gone.
            keyMissing
        };

        // A key store failure: its status and the store's message for it, if it has one.
        static Failure keychain(qint32 status, std::optional<QString> systemMessage = std::nullopt);
        static Failure badCiphertext();
        static Failure keyMissing();

        Kind kind() const { return m_kind; }
        qint32 status() const { return m_status; } // 0 unless keychain
        const std::optional<QString> &systemMessage() const { return m_systemMessage; }
        QString errorDescription() const;

        bool operator==(const Failure &) const = default;

    private:
        Failure(Kind kind, qint32 status, std::optional<QString> systemMessage);

        Kind m_kind;
        qint32 m_status;
        std::optional<QString> m_systemMessage;
    };

    // What seal fails with: a Failure, or the cipher's own error (a stored key of a length AES
    // cannot use).
    class SealError
    {
    public:
        SealError(Failure failure) : m_failure(std::move(failure)) {}
        static SealError cipher(QString description);

        // Empty for the cipher's own error.
        const std::optional<Failure> &failure() const { return m_failure; }
        QString errorDescription() const;

    private:
        SealError() = default;

        std::optional<Failure> m_failure;
        QString m_cipherDescription;
    };

    // Makes the key on first use. The password is taken as it is, not trimmed.
    static zelvo::Result<QString, SealError> seal(const QString &password, KeyStore &keys);
    // Never makes a key. Fails with keyMissing when the store has no key item, with keychain
    // (userCanceled) when the keyring stays locked, and with badCiphertext for everything else, other
    // key store failures included.
    static zelvo::Result<QString, Failure> open(const QString &sealed, KeyStore &keys);
};
