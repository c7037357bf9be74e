/*
 * Reads the program's arguments into a request, carries it out as far as possible without becoming
 * the running instance, and hands back an exit code with text for standard output and standard
 * error. parse() does not exit on bad input but puts the error into its result, which run() turns
 * into the usage exit. run() asks the running instance over its socket, falls back to D-Bus when
 * the socket leads nowhere, and may start a separate process that reports back as one JSON line.
 * An absent result from run() tells the caller to start up itself. No state is kept between calls,
 * apart from what the SingleInstance passed in holds.
 */
#include "app/CommandLine.h"

#include "app/DetachedStart.h"
#include "app/RemoteControl.h"
#include "common/Printable.h"
#include "tunnel/TrafficCounter.h"
#include "tunnel/VPNController.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <array>
#include <vector>

namespace {

// Options of Qt's own, which the application handles (a session manager restarts a program with
// -session, for one); they never decide what the command line asks.
constexpr std::array qtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme",   "plugin",   "display",      "name",  "session",
    "style",    "stylesheet",         "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon",
    "icon"};
// These take no value, so withoutQtOptions() drops the option alone. A name moved here from the
// list above would leave its value behind as a positional argument, which parse() refuses.
constexpr std::array qtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Compares the bare option name: leading dashes go first, then everything from the first equals
// sign. Both "-platform" and "--platform=xcb" come down to "platform". The comparison is exact and
// minds case.
template <size_t N> bool isOneOf(QStringView argument, const std::array<const char *, N> &names)
{
    while (argument.startsWith(u'-'))
        argument = argument.sliced(1);
    const qsizetype equals = argument.indexOf(u'=');
    const QStringView name = equals < 0 ? argument : argument.first(equals);
    for (const char *known : names) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

// Drops Qt's options before our own parser sees them, since it would reject them as unknown. For
// example, "zelvo -platform offscreen --status" becomes "zelvo --status". The order of what is
// kept does not change.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The program name stays because QCommandLineParser expects it first and skips it. Words
        // without a dash stay too, so that parse() can complain about them.
        if (i == 0 || !argument.startsWith(u'-') || argument == u"--") {
            kept.append(argument);
            continue;
        }
        if (isOneOf(argument, qtFlags))
            continue;
        if (isOneOf(argument, qtOptionsWithValue)) {
            // With "-platform=xcb" the value is part of the same argument, and skipping one more
            // would swallow the next real option. If the option comes last with no value, the
            // extra step merely ends the loop.
            if (!argument.contains(u'='))
                ++i; // its value
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

// Shared by parse() and helpText(), so the help lists the options the parser accepts, except for
// the hidden one.
void addOptions(QCommandLineParser &parser)
{
    // Makes "-status" mean the same as "--status". Qt's default would read it as a row of
    // one-letter options: s, t, a and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        CommandLine::tr("Connects this machine to an SSTP VPN server. A command given while Zelvo "
                        "runs goes to the running Zelvo."));
    // The commands come from the shared table; a row without an option has no form on the command
    // line. The descriptions are stored untranslated there, so they are looked up here under this
    // class's context.
    for (const RemoteCommandRow &row : RemoteCommands::all()) {
        if (row.option)
            parser.addOption(QCommandLineOption(QString::fromLatin1(row.option),
                                                QCoreApplication::translate("CommandLine", row.description)));
    }
    parser.addOption(QCommandLineOption(QStringLiteral("json"),
                                        CommandLine::tr("With --status: print one JSON object instead.")));
    parser.addOption(
        QCommandLineOption(QStringLiteral("wait"),
                           CommandLine::tr("With --connect: end when the connection is up (0) or the attempt "
                                           "has ended (1, with its result on standard error).")));
    // The start a --connect makes answers that command's process here; not for people.
    QCommandLineOption answer(QStringLiteral("answer-fd"), QString(), QStringLiteral("fd"));
    answer.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(answer);
    parser.addHelpOption();
    parser.addVersionOption();
}

