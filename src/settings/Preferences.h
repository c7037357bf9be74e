#pragma once

#include "common/Result.h"
#include "common/TunnelRouting.h"

#include <QString>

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
    // The defaults when the file is missing or unreadable, and for every key it lacks or gets wrong.
    static Preferences load(const SystemPaths &paths);
    // Replaces the file whole (mode 0600, its folder 0700); the error is for the settings editor.
    static zelvo::Result<void, QString> save(const Preferences &preferences, const SystemPaths &paths);
};
