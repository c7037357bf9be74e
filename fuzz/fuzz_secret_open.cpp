// Opening a sealed text under a fixed key. The first byte chooses: the rest as a sealed text of
// any form, or as a password that is sealed, opened again (it must come back whole) and opened once
// more with one byte of the box changed (which must fail).
#include "platform/KeyStore.h"
#include "settings/SecretBox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class FixedKeyStore final : public KeyStore
{
public:
    Found find(const QString &, const QString &) override
    {
        return std::optional<QByteArray>(QByteArray(32, '\x5a'));
    }
    zelvo::Result<void, qint32> add(const QString &, const QString &, const QString &,
                                    const QByteArray &) override
    {
        return duplicateItem;
    }
    std::optional<QString> message(qint32) const override { return std::nullopt; }
};

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_secret_open: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FixedKeyStore keys;
    const QByteArray rest = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        (void)SecretBox::open(QString::fromUtf8(rest), keys);
        (void)SecretBox::open(QString::fromLatin1(rest), keys);
        return 0;
    }
    const QString password = QString::fromUtf8(rest);
    auto sealed = SecretBox::seal(password, keys);
    require(sealed.ok(), "sealing failed");
    auto opened = SecretBox::open(sealed.value(), keys);
    require(opened.ok() && opened.value() == password, "the password did not come back whole");

    QByteArray box = QByteArray::fromBase64(sealed.value().toLatin1());
    box[(data[0] >> 1) % box.size()] ^= char(1 + (data[0] >> 1) % 255);
    require(!SecretBox::open(QString::fromLatin1(box.toBase64()), keys).ok(), "a changed box opened");
    return 0;
}
