#include "platform/InstalledPackages.h"

#include "common/BoundedFile.h"
#include "platform/SystemPaths.h"

QMap<QString, QString> installedPackageVersions(const SystemPaths &paths, const QStringList &names)
{
    QMap<QString, QString> versions;
    // A few MiB on a desktop with much installed; a file far past that is not dpkg's.
    const QByteArray status =
        boundedFile::readOrEmpty(paths.at(QStringLiteral("/var/lib/dpkg/status")), qint64(256) << 20);
    // One stanza a package, separated by empty lines; only its first-column fields matter here.
    QString package;
    QString version;
    bool installed = false;
    const auto endStanza = [&] {
        if (installed && !version.isEmpty() && names.contains(package))
            versions.insert(package, version);
        package.clear();
        version.clear();
        installed = false;
    };
    // Continuation lines begin with a space and are never taken for a field.
    for (const QByteArray &bytes : status.split('\n')) {
        QString line = QString::fromUtf8(bytes);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty()) {
            endStanza();
        } else if (line.startsWith(QLatin1String("Package:"))) {
            package = line.sliced(8).trimmed();
        } else if (line.startsWith(QLatin1String("Version:"))) {
            version = line.sliced(8).trimmed();
        } else if (line.startsWith(QLatin1String("Status:"))) {
            // "install ok installed"; "deinstall ok config-files" is a package that was removed.
            installed = line.sliced(7).trimmed().endsWith(QLatin1String(" installed"));
        }
    }
    endStanza();
    return versions;
}
