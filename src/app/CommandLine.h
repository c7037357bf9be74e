#pragma once

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct RemoteStatus;

// Zelvo's command line: the options, what each means, and the exit codes. Everything here works
// without a display, so that a command to the running instance needs none.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Action
    {
        start, // no option: start, or reopen the running instance
        show,
        connect,
        disconnect,
        toggle,
        quit,
        status,
        report,
        help,
        version
    };

    // Also in --help and the README.
    enum Exit : int
    {
        success = 0,      // done; for --status: connected
        notConnected = 1, // --status: not connected
        notRunning = 2,   // no Zelvo runs (--status, --disconnect, --toggle, --quit)
        failed = 3,       // the running instance could not be reached or did not take the command
        usage = 4         // the command line is wrong
    };

    struct Parsed
    {
        Action action = Action::start;
        bool json = false;
        QString error; // not empty: the command line is wrong
    };
    // The arguments with the program's name first, as QCoreApplication::arguments() has them.
    // Qt's own options (-platform, -session, …) are left to the application.
    static Parsed parse(const QStringList &arguments);

    // What a command asks of the running instance, and what a process that becomes the running
    // instance still has to do.
    static SingleInstance::Command command(Action action);

    // What this process prints and ends with.
    struct Finished
    {
        int exitCode = success;
        QString out;
        QString err;
    };
    // Carries out everything that does not need this process to become the running instance:
    // help, version, a wrong command line, and a command that a running instance takes or that
    // needs one. Absent: go on and start (no option, --show or --connect with none running, or a
    // socket that cannot be used, which the start then reports). `freshReport` makes --report's text
    // when no Zelvo runs.
    static std::optional<Finished> run(const Parsed &parsed, SingleInstance &instance,
                                       const std::function<QString()> &freshReport = {});

    // One field a line, in the user's language; `now` gives the time connected.
    static QString statusText(const RemoteStatus &status, const QDateTime &now);
    static QString helpText();
};
