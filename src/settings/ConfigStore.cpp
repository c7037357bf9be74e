/*
 * Turns the saved connection into a small JSON file and back. A save makes the folder, encodes the
 * record by hand and gives the bytes to privateFile, which writes them under a temporary name and
 * renames that over the file. A read passes the bytes from boundedFile to decode, where the
 * record's fields are checked; load and parse use the same checks but drop the reason for a
 * refusal. The functions share no state and work out the path from SystemPaths at each call, so
 * keepUnreadable has to run before a save, while the unreadable file is still in place.
 */
#include "settings/ConfigStore.h"

#include "common/BoundedFile.h"
#include "common/ConnectionInput.h"
#include "platform/SystemPaths.h"
#include "settings/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A save writes ".config.json.XXXXXX" beside the file and renames it over the file.
constexpr char tempPrefix[] = ".config.json.";

// Larger settings files are unreadable.
constexpr qsizetype maxFileSize = qsizetype(1) << 20;

QString systemMessage(int error)
{
    // strerror answers in the locale's encoding, not necessarily UTF-8.
    return QString::fromLocal8Bit(std::strerror(error));
}

// One JSON string in the file's exact form: quote, backslash and every slash escaped, the short
// escapes for the usual controls, other controls as \u00xx, everything else as UTF-8. False for a
// lone surrogate, which has no UTF-8 form.
bool appendString(QByteArray &out, const QString &text)
{
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Each case continues the loop over the text, so only characters without a short escape
        // get past the switch.
        switch (c) {
        case u'"':
            out += "\\\"";
            continue;
        case u'\\':
            out += "\\\\";
            continue;
        // JSON does not require this escape, but the file's form has it: /usr/bin becomes
        // \/usr\/bin, and the JSON parser in decode gives the plain slashes back.
        case u'/':
            out += "\\/";
            continue;
        case u'\b':
            out += "\\b";
            continue;
        case u'\f':
            out += "\\f";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
            continue;
        }
        qsizetype units = 1;
        // A character beyond U+FFFF is two units that must be converted together: U+1F600 is D83D
        // DE00 and becomes one sequence of four bytes. A low unit without a high one before it, or
        // a high one at the end of the text, ends the encoding; what is already in out is then of
        // no use, and encode drops it.
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            units = 2;
        }
        out += QStringView(text).sliced(i, units).toUtf8();
        // The loop adds one itself, so a pair moves on by two units in all.
        i += units - 1;
    }
    out += '"';
    return true;
}

// Pretty printed with the keys sorted, exactly as the file has always been written.
std::optional<QByteArray> encode(const ConnectionConfig &config)
{
    // The order here is the order in the file; nothing sorts the keys later, so a new key has to
    // be put in its sorted place. The pointers refer to the caller's record, which outlives the
    // array.
    const std::pair<const char *, const QString *> fields[] = {
        {"passwordEncrypted", &config.passwordEncrypted},
        {"server", &config.server},
        {"sstpcPath", &config.sstpcPath},
        {"username", &config.username},
    };
    QByteArray out = "{\n";
    for (size_t i = 0; i < std::size(fields); ++i) {
        out += "  \"";
        out += fields[i].first;
        out += "\" : ";
        if (!appendString(out, *fields[i].second))
            return std::nullopt;
        // With four fields, the first three lines end in a comma and the last does not, as JSON
        // allows no trailing comma.
        out += i + 1 < std::size(fields) ? ",\n" : "\n";
    }
    out += '}';
    return out;
}

// Creates the folder and any missing parents, each with mode 0700 whatever the umask; folders that
// exist keep their mode. On failure returns errno.
QString folderPath(const SystemPaths &paths)
{
    // cleanPath removes a doubled slash, so a config folder given as "/home/u/.config/" still
    // yields "/home/u/.config/Zelvo".
    return QDir::cleanPath(paths.appSupportDir() + QStringLiteral("/Zelvo"));
}

} // namespace

QString ConfigStore::filePath(const SystemPaths &paths)
{
    return folderPath(paths) + QStringLiteral("/config.json");
}

zelvo::Result<void, ConfigStore::SaveError> ConfigStore::save(const ConnectionConfig &config,
                                                              const SystemPaths &paths)
{
    const QString dir = folderPath(paths);
    const QString path = dir + QStringLiteral("/config.json");
    const QByteArray nativeDir = QFile::encodeName(dir);
    const QByteArray nativePath = QFile::encodeName(path);

    // The folder comes first because the temporary file is created inside it. The result is 0 or
    // an errno value, so anything but 0 is a failure.
    if (const int error = privateFile::makeFolder(nativeDir))
        return SaveError(tr("Could not create the folder %1: %2").arg(dir, systemMessage(error)));
    // Encoding is finished before the file is touched, so a text with a lone surrogate ends the
    // save with the old file still there.
    const std::optional<QByteArray> bytes = encode(config);
    if (!bytes)
        return SaveError(tr("The settings could not be encoded."));

    // Unlocked leftovers whose names begin with tempPrefix are deleted before the write, so
    // nothing worth keeping in this folder may have a name that starts with it.
    if (const auto failure = privateFile::replace(nativeDir, nativePath, tempPrefix, *bytes)) {
        // The failure carries the errno of the failed step, saved before the clean-up could change
        // it.
        const QString reason = systemMessage(failure->error);
        switch (failure->step) {
        case privateFile::Step::create:
        case privateFile::Step::write:
            return SaveError(tr("Could not write %1: %2").arg(path, reason));
        case privateFile::Step::replace:
            return SaveError(tr("Could not replace %1: %2").arg(path, reason));
        case privateFile::Step::permissions:
            return SaveError(tr("Could not set the permissions of %1: %2").arg(path, reason));
        }
    }
    return {};
}

