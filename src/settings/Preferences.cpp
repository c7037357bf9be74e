/*
 * Reads and writes the application's preferences as a small JSON object on disk, with nothing
 * cached between calls. Loading starts from the defaults and overrides a value only when the file
 * holds one of the right type, so it reports no error. Saving makes the folder first, because the
 * temporary file is created inside it, then has the whole file replaced in one step.
 */
#include "settings/Preferences.h"

#include "common/Localized.h"
#include "platform/SystemPaths.h"
#include "settings/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

const QString reconnectKey = QStringLiteral("reconnectAutomatically");

QString folderPath(const SystemPaths &paths)
{
    return QDir::cleanPath(paths.appSupportDir() + QStringLiteral("/Zelvo"));
}

} // namespace

QString Preferences::filePath(const SystemPaths &paths)
{
    return folderPath(paths) + QStringLiteral("/preferences.json");
}

Preferences Preferences::load(const SystemPaths &paths)
{
    Preferences preferences;
    QFile file(filePath(paths));
    // A small file; anything larger is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(64) * 1024)
        return preferences;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return preferences;
    // A missing key gives an undefined value, and the string "true" or the number 1 is no bool
    // either: each leaves the default, false.
    const QJsonValue reconnect = document.object().value(reconnectKey);
    if (reconnect.isBool())
        preferences.reconnectAutomatically = reconnect.toBool();
    return preferences;
}

zelvo::Result<void, QString> Preferences::save(const Preferences &preferences, const SystemPaths &paths)
{
    const QString dir = folderPath(paths);
    const QString path = filePath(paths);
    const QByteArray nativeDir = QFile::encodeName(dir);
    if (const int error = privateFile::makeFolder(nativeDir))
        // The settings file's own words for the same failures.
        return zelvo::fill(QCoreApplication::translate("ConfigStore", "Could not create the folder %@: %@"),
                           dir, QString::fromLocal8Bit(std::strerror(error)));
    // Built from scratch, not merged with the file on disk, so a key unknown here is gone after a
    // save.
    QJsonObject object;
    object.insert(reconnectKey, preferences.reconnectAutomatically);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A failure at the permissions step comes after the rename, with the new content already in
    // place.
    if (const auto failure =
            privateFile::replace(nativeDir, QFile::encodeName(path), ".preferences.json.", bytes))
        return zelvo::fill(QCoreApplication::translate("ConfigStore", "Could not write %@: %@"), path,
                           QString::fromLocal8Bit(std::strerror(failure->error)));
    return {};
}
