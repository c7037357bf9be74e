#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class SystemPaths;

// The versions of installed Debian packages, as dpkg records them in /var/lib/dpkg/status. A package
// that is not installed (or a status file that cannot be read) has no entry.
QMap<QString, QString> installedPackageVersions(const SystemPaths &paths, const QStringList &names);