// Formats seconds as hours, minutes and seconds, with the hours neither padded nor wrapped at a
// day: 3665 gives "1:01:05" and 360000 gives "100:00:00". The argument must not be negative,
// because the remainders would carry the minus sign into the text; statusText() clamps it to 0.
QString duration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Checks run from the most basic to the most specific: syntax, stray words, help and version, then
// how the options combine. Help and version return before the combinations are checked, so "--help
// --json" still shows the help. With no command option at all the command stays at start.
CommandLine::Parsed CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    Parsed parsed;
    // parse() is used rather than process(), which would print the error and end the program by
    // itself. Here the error travels in the result and run() decides on the text and exit code.
    if (!parser.parse(withoutQtOptions(arguments))) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.error = tr("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return parsed;
    }
    // addHelpOption() registers "help-all" beside "help"; both lead to the same text here.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        parsed.command = RemoteCommand::help;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.command = RemoteCommand::version;
        return parsed;
    }
    QStringList given;
    // Goes through the whole table instead of stopping at the first hit, so that the error below
    // can name every command given. If several match, the last one stays in parsed.command, which
    // does no harm because the result is then replaced by an error.
    for (const RemoteCommandRow &row : RemoteCommands::all()) {
        if (row.option && parser.isSet(QString::fromLatin1(row.option))) {
            parsed.command = row.value;
            given.append(QStringLiteral("--") + QLatin1String(row.option));
        }
    }
    // Table rows that share an option would list it twice, and one option would then count as two
    // commands.
    given.removeDuplicates();
    parsed.json = parser.isSet(QStringLiteral("json"));
    const bool wait = parser.isSet(QStringLiteral("wait"));
    if (parser.isSet(QStringLiteral("answer-fd"))) {
        bool ok = false;
        parsed.answerFd = parser.value(QStringLiteral("answer-fd")).toInt(&ok);
        // toInt() returns 0 when it fails, which is a valid descriptor, so the flag has to be
        // checked as well as the sign. Negative numbers are refused because -1 means that no
        // descriptor was given.
        if (!ok || parsed.answerFd < 0)
            parsed.error = tr("--answer-fd needs a descriptor.");
    }
    // A conflict between commands is reported ahead of a misplaced --json or --wait, since with
    // two commands given it is unclear which one those belong to. A lone --json fails too, because
    // the command is then start and not status.
    if (given.size() > 1)
        parsed.error = tr("Give one command at a time, not %1.").arg(given.join(u", "));
    else if (parsed.json && parsed.command != RemoteCommand::status)
        parsed.error = tr("--json goes with --status.");
    else if (wait && parsed.command != RemoteCommand::connect)
        parsed.error = tr("--wait goes with --connect.");
    // Builds a fresh result, so that a wrong command line carries no half-read command, flag or
    // descriptor along with its error.
    if (!parsed.error.isEmpty())
        return Parsed{RemoteCommand::start, false, -1, parsed.error};
    // Done last because the check above compares with the plain connect command; switching earlier
    // would make a valid "--connect --wait" fail it.
    if (wait)
        parsed.command = RemoteCommand::connectAndWait;
    return parsed;
}

QString CommandLine::helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    return parser.helpText() + u'\n' +
           tr("Exit codes:\n"
              "  0  done; with --status: connected, or a tunnel an earlier run left runs; with\n"
              "     --connect --wait: the connection is up\n"
              "  1  with --status: not connected; with --connect --wait: the attempt ended without\n"
              "     a connection; Zelvo could not start (no desktop session)\n"
              "  2  Zelvo is not running (--status, --disconnect, --toggle, --quit)\n"
              "  3  the running Zelvo could not be reached or did not take the command\n"
              "  4  the command line is wrong\n");
}

