#pragma once

#include <QByteArrayView>

#include <optional>
#include <span>

// The commands of a start of Zelvo, each written once: what its command line asks, what goes to
// the running instance over the control socket or the session bus, and what that one carries out.
enum class RemoteCommand
{
    start, // no option: start, or reopen the running instance
    connect,
    connectAndWait, // --connect --wait
    disconnect,
    toggle,
    show,
    quit,
    status,
    report,
    help, // this process answers it alone, as version
    version
};

// How the running instance answers a command on the control socket.
enum class RemoteReply
{
    none,      // never sent
    ok,        // "ok" once taken
    line,      // one line of JSON: the status
    sizedText, // its length on a line of its own, then the text: the report
    okThenLine // "ok" at once, then one line of JSON once the attempt is decided
};

// What a start does with none running.
enum class WithNoneRunning
{
    says,      // that none runs, or what it can tell without one
    startHere, // becomes the running instance
    startApart // starts it apart from this process, which ends once that one has taken it
};

// Every name of one command.
struct RemoteCommandRow
{
    RemoteCommand value = RemoteCommand::start;
    // Its request on the control socket, without the line end; null: never sent. Kept as they are:
    // a newer start asks an older running Zelvo with them too, and one older than a command closes
    // the connection without an answer.
    const char *word = nullptr;
    // Its option, without the dashes, and the option's line in --help; null: none of its own.
    const char *option = nullptr;
    const char *description = nullptr;
    // The method of the bus interface (app.zelvo.Zelvo1) that does the same; null: none does.
    const char *busMethod = nullptr;
    RemoteReply reply = RemoteReply::none;
    WithNoneRunning withNoneRunning = WithNoneRunning::says;
};

namespace RemoteCommands {

const RemoteCommandRow &of(RemoteCommand command);
// Every row, in the enum's order; the options in the order --help lists them.
std::span<const RemoteCommandRow> all();
// The command whose request word on the control socket this is.
std::optional<RemoteCommand> ofWord(QByteArrayView word);

} // namespace RemoteCommands
