#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AutostartService;
class ProcessTable;

// Whether this process was started as part of the user's login, and the two values the delegate,
// the tray label and the status window share about it.
class LaunchContext
{
public:
    // What the launch-reason tests read. The defaults are this process's own: its environment,
    // its cgroup, the autostart entry, /proc and the wall clock.
    struct Sources
    {
        Sources();
        QProcessEnvironment environment;
        QString cgroupFile;
        std::shared_ptr<const AutostartService> autostart;
        std::shared_ptr<const ProcessTable> processes;
        std::function<QDateTime()> now;
    };

    static inline bool startHidden = false;
    // Opens the status window and brings the application to the front; absent until the tray
    // label installs it.
    static inline std::function<void()> showStatusWindow;

    static constexpr int loginWindowSeconds = 120;

    static bool launchedAtLogin();
    static bool launchedAtLogin(const Sources &sources);

private:
    static bool startedByAutostart(const Sources &sources);
    static std::optional<QDateTime> loginTime(const ProcessTable &processes);
};