// Handles what needs no other process first, then asks the running instance and acts on how that
// went. Each command's table row tells what to do when none runs and what kind of reply to expect.
std::optional<CommandLine::Finished> CommandLine::run(const Parsed &parsed, SingleInstance &instance,
                                                      const std::function<QString()> &freshReport)
{
    // The error can quote what the user typed, so it goes through printable() before it reaches
    // the terminal.
    if (!parsed.error.isEmpty())
        return Finished{
            usage, {}, tr("zelvo: %1\nTry 'zelvo --help'.").arg(zelvo::printable(parsed.error)) + u'\n'};
    switch (parsed.command) {
    case RemoteCommand::help:
        return Finished{success, helpText(), {}};
    case RemoteCommand::version:
        return Finished{success,
                        QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() +
                            u'\n',
                        {}};
    default:
        break;
    }
    const RemoteCommandRow &row = RemoteCommands::of(parsed.command);
    const bool starts = row.withNoneRunning != WithNoneRunning::says;
    // A --connect with none running starts one elsewhere, unless this is that start.
    const bool detaches = row.withNoneRunning == WithNoneRunning::startApart && parsed.answerFd < 0;
    // ask() takes no command of its own, so it has to be set on the instance beforehand.
    instance.setCommand(parsed.command);
    QString error;
    switch (instance.ask(&error)) {
    case SingleInstance::Ask::nobody:
        // Tested before the plain start, because a command that starts one apart also counts as
        // one that starts. In the process made by startDetached() the descriptor is 0 or more, so
        // this is false and that process starts up itself; otherwise each would launch another
        // without end.
        if (detaches)
            return startDetached(parsed);
        if (starts)
            return std::nullopt;
        // The callback is optional, and calling an empty std::function throws. Without one, a
        // report ends like the other commands that need a running instance, with exit code 2.
        if (parsed.command == RemoteCommand::report && freshReport)
            return Finished{success, freshReport(), {}};
        // A script that asked for JSON gets an object on standard output even when nothing runs;
        // the exit code is the same as for the plain text.
        if (parsed.command == RemoteCommand::status && parsed.json) {
            RemoteStatus none;
            none.state = QStringLiteral("not-running");
            return Finished{notRunning, QString::fromUtf8(none.toJson()) + u'\n', {}};
        }
        return Finished{notRunning, {}, tr("Zelvo is not running.") + u'\n'};
    case SingleInstance::Ask::unusable:
        // An unusable socket does not stop a command that may start an instance. The others have
        // nobody to talk to and end with the reason.
        if (detaches)
            return startDetached(parsed);
        if (starts)
            return std::nullopt;
        return Finished{
            failed, {}, tr("Zelvo: cannot reach the running Zelvo: %1").arg(zelvo::printable(error)) + u'\n'};
    case SingleInstance::Ask::elsewhere:
        return overBus(parsed, instance.serverName());
    case SingleInstance::Ask::answered:
        break;
    }
    // An instance answered, yet with an error text. This is checked before any reply is read, so
    // the code below can take it that the command was accepted.
    if (!error.isEmpty()) {
        const QString text = QCoreApplication::translate("ZelvoApp", "Zelvo: already running, but %1")
                                 .arg(zelvo::printable(error)) +
                             u'\n';
        // A plain second start ends quietly, as it always has.
        return Finished{parsed.command == RemoteCommand::start ? success : failed, {}, text};
    }
    // Picks the reader for the reply the table promises for this command. Only the one-line kind
    // leaves the switch, to be read as a status below.
    switch (row.reply) {
    case RemoteReply::sizedText:
        return Finished{success, zelvo::printableLines(QString::fromUtf8(instance.reportReply())), {}};
    case RemoteReply::okThenLine:
        return awaitConnect(instance);
    case RemoteReply::line:
        break;
    case RemoteReply::ok:
    case RemoteReply::none:
        return Finished{};
    }
    const std::optional<RemoteStatus> status = RemoteStatus::fromJson(instance.statusReply());
    if (!status)
        return Finished{
            failed, {}, tr("Zelvo: the running Zelvo sent a status that cannot be read.") + u'\n'};
    return statusFinished(*status, parsed.json);
}

