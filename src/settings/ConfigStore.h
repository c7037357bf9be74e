#pragma once

#include "common/Result.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <optional>

class SystemPaths;

// The one saved connection, a plain value. The password is in it only in sealed form (SecretBox).
struct ConnectionConfig
{
    QString server;
    QString username;
    QString passwordEncrypted; // empty when no password is stored
    QString sstpcPath;

    bool operator==(const ConnectionConfig &) const = default;
};

// The settings file: "Zelvo/config.json" in the user's config folder ($XDG_CONFIG_HOME, else
// ~/.config). Keeps nothing in memory; the live settings are the application model's.
class ConfigStore
{
    Q_DECLARE_TR_FUNCTIONS(ConfigStore)

public:
    ConfigStore() = delete;

    // Why a save failed, in words the settings editor shows after "Save failed: ".
    class SaveError
    {
    public:
        explicit SaveError(QString description) : m_description(std::move(description)) {}
        const QString &errorDescription() const { return m_description; }

    private:
        QString m_description;
    };

    // Computed anew from the environment at every call; creates nothing.
    static QString filePath(const SystemPaths &paths);

    // Replaces the file as a whole, atomically: a failed save leaves the old file as it was. Creates
    // the folder with mode 0700 when it is missing; the file is 0600, also while it is being written.
    static zelvo::Result<void, SaveError> save(const ConnectionConfig &config, const SystemPaths &paths);

    // The record in the file; nothing when there is no file. The error says, in a short phrase for
    // "cannot be read: ", why the file that is there holds no usable record: it is not a regular
    // file, is larger than 1 MiB or cannot be opened, or is not exactly a JSON object with the four
    // string values, each as the settings editor would take it. Never writes, repairs or removes
    // anything, and never blocks, whatever is in the file's place.
    static zelvo::Result<std::optional<ConnectionConfig>, QString> read(const SystemPaths &paths);
    // The record in the file's bytes, by the same rules as read.
    static zelvo::Result<ConnectionConfig, QString> decode(const QByteArray &bytes);
    // read's record, nothing when there is none or the file cannot be read.
    static std::optional<ConnectionConfig> load(const SystemPaths &paths);
    static std::optional<ConnectionConfig> parse(const QByteArray &bytes);

    // Before the first save replaces a file that cannot be read: keeps whatever is in the file's
    // place as "config.json.unreadable-YYYYMMDD-HHMMSS" (the time given, a "-2" and on after it when
    // the name is taken) beside it. The name it was kept as; empty when nothing was there.
    static zelvo::Result<QString, SaveError> keepUnreadable(const SystemPaths &paths, const QDateTime &now);
    // The longest client path a file may hold.
    static constexpr qsizetype maxPathLength = 4095;

    // The first executable of the known sstpc locations (taken under the paths' root), else
    // "/opt/homebrew/sbin/sstpc". The result is the location itself, without the root.
    static QString defaultSstpcPath(const SystemPaths &paths);

    // The record used when no usable file exists: all empty but sstpcPath, the default path now.
    static ConnectionConfig emptyConfig(const SystemPaths &paths);
};
