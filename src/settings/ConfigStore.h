#pragma once

#include "common/Result.h"

#include <QCoreApplication>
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

    // The record in the file, or nothing when the file is missing, unreadable, larger than 1 MiB or
    // not exactly a JSON object with the four string values. Never writes, repairs or removes anything.
    static std::optional<ConnectionConfig> load(const SystemPaths &paths);
    // The record in the file's bytes, by the same rules as load.
    static std::optional<ConnectionConfig> parse(const QByteArray &bytes);

    // The first executable of the known sstpc locations (taken under the paths' root), else
    // "/opt/homebrew/sbin/sstpc". The result is the location itself, without the root.
    static QString defaultSstpcPath(const SystemPaths &paths);

    // The record used when no usable file exists: all empty but sstpcPath, the default path now.
    static ConnectionConfig emptyConfig(const SystemPaths &paths);
};