// Used for a status from the socket and for one from D-Bus, so a script sees the same exit code
// and text either way. The exit code does not depend on the output format.
CommandLine::Finished CommandLine::statusFinished(const RemoteStatus &status, bool json)
{
    // A tunnel an earlier run left is up too: a script must not take it for none.
    const int code = status.tunnelUp() ? success : notConnected;
    if (json)
        return Finished{code, QString::fromUtf8(status.toJson()) + u'\n', {}};
    return Finished{code, statusText(status, QDateTime::currentDateTimeUtc()), {}};
}

CommandLine::Finished CommandLine::overBus(const Parsed &parsed, const QString &socketPath)
{
    // Kept as a local for the whole function, because the connection used below is obtained from
    // it.
    const RemoteControl::StartBus startBus;
    const QDBusConnection &bus = startBus.connection();
    QString error;
    const auto refused = [](const QString &text) { return Finished{failed, {}, text + u'\n'}; };
    // Captures by reference on purpose: the error is still empty here and is filled in by the bus
    // calls below, before this runs.
    const auto unreachable = [&] {
        return refused(tr("Zelvo: the running Zelvo cannot be reached through its control socket "
                          "%1, nor over D-Bus: %2")
                           .arg(socketPath, error));
    };
    // What the bus has no way for.
    const auto lacking = [&](const QString &option) {
        return refused(tr("Zelvo: the running Zelvo cannot be reached through its control socket "
                          "%1, only over D-Bus, which has no %2.")
                           .arg(socketPath, option));
    };
    const RemoteCommandRow &row = RemoteCommands::of(parsed.command);
    const char *method = row.busMethod;
    switch (parsed.command) {
    case RemoteCommand::toggle: {
        // What the Connect/Disconnect action does, judged by the state.
        const std::optional<RemoteStatus> status = RemoteControl::statusOfRunning(bus, &error);
        if (!status)
            return unreachable();
        // Anything but disconnected or waiting to reconnect counts as running. So a toggle while
        // "connecting" sends disconnect, and one while "reconnecting" sends connect, which tries
        // at once instead of waiting.
        const bool running = status->state != RemoteStatus::stateWord(VPNController::State::disconnected) &&
                             status->state != QLatin1String(RemoteStatus::reconnecting);
        method = RemoteCommands::of(running ? RemoteCommand::disconnect : RemoteCommand::connect).busMethod;
        break;
    }
    case RemoteCommand::status: {
        const std::optional<RemoteStatus> status = RemoteControl::statusOfRunning(bus, &error);
        return status ? statusFinished(*status, parsed.json) : unreachable();
    }
    case RemoteCommand::connectAndWait:
        return lacking(QStringLiteral("--wait"));
    default:
        // A row without a word is nothing to send to another instance, so it ends quietly with
        // success. A row that has a word but no bus method is a real command the bus cannot carry,
        // and the user is told which.
        if (!row.word)
            return Finished{}; // this process's own
        if (!method)
            return lacking(QStringLiteral("--") + QLatin1String(row.option));
        break;
    }
    return RemoteControl::callRunning(bus, method, &error) ? Finished{} : unreachable();
}

