#include "app/RemoteCommand.h"

#include "common/EnumWords.h"

#include <QCoreApplication>
#include <QString>

namespace {

using enum RemoteCommand;
using enum RemoteReply;
using enum WithNoneRunning;

// The lines of --help, looked up when it is shown.
constexpr const char *connectHelp =
    QT_TRANSLATE_NOOP("CommandLine", "Connect; with Zelvo not running, starts it (in the tray) apart from "
                                     "this command, which ends once it has taken the connect.");
constexpr const char *disconnectHelp = QT_TRANSLATE_NOOP("CommandLine", "Disconnect.");
constexpr const char *toggleHelp =
    QT_TRANSLATE_NOOP("CommandLine", "Disconnect when a connection is up or under way, else connect.");
constexpr const char *showHelp = QT_TRANSLATE_NOOP("CommandLine", "Show the status window.");
constexpr const char *quitHelp = QT_TRANSLATE_NOOP("CommandLine", "Disconnect and quit Zelvo.");
constexpr const char *statusHelp =
    QT_TRANSLATE_NOOP("CommandLine", "Print the state, the server, the time connected, the addresses, the "
                                     "interface, the bytes received and sent, and the last result, one a "
                                     "line.");
constexpr const char *reportHelp =
    QT_TRANSLATE_NOOP("CommandLine", "Print a diagnostic report to hand to whoever helps you: versions, "
                                     "components, the last outcomes and the log, with the server, the user "
                                     "name and addresses replaced by placeholders and without the password. "
                                     "From the running Zelvo; with none running, what a fresh start finds, "
                                     "without a log.");

// A start's request is "activate TOKEN" too, with its activation token; a show is taken as a start.
// Over the bus, a toggle is Connect or Disconnect by the state, and a status reads the properties.
// Help and version are Qt's own options, answered by this process alone.
// clang-format off
constexpr RemoteCommandRow rows[] = {
    // value         socket word     option        --help line     bus method    reply       with none running
    {start,          "reopen",       nullptr,      nullptr,        "Show",       ok,         startHere},
    {connect,        "connect",      "connect",    connectHelp,    "Connect",    ok,         startApart},
    {connectAndWait, "connect-wait", nullptr,      nullptr,        nullptr,      okThenLine, startApart},
    {disconnect,     "disconnect",   "disconnect", disconnectHelp, "Disconnect", ok,         says},
    {toggle,         "toggle",       "toggle",     toggleHelp,     nullptr,      ok,         says},
    {show,           "reopen",       "show",       showHelp,       "Show",       ok,         startHere},
    {quit,           "quit",         "quit",       quitHelp,       "Quit",       ok,         says},
    {status,         "status",       "status",     statusHelp,     nullptr,      line,       says},
    {report,         "report",       "report",     reportHelp,     nullptr,      sizedText,  says},
    {help,           nullptr,        nullptr,      nullptr,        nullptr,      none,       says},
    {version,        nullptr,        nullptr,      nullptr,        nullptr,      none,       says},
};
// clang-format on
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
