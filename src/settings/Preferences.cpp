/*
 * Keeps the application's choices in a JSON file of their own and is lenient where ConfigStore is
 * strict: a wrong value costs that choice, not the whole file. read fetches the bytes and parse
 * fills a Loaded, starting from the defaults and noting one problem at most, while routingFrom
 * settles the routing as a unit. save writes what encode makes through the same privateFile steps
 * as the settings file. As in ConfigStore, nothing is held between calls, and keepUnreadable must
 * come before the save that replaces a bad file.
 */
#include "settings/Preferences.h"

#include "common/BoundedFile.h"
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

// parse and encode share these names; after a change here, values stored under the old name in
// existing files are no longer found.
const QString reconnectKey = QStringLiteral("reconnectAutomatically");
const QString allTrafficKey = QStringLiteral("allTraffic");
const QString networksKey = QStringLiteral("networks");
const QString domainsKey = QStringLiteral("dnsDomains");
const QString blockIpv6Key = QStringLiteral("blockIpv6");

// A list of strings, checked as typed ones are; nothing when any entry is wrong.
std::optional<QStringList> checkedList(const QJsonValue &value,
                                       zelvo::Result<QStringList, QString> (*parse)(QStringView))
{
    // An absent key arrives as an undefined value and is refused here as well.
    if (!value.isArray())
        return std::nullopt;
    QStringList entries;
    for (const auto &entry : value.toArray()) {
        if (!entry.isString() || entry.toString().isEmpty())
            return std::nullopt;
        entries << entry.toString();
    }
    // The parser takes one text, so the entries are joined with spaces and the counts compared
    // afterwards. One entry that parses into two networks gives 2 against 1, and the whole list is
    // refused rather than taken in part.
    auto parsed = parse(entries.join(u' '));
    if (!parsed || parsed.value().size() != entries.size())
        return std::nullopt;
    return std::move(parsed).value();
}

// The routing in the file; the key it gets wrong, if any, makes it all traffic.
TunnelRouting routingFrom(const QJsonObject &object, QString *wrongKey)
{
    TunnelRouting routing;
    const QJsonValue allTraffic = object.value(allTrafficKey);
    if (!allTraffic.isUndefined() && !allTraffic.isBool())
        *wrongKey = allTrafficKey;
    // Only a literal false leads on to the lists; an absent or wrongly typed value takes this
    // branch, as true does. The lists are not looked at here, so mistakes in them go unreported.
    if (allTraffic != QJsonValue(false)) {
        const QJsonValue block = object.value(blockIpv6Key);
        if (!block.isUndefined() && !block.isBool())
            *wrongKey = blockIpv6Key;
        // Absent or wrongly typed counts as not blocking.
        routing.blockIpv6 = block == QJsonValue(true);
        return routing;
    }
    const auto networks = checkedList(object.value(networksKey), &TunnelRouting::parseNetworks);
    // Domains may be left out, which means none; networks may not, as routing without all traffic
    // needs at least one.
    const auto domains = object.contains(domainsKey)
                             ? checkedList(object.value(domainsKey), &TunnelRouting::parseDomains)
                             : std::optional<QStringList>(QStringList());
    // When both lists are wrong, networks is the key named.
    if (!networks || networks->isEmpty() || !domains) {
        *wrongKey = !networks || networks->isEmpty() ? networksKey : domainsKey;
        return routing;
    }
    // Set only once both lists have passed. The returns above leave allTraffic as TunnelRouting's
    // own default, which the fallback to all traffic depends on.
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

Preferences::Loaded Preferences::read(const SystemPaths &paths)
{
    // A small file; anything larger is not ours.
    auto contents = boundedFile::read(filePath(paths), qint64(64) * 1024);
    if (!contents) {
        // Defaults without a problem: a missing file is normal, and only an unreadable one carries
        // a reason.
        if (contents.error().problem == boundedFile::Problem::missing)
            return {};
        return Loaded{{}, contents.error().description()};
    }
    return parse(contents.value().bytes);
}

Preferences Preferences::load(const SystemPaths &paths)
{
    // The problem is dropped here, so defaults from a damaged file look like chosen ones; read
    // tells them apart.
    return read(paths).preferences;
}

Preferences::Loaded Preferences::parse(const QByteArray &bytes)
{
    Loaded loaded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // These texts use ConfigStore's translation context, so one translation serves both files.
        loaded.problem =
            bytes.trimmed().isEmpty()
                ? QCoreApplication::translate("ConfigStore", "it is empty")
                : QCoreApplication::translate("ConfigStore", "it is not valid JSON (%1 at byte %2)")
                      .arg(error.errorString(), QString::number(error.offset));
        return loaded;
    }
    if (!document.isObject()) {
        loaded.problem = QCoreApplication::translate("ConfigStore", "it is not a JSON object");
        return loaded;
    }
    // Holds one key only, and a later mistake replaces an earlier one: with a text for
    // reconnectAutomatically and a faulty networks list, the problem names networks. The other
    // values that are usable are still taken.
    QString wrongKey;
    const QJsonValue reconnect = document.object().value(reconnectKey);
    if (reconnect.isBool())
        loaded.preferences.reconnectAutomatically = reconnect.toBool();
    else if (!reconnect.isUndefined())
        wrongKey = reconnectKey;
    loaded.preferences.routing = routingFrom(document.object(), &wrongKey);
    if (!wrongKey.isEmpty())
        loaded.problem = QCoreApplication::translate("Preferences", "“%1” is not usable").arg(wrongKey);
    return loaded;
}