QString CommandLine::statusText(const RemoteStatus &status, const QDateTime &now)
{
    // Local time, with its offset so that it stays unambiguous.
    const auto local = [](const QDateTime &at) {
        // Qt's ISO format writes no offset for plain local time, so the value is first turned into
        // one with a fixed offset. In a zone two hours ahead, 10:00:00 UTC comes out as
        // 12:00:00+02:00.
        return at.toOffsetFromUtc(at.toLocalTime().offsetFromUtc()).toString(Qt::ISODate);
    };
    QString connectedFor;
    QString since;
    // An empty or unreadable time parses as invalid; both texts then stay empty and their lines
    // show the label alone.
    if (const QDateTime start = QDateTime::fromString(status.connectedSince, Qt::ISODate); start.isValid()) {
        since = local(start);
        // A clock set back counts as just now.
        connectedFor = duration(std::max<qint64>(0, start.secsTo(now)));
    }
    QString stateText = RemoteStatus::stateTitle(status.state);
    // A valid time for the next try replaces the general title of the state, as it says more.
    if (const QDateTime due = QDateTime::fromString(status.reconnectAt, Qt::ISODate); due.isValid())
        stateText = tr("Reconnecting at %1").arg(due.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    // The order here is the order printed. The settings line is inserted at index 2, right after
    // State and Server, so a row added before those two would shift it.
    std::vector<std::pair<QString, QString>> lines = {
        {tr("State"), stateText},
        {tr("Server"), status.server},
        {tr("Connected since"), since},
        {tr("Time connected"), connectedFor},
        {tr("Local address"), status.localAddress},
        {tr("Remote address"), status.remoteAddress},
        {tr("Interface"), status.interfaceName},
        {tr("Received"), TrafficCounter::bytesText(status.bytesReceived)},
        {tr("Sent"), TrafficCounter::bytesText(status.bytesSent)},
        {tr("Last result"), status.lastResult},
        {tr("Outcome"), RemoteStatus::outcomeTitle(status.outcome)},
    };
    // Only when there is something to say, beside the server it leaves unset.
    if (!status.settingsProblem.isEmpty())
        lines.insert(lines.begin() + 2,
                     {tr("Settings file"), tr("cannot be read: %1").arg(status.settingsProblem)});
    QString text;
    // Rows with an empty value are printed too, as the label and its colon without a trailing
    // space, so the set of lines stays the same whether or not a tunnel is up.
    for (const auto &[label, value] : lines)
        // A value from a hand-edited file or the server holds no line of its own, nor one of
        // thousands of characters.
        text += label + u':' +
                (value.isEmpty() ? QString() : u' ' + zelvo::printable(RemoteStatus::shortened(value))) +
                u'\n';
    return text;
}

CommandLine::Finished CommandLine::awaitConnect(SingleInstance &instance)
{
    // Blocks until the answer arrives, the other instance goes away, or the limit of three minutes
    // runs out. Each of the three has its own text, so the user can tell a failed attempt from one
    // that still goes on.
    switch (instance.awaitConnect(waitLimit)) {
    case SingleInstance::Wait::answered:
        return connectResult(instance.connectReply());
    case SingleInstance::Wait::ended:
        break;
    case SingleInstance::Wait::timedOut:
        return waitTimedOut();
    }
    return Finished{
        notConnected, {}, tr("Zelvo: the running Zelvo ended before the connection was up.") + u'\n'};
}

CommandLine::Finished CommandLine::connectResult(const QByteArray &answer)
{
    // Malformed JSON, or JSON that is not an object, gives an empty object here. The state is then
    // empty as well, so one test covers bad input and a missing field.
    const QJsonObject result = QJsonDocument::fromJson(answer).object();
    const QString state = result.value(QLatin1String("state")).toString();
    if (state.isEmpty())
        return Finished{
            failed, {}, tr("Zelvo: the running Zelvo sent an answer that cannot be read.") + u'\n'};
    if (state == u"connected")
        return Finished{};
    // Any state other than "connected" counts as a failed attempt with exit code 1. The cause is
    // optional, and a general sentence stands in for it.
    QString cause = result.value(QLatin1String("cause")).toString();
    if (cause.isEmpty())
        cause = tr("The connection did not come up.");
    return Finished{notConnected, {}, zelvo::printable(cause) + u'\n'};
}

CommandLine::Finished CommandLine::waitTimedOut()
{
    // The count is printed as minutes, so waitLimit has to keep that unit; declared in seconds,
    // the same limit would read as 180 minutes.
    return Finished{notConnected,
                    {},
                    tr("Zelvo: still connecting after %1 minutes; --wait gives up, the attempt "
                       "goes on.")
                            .arg(int(waitLimit.count())) +
                        u'\n'};
}

// Works from the raw arguments and environment, so it can run before any window system is touched.
// The option beats the environment variable, and of several options the last one wins.
bool CommandLine::hasDisplay(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QStringView argument = arguments.at(i);
        if (argument == u"--")
            break;
        // Cuts one dash, so that both spellings match the single-dash comparisons below.
        if (argument.startsWith(u"--"))
            argument = argument.sliced(1);
        if (argument == u"-platform" && i + 1 < arguments.size())
            platform = arguments.at(++i);
        else if (argument.startsWith(u"-platform="))
            platform = argument.sliced(10).toString();
    }
    // A variable that is set but empty counts as not set.
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (platform.isEmpty())
        return x11 || wayland;
    // Qt tries them in turn; its options follow a colon ("xcb:...").
    for (const QString &entry : platform.split(u';', Qt::SkipEmptyParts)) {
        const QString plugin = entry.section(u':', 0, 0);
        if (plugin == u"xcb") {
            if (x11)
                return true;
        } else if (plugin.startsWith(u"wayland")) {
            if (wayland)
                return true;
        } else {
            return true; // offscreen, minimal, eglfs, vnc, …: no desktop session needed
        }
    }
    return false;
}

