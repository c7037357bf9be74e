#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/crypto.h>

// Overwrites a secret before its memory is freed, in a way the compiler cannot leave out. A buffer
// still shared with another holder is that holder's to wipe: only the reference is dropped here.
inline void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

inline void wipe(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}