zelvo::Result<void, QString> Preferences::keepUnreadable(const SystemPaths &paths, const QDateTime &now)
{
    const QString path = filePath(paths);
    const QByteArray suffix = ".unreadable-" + now.toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    const privateFile::Kept kept = privateFile::keepAside(QFile::encodeName(path), suffix);
    // A file that is not there gives error 0, so having nothing to keep is a success.
    if (kept.error)
        return QCoreApplication::translate(
                   "Preferences", "Could not keep the preferences file that cannot be read as %1: %2")
            .arg(path + QString::fromLatin1(suffix), QString::fromLocal8Bit(std::strerror(kept.error)));
    return {};
}

QByteArray Preferences::encode(const Preferences &preferences)
{
    QJsonObject object;
    object.insert(reconnectKey, preferences.reconnectAutomatically);
    object.insert(allTrafficKey, preferences.routing.allTraffic);
    // Written only when it applies and is true, since routingFrom reads an absent key as false.
    if (preferences.routing.allTraffic && preferences.routing.blockIpv6)
        object.insert(blockIpv6Key, true);
    // Lists still held while all traffic is chosen are not written, so they do not come back after
    // a load.
    if (!preferences.routing.allTraffic) {
        object.insert(networksKey, QJsonArray::fromStringList(preferences.routing.networks));
        object.insert(domainsKey, QJsonArray::fromStringList(preferences.routing.domains));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

zelvo::Result<void, QString> Preferences::save(const Preferences &preferences, const SystemPaths &paths)
{
    const QString dir = folderPath(paths);
    const QString path = filePath(paths);
    const QByteArray nativeDir = QFile::encodeName(dir);
    if (const int error = privateFile::makeFolder(nativeDir))
        // The settings file's own words for the same failures.
        return QCoreApplication::translate("ConfigStore", "Could not create the folder %1: %2")
            .arg(dir, QString::fromLocal8Bit(std::strerror(error)));
    const QByteArray bytes = encode(preferences);
    // Unlocked leftovers with this prefix are deleted first. Its leading dot keeps it from
    // matching preferences.json and the copies kept aside. Whichever step fails, the message is
    // the same.
    if (const auto failure =
            privateFile::replace(nativeDir, QFile::encodeName(path), ".preferences.json.", bytes))
        return QCoreApplication::translate("ConfigStore", "Could not write %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(failure->error)));
    return {};
}
