#include "settings/TrustedCertificates.h"

#include "common/BoundedFile.h"
#include "platform/SystemPaths.h"
#include "settings/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every unlocked regular file in the folder whose name starts with this is deleted at the next
// write. No pin can match, because a host's leading dot is escaped: ".pin.x" becomes "%2Epin.x".
constexpr char tempPrefix[] = ".pin.";

// A host written as a file name: lower case, and every byte outside [a-z0-9.-] (and a leading dot)
// as %XX, so no host can name another folder or a hidden file.
QString fileNameOf(const ServerAddress &server)
{
    // Lower case first, so "Example.COM" and "example.com" share one pin.
    const QByteArray host = server.host.toLower().toUtf8();
    if (host.isEmpty())
        return {};
    QString name;
    for (qsizetype i = 0; i < host.size(); ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c == '.' && i > 0);
        if (plain)
            name += QLatin1Char(char(c));
        else
            name += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    // An underscore in the host is escaped, so the one here always separates host from port: "a_b"
    // with port 443 gives "a%5Fb_443.pem".
    return name + QStringLiteral("_%1.pem").arg(server.port);
}

} // namespace

QString TrustedCertificates::defaultFolder(const SystemPaths &paths)
{
    return QDir::cleanPath(paths.appSupportDir() + QStringLiteral("/Zelvo/trusted"));
}

TrustedCertificates::TrustedCertificates(QString folder) : m_folder(std::move(folder)) {}

QString TrustedCertificates::pathFor(const ServerAddress &server) const
{
    const QString name = fileNameOf(server);
    return name.isEmpty() ? QString() : m_folder + u'/' + name;
}

zelvo::Result<std::optional<QSslCertificate>, QString>
TrustedCertificates::read(const ServerAddress &server) const
{
    const QString path = pathFor(server);
    if (path.isEmpty())
        return std::optional<QSslCertificate>();
    // Not blocking on a FIFO, not following a link: the file is the pin or it is not. A pin is one
    // certificate, far below the limit; anything larger is not ours, whatever it starts with.
    auto contents = boundedFile::read(path, maxFileSize, boundedFile::Links::refuse);
    if (!contents) {
        const boundedFile::Failure &failure = contents.error();
        switch (failure.problem) {
        case boundedFile::Problem::missing:
            return std::optional<QSslCertificate>();
        case boundedFile::Problem::link:
        case boundedFile::Problem::danglingLink:
            return tr("%1 is a symbolic link.").arg(path);
        case boundedFile::Problem::unreadable:
            return tr("%1 cannot be opened: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(failure.error)));
        case boundedFile::Problem::tooLarge:
            return tr("%1 holds no certificate.").arg(path);
        case boundedFile::Problem::folder:
        case boundedFile::Problem::pipe:
        case boundedFile::Problem::notRegular:
            break;
        }
        return tr("%1 is not a regular file.").arg(path);
    }
    const struct stat &info = contents.value().info;
    struct stat folder = {};
    // Whoever may change the pin or its folder could put their own certificate in its place.
    if (::stat(QFile::encodeName(m_folder).constData(), &folder) != 0 || info.st_uid != ::geteuid() ||
        folder.st_uid != ::geteuid() || ((info.st_mode | folder.st_mode) & 022) != 0)
        return tr("%1 or its folder can be changed by another account.").arg(path);
    std::optional<QSslCertificate> certificate = decode(contents.value().bytes);
    if (!certificate)
        return tr("%1 holds no certificate.").arg(path);
    return certificate;
}

std::optional<QSslCertificate> TrustedCertificates::decode(const QByteArray &bytes)
{
    if (bytes.size() > maxFileSize)
        return std::nullopt;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        return std::nullopt;
    return certificates.first();
}

std::optional<QSslCertificate> TrustedCertificates::pinned(const ServerAddress &server) const
{
    auto found = read(server);
    return found ? found.value() : std::nullopt;
}

zelvo::Result<void, QString> TrustedCertificates::pin(const ServerAddress &server,
                                                      const QSslCertificate &certificate)
{
    const QString path = pathFor(server);
    if (path.isEmpty() || certificate.isNull())
        return tr("There is no server to trust the certificate for.");
    const QByteArray dir = QFile::encodeName(m_folder);
    if (const int error = privateFile::makeFolder(dir))
        return tr("Could not create the folder %1: %2")
            .arg(m_folder, QString::fromLocal8Bit(std::strerror(error)));
    // Whoever may write here could put their own certificate in a pin's place.
    if (::chmod(dir.constData(), 0700) != 0)
        return tr("Could not protect the folder %1: %2")
            .arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (const auto failure =
            privateFile::replace(dir, QFile::encodeName(path), tempPrefix, certificate.toPem()))
        return tr("Could not write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(failure->error)));
    return {};
}

bool TrustedCertificates::forget(const ServerAddress &server)
{
    // False also when the host is empty or the file could not be removed.
    const QString path = pathFor(server);
    return !path.isEmpty() && QFile::remove(path);
}
