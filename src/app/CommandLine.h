#pragma once

#include "app/RemoteCommand.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QProcessEnvironment;
struct RemoteStatus;

// Zelvo's command line: the options, what each means, and the exit codes. Everything here works
// without a display, so that a command to the running instance needs none.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // Also in --help and the manual page.
    enum Exit : int
    {
        success = 0,      // done; for --status: connected
        notConnected = 1, // --status: not connected; --connect --wait: it did not come up; no Zelvo
                          // could start (no desktop session)
        notRunning = 2,   // no Zelvo runs (--status, --disconnect, --toggle, --quit)
        failed = 3,       // the running instance could not be reached or did not take the command
        usage = 4         // the command line is wrong
    };

    struct Parsed
    {
        // --connect --wait is connectAndWait: until the tunnel is up or the attempt has ended.
        RemoteCommand command = RemoteCommand::start;
        bool json = false;
        // A start made by a --connect with none running: where it answers that command's process.
        int answerFd = -1;
        QString error; // not empty: the command line is wrong
    };
    // The arguments with the program's name first, as QCoreApplication::arguments() has them.
    // Qt's own options (-platform, -session, …) are left to the application.
    static Parsed parse(const QStringList &arguments);

    // What this process prints and ends with.
    struct Finished
    {
        int exitCode = success;
        QString out;
        QString err;
    };
    // Carries out everything that does not need this process to become the running instance:
    // help, version, a wrong command line, a command that a running instance takes or that needs
    // one, and a --connect with none running, which starts one apart from this process and ends
    // once that one has taken it. Absent: go on and start (no option or --show with none running,
    // a socket that cannot be used, which the start then reports, or the start a --connect made).
    // `freshReport` makes --report's text when no Zelvo runs.
    static std::optional<Finished> run(const Parsed &parsed, SingleInstance &instance,
                                       const std::function<QString()> &freshReport = {});

    // What run() does when the socket `socketPath` does not lead to the running instance, but its
    // name on the session bus is taken: the command goes over the bus, as far as it can.
    static Finished overBus(const Parsed &parsed, const QString &socketPath);

    // One field a line, in the user's language; `now` gives the time connected.
    static QString statusText(const RemoteStatus &status, const QDateTime &now);
    static QString helpText();

    // How long --wait waits at most: every attempt ends well before, unless something hangs that
    // nothing else ends.
    static constexpr std::chrono::minutes waitLimit{3};
    // What --wait ends with: after a connectAndWait the running instance took, and from its answer.
    static Finished awaitConnect(SingleInstance &instance);
    static Finished connectResult(const QByteArray &answer);
    static Finished waitTimedOut();

    // Whether a window can open: a display to reach (DISPLAY, WAYLAND_DISPLAY), or a platform that
    // needs none (QT_QPA_PLATFORM or -platform, such as offscreen).
    static bool hasDisplay(const QStringList &arguments, const QProcessEnvironment &environment);
    // What a start with no display ends with; `unreachable`: one was set, but did not answer.
    static QString noDisplayText(bool unreachable = false);

    // What a start made by --connect hands back to that command's process: one line.
    static QByteArray toLine(const Finished &finished);
    static std::optional<Finished> fromLine(const QByteArray &line);

private:
    static Finished startDetached(const Parsed &parsed);
    static Finished statusFinished(const RemoteStatus &status, bool json);
};
