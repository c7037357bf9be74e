#include "settings/ConfigStore.h"

#include "common/Localized.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save writes ".config.json.XXXXXX" beside the file and renames it over the file.
constexpr char tempPrefix[] = ".config.json.";

QString systemMessage(int error)
{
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
        switch (c) {
        case u'"':
            out += "\\\"";
            continue;
        case u'\\':
            out += "\\\\";
            continue;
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
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            units = 2;
        }
        out += QStringView(text).sliced(i, units).toUtf8();
        i += units - 1;
    }
    out += '"';
    return true;
}

// Pretty printed with the keys sorted, exactly as the file has always been written.
std::optional<QByteArray> encode(const ConnectionConfig &config)
{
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
        out += i + 1 < std::size(fields) ? ",\n" : "\n";
    }
    out += '}';
    return out;
}

// Creates the folder and any missing parents, each with mode 0700 whatever the umask; folders that
// exist keep their mode. On failure returns errno.
int makeFolder(const QByteArray &dir)
{
    for (qsizetype i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        const QByteArray part = dir.left(i);
        if (::mkdir(part.constData(), 0700) == 0) {
            if (::chmod(part.constData(), 0700) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    struct stat info
    {
    };
    if (::stat(dir.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// A save killed between making its temporary file and renaming it leaves the file behind; the next
// save removes it. A temporary file that is still locked belongs to a save in progress.
void removeStaleTemporaries(const QByteArray &dir)
{
    DIR *folder = ::opendir(dir.constData());
    if (!folder)
        return;
    const int dirFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, tempPrefix, sizeof tempPrefix - 1) != 0)
            continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

QString folderPath(const SystemPaths &paths)
{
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

    if (const int error = makeFolder(nativeDir))
        return SaveError(zelvo::fill(tr("Could not create the folder %@: %@"), dir, systemMessage(error)));
    const std::optional<QByteArray> bytes = encode(config);
    if (!bytes)
        return SaveError(tr("The settings could not be encoded."));

    removeStaleTemporaries(nativeDir);
    // mkostemp creates the file with mode 0600: the settings are never readable by others, not even
    // while they are being written.
    QByteArray temp = nativeDir + '/' + tempPrefix + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return SaveError(zelvo::fill(tr("Could not write %@: %@"), path, systemMessage(errno)));
    // Held until the file has its final name, so no other save takes it for a leftover.
    ::flock(fd, LOCK_EX);

    if (!writeAll(fd, *bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        ::close(fd);
        return SaveError(zelvo::fill(tr("Could not write %@: %@"), path, systemMessage(error)));
    }
    if (::rename(temp.constData(), nativePath.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        ::close(fd);
        return SaveError(zelvo::fill(tr("Could not replace %@: %@"), path, systemMessage(error)));
    }
    // Already 0600 unless the umask took bits away; set on the file now in place, as after every save.
    const int modeError = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    if (const int dirFd = ::open(nativeDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd); // the rename survives a power loss
        ::close(dirFd);
    }
    if (modeError)
        return SaveError(
            zelvo::fill(tr("Could not set the permissions of %@: %@"), path, systemMessage(modeError)));
    return {};
}

std::optional<ConnectionConfig> ConfigStore::load(const SystemPaths &paths)
{
    const QByteArray native = QFile::encodeName(filePath(paths));
    // Non-blocking, so a FIFO in the file's place cannot hang the start.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (ok) {
        char chunk[16384];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ConnectionConfig config;
    const std::pair<QLatin1StringView, QString *> fields[] = {
        {QLatin1StringView("server"), &config.server},
        {QLatin1StringView("username"), &config.username},
        {QLatin1StringView("passwordEncrypted"), &config.passwordEncrypted},
        {QLatin1StringView("sstpcPath"), &config.sstpcPath},
    };
    for (const auto &[key, field] : fields) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    return config;
}

QString ConfigStore::defaultSstpcPath(const SystemPaths &paths)
{
    // Homebrew's locations first, so that a Homebrew install still wins; then where Debian puts it.
    static const char *const candidates[] = {
        "/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc", "/usr/local/sbin/sstpc",
        "/usr/local/bin/sstpc",     "/usr/sbin/sstpc",         "/usr/bin/sstpc",
    };
    for (const char *candidate : candidates) {
        QString path = QString::fromLatin1(candidate);
        if (paths.isExecutableFile(path))
            return path;
    }
    return QString::fromLatin1(candidates[0]);
}

ConnectionConfig ConfigStore::emptyConfig(const SystemPaths &paths)
{
    ConnectionConfig config;
    config.sstpcPath = defaultSstpcPath(paths);
    return config;
}
