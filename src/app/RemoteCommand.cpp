#include "app/RemoteCommand.h"

#include "common/EnumWords.h"

#include <QCoreApplication>
#include <QString>

namespace {

using enum RemoteCommand;
using enum RemoteReply;
using enum WithNoneRunning;

// The descriptions are looked up when the help is shown. What a row leaves out it has not.
constexpr RemoteCommandRow rows[] = {
    // A plain second start; "activate TOKEN" too, with its activation token.
    {.value = start, .word = "reopen", .busMethod = "Show", .reply = ok, .withNoneRunning = startHere},
    {.value = connect,
     .word = "connect",
     .option = "connect",
     .description =
         QT_TRANSLATE_NOOP("CommandLine", "Connect; with Zelvo not running, starts it (in the tray) "
                                          "apart from this command, which ends once it has taken "
                                          "the connect."),
     .busMethod = "Connect",
     .reply = ok,
     .withNoneRunning = startApart},
    // --connect --wait.
    {.value = connectAndWait, .word = "connect-wait", .reply = okThenLine, .withNoneRunning = startApart},
    {.value = disconnect,
     .word = "disconnect",
     .option = "disconnect",
     .description = QT_TRANSLATE_NOOP("CommandLine", "Disconnect."),
     .busMethod = "Disconnect",
     .reply = ok},
    // Over the bus: Connect or Disconnect, by the state.
    {.value = toggle,
     .word = "toggle",
     .option = "toggle",
     .description =
         QT_TRANSLATE_NOOP("CommandLine", "Disconnect when a connection is up or under way, else connect."),
     .reply = ok},
    // The running instance takes it as a plain second start.
    {.value = show,
     .word = "reopen",
     .option = "show",
     .description = QT_TRANSLATE_NOOP("CommandLine", "Show the status window."),
     .busMethod = "Show",
     .reply = ok,
     .withNoneRunning = startHere},
    {.value = quit,
     .word = "quit",
     .option = "quit",
     .description = QT_TRANSLATE_NOOP("CommandLine", "Disconnect and quit Zelvo."),
     .busMethod = "Quit",
     .reply = ok},
    // Over the bus: the properties.
    {.value = status,
     .word = "status",
     .option = "status",
     .description = QT_TRANSLATE_NOOP("CommandLine",
                                      "Print the state, the server, the time connected, the addresses, the "
                                      "interface, the bytes received and sent, and the last result, one a "
                                      "line."),
     .reply = line},
    {.value = report,
     .word = "report",
     .option = "report",
     .description = QT_TRANSLATE_NOOP(
         "CommandLine",
         "Print a diagnostic report to hand to whoever helps you: versions, components, the last "
         "outcomes and the log, with the server, the user name and addresses replaced by "
         "placeholders and without the password. From the running Zelvo; with none running, "
         "what a fresh start finds, without a log."),
     .reply = sizedText},
    // Qt's own options, answered by this process alone.
    {.value = help},
    {.value = version},
};
static_assert(zelvo::rowsInEnumOrder(rows, version));

} // namespace

const RemoteCommandRow &RemoteCommands::of(RemoteCommand command)
{
    return rows[int(command)];
}

std::span<const RemoteCommandRow> RemoteCommands::all()
{
    return rows;
}

std::optional<RemoteCommand> RemoteCommands::ofWord(QByteArrayView word)
{
    return zelvo::valueOf(rows, QString::fromLatin1(word));
}
