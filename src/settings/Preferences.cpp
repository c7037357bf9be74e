#include "settings/Preferences.h"

#include "common/Localized.h"
#include "platform/SystemPaths.h"
#include "settings/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <optional>

namespace {

const QString reconnectKey = QStringLiteral("reconnectAutomatically");
const QString allTrafficKey = QStringLiteral("allTraffic");
const QString networksKey = QStringLiteral("networks");
const QString domainsKey = QStringLiteral("dnsDomains");
const QString blockIpv6Key = QStringLiteral("blockIpv6");

// A list of strings, checked as typed ones are; nothing when any entry is wrong.
std::optional<QStringList> checkedList(const QJsonValue &value,
                                       zelvo::Result<QStringList, QString> (*parse)(QStringView))
{
    if (!value.isArray())
        return std::nullopt;
    QStringList entries;
    for (const auto &entry : value.toArray()) {
        if (!entry.isString() || entry.toString().isEmpty())
            return std::nullopt;
        entries << entry.toString();
    }
    auto parsed = parse(entries.join(u' '));
    if (!parsed || parsed.value().size() != entries.size())
        return std::nullopt;
    return std::move(parsed).value();
}

TunnelRouting routingFrom(const QJsonObject &object)
{
    TunnelRouting routing;
    if (object.value(allTrafficKey) != QJsonValue(false)) {
        routing.blockIpv6 = object.value(blockIpv6Key) == QJsonValue(true);
        return routing;
    }
    const auto networks = checkedList(object.value(networksKey), &TunnelRouting::parseNetworks);
    const auto domains = object.contains(domainsKey)
                             ? checkedList(object.value(domainsKey), &TunnelRouting::parseDomains)
                             : std::optional<QStringList>(QStringList());
    if (!networks || networks->isEmpty() || !domains)
        return routing;
    routing.allTraffic = false;
    routing.networks = *networks;
    routing.domains = *domains;
    return routing;
}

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
    const QJsonValue reconnect = document.object().value(reconnectKey);
    if (reconnect.isBool())
        preferences.reconnectAutomatically = reconnect.toBool();
    preferences.routing = routingFrom(document.object());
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
    QJsonObject object;
    object.insert(reconnectKey, preferences.reconnectAutomatically);
    object.insert(allTrafficKey, preferences.routing.allTraffic);
    if (preferences.routing.allTraffic && preferences.routing.blockIpv6)
        object.insert(blockIpv6Key, true);
    if (!preferences.routing.allTraffic) {
        object.insert(networksKey, QJsonArray::fromStringList(preferences.routing.networks));
        object.insert(domainsKey, QJsonArray::fromStringList(preferences.routing.domains));
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (const auto failure =
            privateFile::replace(nativeDir, QFile::encodeName(path), ".preferences.json.", bytes))
        return zelvo::fill(QCoreApplication::translate("ConfigStore", "Could not write %@: %@"), path,
                           QString::fromLocal8Bit(std::strerror(failure->error)));
    return {};
}
