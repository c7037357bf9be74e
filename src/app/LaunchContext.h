#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AutostartService;
class ProcessTable;

// Whether this process was started as part of the user's login. The application asks once, at
// its start, and then either shows its window or stays in the tray.
class LaunchContext
{
public:
    // What the launch-reason tests read: this process's environment and cgroup file, the
    // autostart entry, the user's processes and the wall clock.
    struct Sources
    {
        QProcessEnvironment environment;
        QString cgroupFile;
        std::shared_ptr<const AutostartService> autostart;
        std::shared_ptr<const ProcessTable> processes;
        std::function<QDateTime()> now;
        // The desktop entry's name without ".desktop"; systemd names the autostart unit after it.
        QString desktopId = QStringLiteral("zelvo");
    };

    static constexpr int loginWindowSeconds = 120;

    explicit LaunchContext(Sources sources);

    bool launchedAtLogin() const;

    // This process's environment as it was started, taking DESKTOP_AUTOSTART_ID out of it: the
    // session gives it to us alone, and a program we start must not count itself autostarted.
    static QProcessEnvironment takeSystemEnvironment();
    // The unit systemd runs the autostart entry `desktopId` as: app-ID@autostart.service, ID
    // escaped as unit names are.
    static QByteArray autostartUnit(const QString &desktopId);

private:
    bool startedByAutostart() const;
    std::optional<QDateTime> loginTime() const;

    Sources m_sources;
};
