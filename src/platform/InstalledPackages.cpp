#include "platform/InstalledPackages.h"

#include "platform/SystemPaths.h"

#include <QFile>

QMap<QString, QString> installedPackageVersions(const SystemPaths &paths, const QStringList &names)
{
    QMap<QString, QString> versions;
    QFile status(paths.at(QStringLiteral("/var/lib/dpkg/status")));
    if (!status.open(QIODevice::ReadOnly))
        return versions;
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
    while (!status.atEnd()) {
        // Continuation lines begin with a space and are never taken for a field.
        QString line = QString::fromUtf8(status.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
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
