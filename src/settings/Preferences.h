#pragma once

#include "common/Result.h"
#include "common/TunnelRouting.h"

#include <QDateTime>
#include <QString>

#include <optional>

class SystemPaths;

// The application's own choices, beside the saved connection: "Zelvo/preferences.json" in the
// user's config folder, so config.json keeps exactly its four keys.
struct Preferences
{
    // After an end the user did not ask for, try again on a schedule.
    bool reconnectAutomatically = false;
    // What goes through the tunnel; a list that does not read back whole (edited by hand) is all
    // traffic again, never fewer networks than were chosen.
    TunnelRouting routing;

    bool operator==(const Preferences &) const = default;

    static QString filePath(const SystemPaths &paths);
    // What read found: the choices, the defaults for every key the file lacks or gets wrong (all
    // of them when there is no file or it cannot be read), and why it was not taken whole, in a
    // short phrase for "cannot be read: ".
    struct Loaded;
    // Never blocks, whatever is in the file's place.
    static Loaded read(const SystemPaths &paths);
    static Loaded parse(const QByteArray &bytes);
    static Preferences load(const SystemPaths &paths);
    // Before a save replaces a file that could not be read: keeps it beside it, as ConfigStore
    // does ("preferences.json.unreadable-YYYYMMDD-HHMMSS"). The error is for the settings editor.
    static zelvo::Result<void, QString> keepUnreadable(const SystemPaths &paths, const QDateTime &now);
    // The file's bytes for them.
    static QByteArray encode(const Preferences &preferences);
    // Replaces the file whole (mode 0600, its folder 0700); the error is for the settings editor.
    static zelvo::Result<void, QString> save(const Preferences &preferences, const SystemPaths &paths);
};

struct Preferences::Loaded
{
    Preferences preferences;
    std::optional<QString> problem;
};
