#include "settings/SecretBox.h"

#include "platform/KeyStore.h"
#include "platform/SecureMemory.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int keySize = 32;

// Wipes the bytes on every way out of the scope.
class WipeOnExit
{
public:
    explicit WipeOnExit(QByteArray &bytes) : m_bytes(bytes) {}
    ~WipeOnExit() { wipe(m_bytes); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    QByteArray &m_bytes;
};

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The key's length chooses the AES size, so a 128- or 192-bit key stored by hand still works; the
// keys made here are 256-bit.
const EVP_CIPHER *cipherFor(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

auto *bytesOf(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

// Standard base64, strictly: whole groups of four, the RFC 4648 alphabet, "=" only as padding at the
// end. Anything else (white space, line breaks, missing padding) is not a sealed text. Qt's strict
// mode checks the alphabet and where padding stands but accepts text without padding, hence the length.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Characters outside Latin-1 become '?', which is no base64 character either.
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// What the store holds: the key's bytes; nothing when it has no such item; or, from a store that can
// hold an item without data, an empty item. The caller wipes the bytes.
struct StoredKey
{
    enum class Found
    {
        bytes,
        noItem,
        noData
    } found;
    QByteArray bytes;
};

zelvo::Result<StoredKey, SecretBox::Failure> readKey(KeyStore &keys)
{
    KeyStore::Found found =
        keys.find(QString::fromLatin1(SecretBox::keyService), QString::fromLatin1(SecretBox::keyAccount));
    if (!found && found.error() == KeyStore::itemNotFound)
        return StoredKey{StoredKey::Found::noItem, {}};
    if (!found)
        return SecretBox::Failure::keychain(found.error(), keys.message(found.error()));
    std::optional<QByteArray> stored = std::move(found).value();
    if (!stored)
        return StoredKey{StoredKey::Found::noData, {}};
    return StoredKey{StoredKey::Found::bytes,
                     std::move(*stored)}; // whatever its length: the cipher judges it
}

// The key from the store, made and stored first when there is none. The caller wipes it.
zelvo::Result<QByteArray, SecretBox::Failure> key(KeyStore &keys)
{
    using Failure = SecretBox::Failure;
    auto stored = readKey(keys);
    if (!stored)
        return stored.error();
    if (stored.value().found == StoredKey::Found::bytes)
        return std::move(std::move(stored).value().bytes);

    QByteArray fresh(keySize, Qt::Uninitialized);
    if (RAND_priv_bytes(bytesOf(fresh), keySize) != 1) {
        wipe(fresh);
        return Failure::keychain(KeyStore::notAvailable, SecretBox::tr("The system's random source failed."));
    }
    const zelvo::Result<void, qint32> added =
        keys.add(QString::fromLatin1(SecretBox::keyService), QString::fromLatin1(SecretBox::keyAccount),
                 QString::fromLatin1(SecretBox::keyLabel), fresh);
    if (!added) {
        // Never used for this sealing: it is not in the store, so nothing could open the result.
        wipe(fresh);
        return Failure::keychain(added.error(), keys.message(added.error()));
    }
    return fresh;
}

} // namespace

SecretBox::Failure::Failure(Kind kind, qint32 status, std::optional<QString> systemMessage)
    : m_kind(kind), m_status(status), m_systemMessage(std::move(systemMessage))
{
}

SecretBox::Failure SecretBox::Failure::keychain(qint32 status, std::optional<QString> systemMessage)
{
    return Failure(Kind::keychain, status, std::move(systemMessage));
}

SecretBox::Failure SecretBox::Failure::badCiphertext()
{
    return Failure(Kind::badCiphertext, 0, std::nullopt);
}

SecretBox::Failure SecretBox::Failure::keyMissing()
{
    return Failure(Kind::keyMissing, 0, std::nullopt);
}

QString SecretBox::Failure::errorDescription() const
{
    switch (m_kind) {
    case Kind::keychain:
        return SecretBox::tr("Keyring error %1: %2")
            .arg(QString::number(m_status),
                 m_systemMessage.value_or(m_status == KeyStore::userCanceled
                                              ? SecretBox::tr("The keyring is locked")
                                              : SecretBox::tr("unknown")));
    case Kind::badCiphertext:
        return SecretBox::tr("Stored password could not be decrypted (wrong key or corrupted config).");
    case Kind::keyMissing:
        return SecretBox::tr("The saved password cannot be opened on this machine and must be typed again.");
    }
    return {};
}

SecretBox::SealError SecretBox::SealError::cipher(QString description)
{
    SealError error;
    error.m_cipherDescription = std::move(description);
    return error;
}

QString SecretBox::SealError::errorDescription() const
{
    return m_failure ? m_failure->errorDescription() : m_cipherDescription;
}

zelvo::Result<QString, SecretBox::SealError> SecretBox::seal(const QString &password, KeyStore &keys)
{
    QByteArray plain = password.toUtf8();
    const WipeOnExit wipePlain(plain);

    auto found = key(keys);
    if (!found)
        return SealError(found.error());
    QByteArray keyBytes = std::move(found).value();
    const WipeOnExit wipeKey(keyBytes);

    const EVP_CIPHER *cipher = cipherFor(keyBytes.size());
    if (!cipher)
        return SealError::cipher(
            tr("The encryption key has an unusable size of %1 bytes.").arg(keyBytes.size()));

    const auto length = int(plain.size());
    QByteArray box(nonceSize + length + tagSize, Qt::Uninitialized);
    unsigned char *nonce = bytesOf(box);
    unsigned char *ciphertext = nonce + nonceSize;
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    const bool ok =
        context && RAND_bytes(nonce, nonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(keyBytes), nonce) == 1 &&
        (length == 0 ||
         EVP_EncryptUpdate(context.get(), ciphertext, &written, bytesOf(plain), length) == 1) &&
        EVP_EncryptFinal_ex(context.get(), ciphertext + written, &last) == 1 && written + last == length &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, ciphertext + length) == 1;
    if (!ok)
        return SealError::cipher(tr("The password could not be encrypted."));
    return QString::fromLatin1(box.toBase64());
}

zelvo::Result<QString, SecretBox::Failure> SecretBox::open(const QString &sealed, KeyStore &keys)
{
    std::optional<QByteArray> box = decodeBase64(sealed);
    if (!box || box->size() < nonceSize + tagSize)
        return Failure::badCiphertext();

    // Never makes a key: a text sealed under a lost key cannot open under a new one, and a key made
    // while the real one sits in a locked keyring would stand beside it. A locked keyring is told
    // apart, so that nobody takes it for a wrong key; other store failures are not.
    auto found = readKey(keys);
    if (!found) {
        if (found.error().status() == KeyStore::userCanceled)
            return found.error();
        return Failure::badCiphertext();
    }
    if (found.value().found == StoredKey::Found::noItem)
        return Failure::keyMissing();
    QByteArray keyBytes = std::move(std::move(found).value().bytes);
    const WipeOnExit wipeKey(keyBytes);
    const EVP_CIPHER *cipher = cipherFor(keyBytes.size());
    if (!cipher)
        return Failure::badCiphertext();

    const auto length = int(box->size() - nonceSize - tagSize);
    unsigned char *nonce = bytesOf(*box);
    unsigned char *ciphertext = nonce + nonceSize;
    unsigned char *tag = ciphertext + length;
    QByteArray plain(qMax(length, 1), Qt::Uninitialized);
    const WipeOnExit wipePlain(plain);
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    const bool ok = context && EVP_DecryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(keyBytes), nonce) == 1 &&
                    (length == 0 ||
                     EVP_DecryptUpdate(context.get(), bytesOf(plain), &written, ciphertext, length) == 1) &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + written, &last) == 1 &&
                    written + last == length;
    if (!ok)
        return Failure::badCiphertext();

    // Kept exactly as sealed: a leading byte order mark stays, invalid UTF-8 fails.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(plain.constData(), length));
    if (decoder.hasError())
        return Failure::badCiphertext();
    return text;
}
