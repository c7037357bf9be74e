#pragma once

#include "common/Result.h"
#include "common/ServerAddress.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QString>

#include <optional>

class SystemPaths;

// The certificates the user chose to trust, one per server (host and port), each a PEM file
// <host>_<port>.pem in a folder only this user may enter.
class TrustedCertificates
{
    Q_DECLARE_TR_FUNCTIONS(TrustedCertificates)

public:
    // $XDG_CONFIG_HOME/Zelvo/trusted, else ~/.config/Zelvo/trusted
    static QString defaultFolder(const SystemPaths &paths);

    explicit TrustedCertificates(QString folder);

    // The file the server's pin lives in, whether or not there is one; empty for a host that cannot
    // name a file.
    QString pathFor(const ServerAddress &server) const;
    // The server's pin: nothing when there is none; the error says why a file that is there cannot
    // be the pin (a link, not a regular file, changeable by another account, not a certificate).
    // Never blocks, whatever the file is.
    zelvo::Result<std::optional<QSslCertificate>, QString> read(const ServerAddress &server) const;
    // The first certificate of a pin file's bytes (PEM); nothing when they hold none or are more
    // than a pin file may be.
    static std::optional<QSslCertificate> decode(const QByteArray &bytes);
    static constexpr qint64 maxFileSize = 1 << 20;
    // The pin, when there is a usable one.
    std::optional<QSslCertificate> pinned(const ServerAddress &server) const;
    // Written whole or not at all (a new file renamed over the old one), mode 0600 in a 0700 folder.
    zelvo::Result<void, QString> pin(const ServerAddress &server, const QSslCertificate &certificate);
    // Returns whether a pin was there.
    bool forget(const ServerAddress &server);

private:
    QString m_folder;
};