zelvo::Result<std::optional<ConnectionConfig>, QString> ConfigStore::read(const SystemPaths &paths)
{
    // Four short texts never come near the limit; a larger file would only hold up the start.
    auto contents = boundedFile::read(filePath(paths), maxFileSize);
    if (!contents) {
        // This is a success with no record in it; returning the description instead would make a
        // first start look like a damaged file.
        if (contents.error().problem == boundedFile::Problem::missing)
            return std::optional<ConnectionConfig>();
        return contents.error().description();
    }
    auto decoded = decode(contents.value().bytes);
    if (!decoded)
        return decoded.error();
    return std::optional<ConnectionConfig>(std::move(decoded).value());
}

std::optional<ConnectionConfig> ConfigStore::load(const SystemPaths &paths)
{
    auto found = read(paths);
    // A missing file and a refused one both end as nothing here; a caller that must tell them
    // apart needs read.
    return found ? found.value() : std::nullopt;
}

std::optional<ConnectionConfig> ConfigStore::parse(const QByteArray &bytes)
{
    auto decoded = decode(bytes);
    return decoded ? std::optional<ConnectionConfig>(std::move(decoded).value()) : std::nullopt;
}

zelvo::Result<ConnectionConfig, QString> ConfigStore::decode(const QByteArray &bytes)
{
    // Checked before parsing, since the parser would report empty input as a syntax error.
    if (bytes.trimmed().isEmpty())
        return tr("it is empty");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return tr("it is not valid JSON (%1 at byte %2)")
            .arg(error.errorString(), QString::number(error.offset));
    if (!document.isObject())
        return tr("it is not a JSON object");
    const QJsonObject object = document.object();
    ConnectionConfig config;
    const std::pair<QLatin1StringView, QString *> fields[] = {
        {QLatin1StringView("server"), &config.server},
        {QLatin1StringView("username"), &config.username},
        {QLatin1StringView("passwordEncrypted"), &config.passwordEncrypted},
        {QLatin1StringView("sstpcPath"), &config.sstpcPath},
    };
    // The first field at fault in this order decides the message. The record is local until the
    // end, so a half-filled one never reaches the caller.
    for (const auto &[key, field] : fields) {
        // An absent key gives an undefined value, while a JSON null counts as present and is
        // refused by the type check instead.
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return tr("“%1” is missing").arg(QString(key));
        if (!value.isString())
            return tr("“%1” is not a text").arg(QString(key));
        *field = value.toString();
    }
    // What the editor would not take is not taken from the file either: a value that would not
    // show as it is (a line break in it), or that the tunnel client may not be given. The value
    // itself is never repeated, whatever it holds.
    const auto refused = [](const char *key, const QString &problem) {
        return tr("“%1” is refused: %2").arg(QString::fromUtf8(key), problem);
    };
    // An empty server is accepted without a check, as in the record emptyConfig makes; the user
    // name is checked even when empty.
    if (!config.server.isEmpty()) {
        if (const std::optional<QString> problem = ConnectionInput::serverProblem(config.server))
            return refused("server", *problem);
    }
    if (const std::optional<QString> problem = ConnectionInput::usernameProblem(config.username))
        return refused("username", *problem);
    // Covers U+0000 to U+001F and U+007F to U+009F, so a line break or a tab is refused; an empty
    // text passes.
    const auto hasControl = [](const QString &text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    if (hasControl(config.passwordEncrypted))
        return tr("“%1” holds control characters").arg(QStringLiteral("passwordEncrypted"));
    if (hasControl(config.sstpcPath))
        return tr("“%1” holds control characters").arg(QStringLiteral("sstpcPath"));
    // The size counts UTF-16 units, not bytes: 4095 pass and 4096 are refused.
    if (config.sstpcPath.size() > maxPathLength)
        return tr("“%1” is longer than %2 characters")
            .arg(QStringLiteral("sstpcPath"), QString::number(maxPathLength));
    return config;
}

zelvo::Result<QString, ConfigStore::SaveError> ConfigStore::keepUnreadable(const SystemPaths &paths,
                                                                           const QDateTime &now)
{
    const QString path = filePath(paths);
    // For 5 March 2024 at 14:07:09 this is ".unreadable-20240305-140709". A second file kept
    // within the same second gets "-2" after it, from keepAside.
    const QByteArray suffix = ".unreadable-" + now.toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    const privateFile::Kept kept = privateFile::keepAside(QFile::encodeName(path), suffix);
    if (kept.error)
        return SaveError(tr("Could not keep the settings file that cannot be read as %1: %2")
                             .arg(path + QString::fromLatin1(suffix), systemMessage(kept.error)));
    // kept.path is the name really used, with any counter. When there was no file, keepAside
    // reports error 0 and an empty path, which becomes the empty result.
    return QFile::decodeName(kept.path);
}

QString ConfigStore::defaultSstpcPath(const SystemPaths &paths)
{
    // Homebrew's locations first, so that a Homebrew install still wins; then where Debian puts it.
    static const char *const candidates[] = {
        "/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc", "/usr/local/sbin/sstpc",
        "/usr/local/bin/sstpc",     "/usr/sbin/sstpc",         "/usr/bin/sstpc",
    };
    // The order of the list decides when several are installed: the first match ends the search.
    for (const char *candidate : candidates) {
        QString path = QString::fromLatin1(candidate);
        if (paths.isExecutableFile(path))
            return path;
    }
    // Nothing was found, so this path may not exist; the caller still gets a path to show or edit,
    // never an empty one.
    return QString::fromLatin1(candidates[0]);
}

ConnectionConfig ConfigStore::emptyConfig(const SystemPaths &paths)
{
    ConnectionConfig config;
    config.sstpcPath = defaultSstpcPath(paths);
    return config;
}