QString CommandLine::noDisplayText(bool unreachable)
{
    return (unreachable ? tr("Zelvo: the desktop session could not be reached, and Zelvo's tray item and "
                             "window need one.")
                        : tr("Zelvo: no desktop session was found (neither DISPLAY nor WAYLAND_DISPLAY is "
                             "set), and Zelvo's tray item and window need one.")) +
           u'\n' +
           tr("Without one, these work: zelvo --status, --report, --help and --version; and --connect, "
              "--disconnect, --toggle, --show and --quit while Zelvo runs in your desktop session.") +
           u'\n';
}

// Compact JSON escapes line breaks inside the texts, so the result is one line however many lines
// the texts have. The field names must match those fromLine() reads.
QByteArray CommandLine::toLine(const Finished &finished)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("exit"), finished.exitCode},
                                     {QStringLiteral("out"), finished.out},
                                     {QStringLiteral("err"), finished.err}})
        .toJson(QJsonDocument::Compact);
}

std::optional<CommandLine::Finished> CommandLine::fromLine(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    // Broken input yields an empty object, and toInt() would turn the missing exit code into 0,
    // which means success. The type test keeps such a line from passing as a good result.
    if (!object.value(QLatin1String("exit")).isDouble())
        return std::nullopt;
    return Finished{object.value(QLatin1String("exit")).toInt(),
                    object.value(QLatin1String("out")).toString(),
                    object.value(QLatin1String("err")).toString()};
}

// Runs the same command in a new process and passes on that process's exit code and texts as if
// they were its own. The display is checked first, so that a missing desktop session is reported
// here without starting anything.
CommandLine::Finished CommandLine::startDetached(const Parsed &parsed)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (!hasDisplay(arguments, QProcessEnvironment::systemEnvironment()))
        return Finished{notConnected, {}, noDisplayText()};
    // Building the application and its window takes a second or two; a start that takes far
    // longer hangs on something, and says nothing more.
    constexpr std::chrono::seconds startLimit{30};
    // Waiting for the connection adds its own limit to the one for starting: 30 seconds plus 3
    // minutes makes 210 seconds. With the start limit alone, a slow but healthy attempt would be
    // given up.
    const std::chrono::milliseconds limit =
        parsed.command == RemoteCommand::connectAndWait ? startLimit + waitLimit : startLimit;
    // The new process gets the user's arguments without the program name, Qt's options included,
    // plus the descriptor to answer on. That added option also marks it as the start that must not
    // detach again.
    const DetachedStart::Answer answer = DetachedStart::run(
        QCoreApplication::applicationFilePath(),
        arguments.mid(1) << QStringLiteral("--answer-fd=%1").arg(DetachedStart::answerFd), limit);
    // A line that cannot be read falls through to the error below, where an empty error text is
    // replaced by one saying so.
    if (answer.line) {
        if (std::optional<Finished> finished = fromLine(*answer.line))
            return *finished;
    }
    return Finished{notConnected,
                    {},
                    tr("Zelvo: the Zelvo started to connect did not take the command: %1")
                            .arg(answer.error.isEmpty() ? tr("its answer cannot be read") : answer.error) +
                        u'\n'};
}
