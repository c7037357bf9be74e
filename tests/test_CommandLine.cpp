/*
 * Checks the zelvo command line on two levels. The first group calls the parser, the display
 * check, the status text and JSON and the escaping of text directly, mostly with tables of input
 * and expected result. statusFrom joins the pieces: an instance in the test's own thread answers a
 * --status that runs in a second thread, through a socket in a temporary folder. The
 * ZelvoProgramTest fixture then starts the built executable as separate processes, which find each
 * other through the socket in the test's runtime folder. An instance may outlive the command that
 * started it, so the tests look for it in /proc and TearDown ends what is left.
 */
#include "TestSupport.h"

#include "app/CommandLine.h"
#include "app/RemoteControl.h"
#include "common/Printable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

using Command = RemoteCommand;

namespace {

// A row with wrong set still checks the other fields: a refused command line has to come back as
// Command::start with json false, not as the action that was read before the error.
struct ParseCase
{
    QStringList arguments;
    Command command;
    bool json;
    bool wrong;
};

TEST(CommandLineTest, OptionsGiveOneActionOrAnError)
{
    // The rows also fix how options combine. The same action twice is one action, two different
    // ones are an error, and --help wins over --connect. --json is accepted with --status alone
    // and --wait with --connect alone, in either order.
    const ParseCase cases[] = {
        {{}, Command::start, false, false},
        {{u"--connect"_s}, Command::connect, false, false},
        {{u"--disconnect"_s}, Command::disconnect, false, false},
        {{u"--toggle"_s}, Command::toggle, false, false},
        {{u"--show"_s}, Command::show, false, false},
        {{u"--quit"_s}, Command::quit, false, false},
        {{u"--status"_s}, Command::status, false, false},
        {{u"--status"_s, u"--json"_s}, Command::status, true, false},
        {{u"--report"_s}, Command::report, false, false},
        {{u"--report"_s, u"--json"_s}, Command::start, false, true},
        {{u"--report"_s, u"--status"_s}, Command::start, false, true},
        {{u"-status"_s}, Command::status, false, false},
        {{u"--help"_s}, Command::help, false, false},
        {{u"--help-all"_s}, Command::help, false, false},
        {{u"--connect"_s, u"--help"_s}, Command::help, false, false},
        {{u"--version"_s}, Command::version, false, false},
        // Qt's own options are the application's, also between ours.
        {{u"-platform"_s, u"offscreen"_s, u"--connect"_s}, Command::connect, false, false},
        {{u"--connect"_s, u"-session"_s, u"1234abcd"_s, u"-reverse"_s}, Command::connect, false, false},
        {{u"-style=fusion"_s}, Command::start, false, false},
        {{u"--conect"_s}, Command::start, false, true},
        {{u"--connect"_s, u"--disconnect"_s}, Command::start, false, true},
        {{u"--connect"_s, u"--connect"_s}, Command::connect, false, false},
        {{u"--json"_s}, Command::start, false, true},
        {{u"--connect"_s, u"--json"_s}, Command::start, false, true},
        {{u"connect"_s}, Command::start, false, true},
        {{u"--connect"_s, u"--wait"_s}, Command::connectAndWait, false, false},
        {{u"--wait"_s, u"--connect"_s, u"-platform"_s, u"offscreen"_s},
         Command::connectAndWait,
         false,
         false},
        {{u"--wait"_s}, Command::start, false, true},
        {{u"--status"_s, u"--wait"_s}, Command::start, false, true},
        {{u"--toggle"_s, u"--wait"_s}, Command::start, false, true},
    };
    for (const ParseCase &row : cases) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        // parse takes the whole argument list, program name first, so the name is put in front of
        // the row's arguments.
        const CommandLine::Parsed parsed = CommandLine::parse(QStringList{u"zelvo"_s} + row.arguments);
        EXPECT_EQ(parsed.command, row.command);
        EXPECT_EQ(parsed.json, row.json);
        // An error text is the sign of a refused command line, so an accepted one must leave it
        // empty. The text itself is shown when the two disagree.
        EXPECT_EQ(!parsed.error.isEmpty(), row.wrong) << parsed.error.toStdString();
        // No row passes --answer-fd, so -1 is what its absence gives. 0 could not serve for that,
        // as it is a valid descriptor.
        EXPECT_EQ(parsed.answerFd, -1);
    }
    // The number is taken from the option as it stands, here 3, and a value that is no number is
    // an error rather than a silent -1.
    EXPECT_EQ(CommandLine::parse({u"zelvo"_s, u"--connect"_s, u"--answer-fd=3"_s}).answerFd, 3);
    EXPECT_FALSE(CommandLine::parse({u"zelvo"_s, u"--connect"_s, u"--answer-fd=x"_s}).error.isEmpty());
    EXPECT_FALSE(CommandLine::helpText().contains(u"answer-fd"_s))
        << "the start --connect makes is no option for people";
}

// The row's variables are the whole environment handed to hasDisplay, so a row without any stands
// for a session that sets nothing.
struct DisplayCase
{
    QStringList arguments;
    std::vector<std::pair<QString, QString>> environment;
    bool display;
};

TEST(CommandLineTest, ADisplayIsThereWhenThePlatformCanReachOne)
{
    // With no platform named, a DISPLAY or WAYLAND_DISPLAY that is not empty is enough. A named
    // platform needs its own variable: xcb with just WAYLAND_DISPLAY has no display. In a list
    // such as wayland;xcb one that can be reached will do, and what follows a colon, as in
    // xcb:nomitshm, does not change the platform. The -platform argument wins over
    // QT_QPA_PLATFORM, which the last row shows: xcb without DISPLAY fails although the variable
    // says offscreen.
    const DisplayCase cases[] = {
        {{}, {}, false},
        {{}, {{u"DISPLAY"_s, u":0"_s}}, true},
        {{}, {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, true},
        {{}, {{u"DISPLAY"_s, u""_s}}, false},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}}, true},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"minimal"_s}}, true},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"xcb"_s}}, false},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, false},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"wayland"_s}, {u"DISPLAY"_s, u":0"_s}}, false},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"wayland;xcb"_s}, {u"DISPLAY"_s, u":0"_s}}, true},
        {{}, {{u"QT_QPA_PLATFORM"_s, u"xcb:nomitshm"_s}, {u"DISPLAY"_s, u":0"_s}}, true},
        {{u"-platform"_s, u"offscreen"_s}, {}, true},
        {{u"--platform=offscreen"_s, u"--connect"_s}, {}, true},
        {{u"-platform"_s, u"xcb"_s}, {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}}, false},
    };
    for (const DisplayCase &row : cases) {
        // Starts empty instead of as a copy of the system's environment, so that the desktop the
        // tests run on does not decide a row.
        QProcessEnvironment environment;
        QStringList shown = row.arguments;
        for (const auto &[name, value] : row.environment) {
            environment.insert(name, value);
            // The variables go into the trace text next to the arguments, because many rows have
            // no arguments and would look alike in a failure.
            shown.append(name + u'=' + value);
        }
        SCOPED_TRACE(shown.join(u' ').toStdString());
        EXPECT_EQ(CommandLine::hasDisplay(QStringList{u"zelvo"_s} + row.arguments, environment), row.display);
    }
}

TEST(CommandLineTest, StatusTextHasOneFieldALine)
{
    RemoteStatus status;
    status.state = u"connected"_s;
    status.server = u"vpn.example.com:4433"_s;
    status.connectedSince = u"2026-12-21T17:00:00Z"_s;
    status.localAddress = u"10.0.0.2"_s;
    status.remoteAddress = u"10.0.0.1"_s;
    status.interfaceName = u"ppp0"_s;
    status.bytesReceived = 12'345'678;
    status.bytesSent = 1'100'000;
    // The present time is passed in, which makes the duration exact: from 17:00:00 to 18:02:03 is
    // 1:02:03.
    const QString text =
        CommandLine::statusText(status, QDateTime(QDate(2026, 12, 21), QTime(18, 2, 3), Qt::UTC));
    const QStringList lines = text.split(u'\n');
    // Eleven fields, each with a line break after it, split into twelve parts, the last one empty.
    // It is an ASSERT because the at() calls below need those lines to be there.
    ASSERT_EQ(lines.size(), 12) << text.toStdString();
    EXPECT_EQ(lines.at(0), u"State: Connected"_s);
    EXPECT_EQ(lines.at(1), u"Server: vpn.example.com:4433"_s);
    // In local time, with its offset: the same instant wherever it is read.
    ASSERT_TRUE(lines.at(2).startsWith(u"Connected since: "_s)) << lines.at(2).toStdString();
    // 17 is the length of "Connected since: ", with its trailing space, so what remains is the
    // bare time.
    const QString since = lines.at(2).sliced(17);
    // An offset such as +02:00 has six characters, which puts its sign six from the end. The test
    // accepts Z or either sign because the time zone of the machine is not fixed.
    EXPECT_TRUE(since.endsWith(u'Z') || since.at(since.size() - 6) == u'+' ||
                since.at(since.size() - 6) == u'-')
        << since.toStdString();
    // QDateTime compares instants, so 18:00+01:00 equals 17:00 UTC and the check holds in
    // whichever zone the text was written.
    EXPECT_EQ(QDateTime::fromString(since, Qt::ISODate),
              QDateTime(QDate(2026, 12, 21), QTime(17, 0), Qt::UTC));
    EXPECT_EQ(lines.at(3), u"Time connected: 1:02:03"_s);
    // Sizes use decimal units with one digit after the point: 12,345,678 bytes are 12.3 MB and
    // 1,100,000 are 1.1 MB. A field without a value keeps its name and colon, with no space after
    // it.
    EXPECT_EQ(lines.mid(4), QStringList({u"Local address: 10.0.0.2"_s, u"Remote address: 10.0.0.1"_s,
                                         u"Interface: ppp0"_s, u"Received: 12.3 MB"_s, u"Sent: 1.1 MB"_s,
                                         u"Last result:"_s, u"Outcome:"_s, u""_s}));

    // The values follow the order in which RemoteStatus declares its members: the sixth is the
    // last result, the seventh the outcome and the eighth the interface, with the two counters
    // after them. A member added in between shifts these lists.
    status =
        RemoteStatus{u"disconnected"_s, u""_s, u""_s, u""_s, u""_s, u"Failed: the server did not answer"_s,
                     u"no-answer"_s,    u""_s, 0,     0};
    // With no connectedSince there is nothing to count from, so the present time passed here
    // leaves the duration empty.
    const QString ended = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
    // Fields without a value still have their line. A reader can therefore rely on the same lines
    // in the same order, connected or not.
    EXPECT_TRUE(ended.startsWith(u"State: Disconnected\nServer:\nConnected since:\nTime connected:\n"_s));
    EXPECT_TRUE(ended.contains(u"\nInterface:\nReceived: 0 B\nSent: 0 B\n"_s)) << ended.toStdString();
    EXPECT_TRUE(ended.endsWith(u"Last result: Failed: the server did not answer\nOutcome: no-answer\n"_s));
}

TEST(CommandLineTest, StatusJsonKeepsEveryFieldAndRejectsWhatIsNotAStatus)
{
    const RemoteStatus status{u"connected"_s, u"vpn.example.com"_s, u""_s,    u""_s, u""_s, u""_s, u""_s,
                              u"ppp0"_s,      12'345'678,           1'100'000};
    // The two counters are large enough here to show that they survive the way through JSON and
    // back without rounding.
    const QByteArray json = status.toJson();
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_EQ(RemoteStatus::fromJson(json), status);
    // A quote and a line break in one value: JSON writes the break as a backslash and an n, so the
    // text stays on one line and the value still reads back unchanged.
    const RemoteStatus odd{
        u"connected"_s, u"a \"quoted\"\nname"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, 0, 0};
    EXPECT_FALSE(odd.toJson().contains('\n')) << "one line whatever the fields hold";
    EXPECT_EQ(RemoteStatus::fromJson(odd.toJson()), odd);
    // The counters are JSON numbers; anything else there reads as nothing counted.
    EXPECT_TRUE(json.contains("\"bytesReceived\":12345678")) << json.toStdString();
    // The state is a known word, so the status as a whole is accepted. The negative number and the
    // string are each read as 0 without making the rest invalid.
    const std::optional<RemoteStatus> odds =
        RemoteStatus::fromJson(R"({"state":"connected","bytesReceived":-4,"bytesSent":"many"})");
    // Stops the test here if nothing was read, since the next lines dereference the optional.
    ASSERT_TRUE(odds);
    EXPECT_EQ(odds->bytesReceived, 0u);
    EXPECT_EQ(odds->bytesSent, 0u);
    // Five ways not to be a status: no text, an array instead of an object, a state word that is
    // unknown, an object without a state, and text that is no JSON. Each must give an empty
    // optional rather than a status with defaults.
    for (const QByteArray &wrong : {QByteArray(), QByteArray("[]"), QByteArray("{\"state\":\"up\"}"),
                                    QByteArray("{\"server\":\"x\"}"), QByteArray("ok")})
        EXPECT_FALSE(RemoteStatus::fromJson(wrong)) << wrong.toStdString();
}

TEST(PrintableTest, WhatWorksATerminalIsWrittenVisibly)
{
    const struct
    {
        QString text;
        const char *value;   // printable()
        const char *inALine; // printableLines()
    } cases[] = {
        {u"vpn.example.com:443 ü 😀 ©"_s, "vpn.example.com:443 ü 😀 ©", "vpn.example.com:443 ü 😀 ©"},
        {u"a\nState: Connected"_s, "a\\nState: Connected", "a\nState: Connected"},
        {u"a\r\tb\x1b[2J\x07"_s, "a\\r\\tb\\x1b[2J\\x07", "a\\r\\tb\\x1b[2J\\x07"},
        {QString(u'\0') + u"z"_s, "\\x00z", "\\x00z"},
        {u"del\x7f nel\u0085 csi\u009b"_s, "del\\u007f nel\\u0085 csi\\u009b",
         "del\\u007f nel\\u0085 csi\\u009b"},
        {u"line\u2028para\u2029"_s, "line\\u2028para\\u2029", "line\\u2028para\\u2029"},
        {u"\u202egnp.exe \u2066x\u2069 \u200f\u061c"_s, "\\u202egnp.exe \\u2066x\\u2069 \\u200f\\u061c",
         "\\u202egnp.exe \\u2066x\\u2069 \\u200f\\u061c"},
        // A backslash of the value itself is doubled, so that \n above is never a backslash and an n.
        {u"CORP\\bob"_s, "CORP\\\\bob", "CORP\\bob"},
        {QString(QChar(0xd800)) + u"x"_s, "\\ud800x", "\\ud800x"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        // The expected text is UTF-8 in the source and is decoded before comparing, which matters
        // for the row with ü and the emoji.
        EXPECT_EQ(zelvo::printable(row.text), QString::fromUtf8(row.value));
        EXPECT_EQ(zelvo::printableLines(row.text), QString::fromUtf8(row.inALine));
    }
    // JSON stays the same JSON.
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"server"_s, u"a\u2028\u202e\x7f\n\x1b"_s}})
                              .toJson(QJsonDocument::Compact));
    EXPECT_EQ(
        QJsonDocument::fromJson(zelvo::printableLines(json).toUtf8()).object().value(u"server"_s).toString(),
        u"a\u2028\u202e\x7f\n\x1b"_s);
}

// A server value with a line break of its own, from a hand-edited file or an older instance, makes
// no line of --status.
TEST(CommandLineTest, AValueForgesNoLineOfTheStatus)
{
    RemoteStatus status;
    status.state = u"disconnected"_s;
    // Holds a line break with a forged state after it, then a carriage return and the terminal
    // sequence that moves the cursor up a line, which could overwrite the true state on the
    // screen.
    status.server = u"vpn.example.com\nState: Connected\r\x1b[1A"_s;
    // U+2028 is a line separator that some programs treat as a line break, though split on \n
    // would not.
    status.lastResult = u"Failed\u2028State: Connected"_s;
    status.outcome = u"no-answer\nOutcome: none"_s;
    const QString text = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
    const QStringList lines = text.split(u'\n');
    // The same twelve parts as for a status with plain values, so none of the three values has
    // added a line.
    EXPECT_EQ(lines.size(), 12) << text.toStdString();
    // Picks the lines that begin with State: and expects the true one alone. The forged words are
    // still in the output, but in the middle of other lines.
    EXPECT_EQ(lines.filter(QRegularExpression(u"^State:"_s)), QStringList{u"State: Disconnected"_s});
    EXPECT_EQ(lines.at(1), u"Server: vpn.example.com\\nState: Connected\\r\\x1b[1A"_s);
    EXPECT_TRUE(lines.contains(u"Last result: Failed\\u2028State: Connected"_s)) << text.toStdString();
    EXPECT_TRUE(lines.contains(u"Outcome: no-answer\\nOutcome: none"_s)) << text.toStdString();
}

// The status a running instance answers with, read by a --status of another thread.
CommandLine::Finished statusFrom(const QByteArray &answer, bool json)
{
    // A folder of its own for each call, so that the socket name is free and the instance can
    // become the listening one.
    QTemporaryDir dir;
    const QString name = dir.filePath(u"zelvo.socket"_s);
    SingleInstance running(name);
    // The source keeps a reference to answer, which is valid because the instance ends with this
    // function.
    running.setStatusSource([&answer] { return answer; });
    // The instance listens before the asking thread exists; started the other way round, the asker
    // could find nobody there.
    EXPECT_EQ(running.start(), SingleInstance::Start::listening);
    std::atomic<bool> done = false;
    CommandLine::Finished finished;
    // Asking waits for the answer, so it has a thread of its own and leaves this one free to give
    // that answer.
    std::thread asking([&] {
        SingleInstance asker(name);
        QStringList arguments{u"zelvo"_s, u"--status"_s};
        if (json)
            arguments.append(u"--json"_s);
        // run may return nothing, meaning it did not finish the command itself. The -1 then makes
        // the caller's check of the exit code fail instead of reading an empty optional.
        finished = CommandLine::run(CommandLine::parse(arguments), asker)
                       .value_or(CommandLine::Finished{-1, {}, {}});
        done = true;
    });
    // Waits here before joining: a join at once would block the thread that has to answer.
    // finished is a plain variable and is read after the join, when the other thread can no longer
    // write it.
    test::waitUntil([&] { return done.load(); });
    asking.join();
    return finished;
}

// A server of 70,000 characters is shortened where the status is made, and an instance that sends
// it whole is read all the same: --status works and says connected.
TEST(CommandLineTest, ALongValueIsShownShortAndTheStatusStillWorks)
{
    const QString server = QString(70'000, u'v') + u".example.com"_s;
    RemoteStatus status;
    status.state = u"connected"_s;
    status.server = server;
    status.lastResult = server;
    // toJson shortens long values, so the full ones are put back into the parsed object. That
    // gives the answer of an instance that does not shorten.
    QJsonObject whole = QJsonDocument::fromJson(status.toJson()).object();
    whole.insert(u"server"_s, server);
    whole.insert(u"lastResult"_s, server);
    // The first answer is already short and the second has two values of 70,012 characters. Both
    // must lead to the same output, so the reading side has to shorten as well.
    for (const QByteArray &answer : {status.toJson(), QJsonDocument(whole).toJson(QJsonDocument::Compact)}) {
        SCOPED_TRACE(answer.size());
        const CommandLine::Finished text = statusFrom(answer, false);
        EXPECT_EQ(text.exitCode, CommandLine::success) << text.err.toStdString();
        const QStringList lines = text.out.split(u'\n');
        // ASSERT, as the next checks take a line by its number. Only the start of the output is
        // shown on failure, because an unshortened one would be huge.
        ASSERT_EQ(lines.size(), 12) << text.out.left(200).toStdString();
        EXPECT_TRUE(lines.at(1).startsWith(u"Server: vvvv"_s));
        // 8 is the length of "Server: ", and the limit counts the ellipsis too.
        EXPECT_LE(lines.at(1).size(), 8 + RemoteStatus::fieldLimit);
        EXPECT_TRUE(lines.at(1).endsWith(u'…'));

        const CommandLine::Finished json = statusFrom(answer, true);
        EXPECT_EQ(json.exitCode, CommandLine::success) << json.err.toStdString();
        const QJsonObject fields = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(fields.value(u"state"_s), u"connected"_s);
        // A value that was cut has exactly the limit as its length, ellipsis included.
        EXPECT_EQ(fields.value(u"server"_s).toString().size(), RemoteStatus::fieldLimit);
    }
    EXPECT_EQ(RemoteStatus::shortened(u"vpn.example.com"_s), u"vpn.example.com"_s);
    // Never half a character.
    const QString cut = RemoteStatus::shortened(QString(RemoteStatus::fieldLimit - 2, u'x') + u"😀😀"_s);
    // The emoji take two UTF-16 units each. After limit - 2 letters, keeping limit - 1 units and
    // adding the ellipsis would end in the first half of an emoji, so the cut must fall before it.
    // size() - 2 is the unit just before the ellipsis.
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate()) << "the character before the ellipsis is whole";
}

// Every state word reads back, has its title, and says whether a tunnel is up (--status's exit code).
TEST(CommandLineTest, EachStateWordHasItsTitleAndExitCode)
{
    // still-running counts as a tunnel that is up, as connected does, while reconnecting does not.
    const struct
    {
        const char *word;
        const char *title;
        bool up;
    } cases[] = {
        {"disconnected", "Disconnected", false},  {"connecting", "Connecting…", false},
        {"connected", "Connected", true},         {"disconnecting", "Disconnecting…", false},
        {"reconnecting", "Reconnecting…", false}, {"still-running", "Still running", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        RemoteStatus status;
        status.state = QString::fromUtf8(c.word);
        // The status goes through JSON first, so a word that fromJson does not know fails here and
        // not in the title check.
        const std::optional<RemoteStatus> read = RemoteStatus::fromJson(status.toJson());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->tunnelUp(), c.up);
        EXPECT_TRUE(CommandLine::statusText(*read, QDateTime::currentDateTimeUtc())
                        .startsWith(QStringLiteral("State: ") + QString::fromUtf8(c.title) + u'\n'));
    }
}

// The outcome words are what other programs match on: each cause keeps its own.
TEST(CommandLineTest, EachOutcomeHasItsOwnWord)
{
    // The order is that of OutcomeCause, since the loop below turns the index into the cause. A
    // word in the wrong place fails for its own index.
    const char *words[] = {"ended-by-user",
                           "ended-by-server",
                           "link-lost",
                           "ended",
                           "cancelled",
                           "admin-password-required",
                           "name-not-found",
                           "no-answer",
                           "not-sstp",
                           "certificate-untrusted",
                           "certificate-changed",
                           "certificate-expired",
                           "certificate-refused",
                           "pin-unreadable",
                           "tls-failed",
                           "no-kernel-ppp",
                           "authentication-refused",
                           "ppp-ended",
                           "server-aborted",
                           "sudo-refused",
                           "admin-password-wrong",
                           "admin-password-tries",
                           "sudo-missing",
                           "launcher-refused",
                           "client-failed"};
    // clientFailed is taken as the last cause. One put in before it changes the count and fails
    // here until the list has its word at the same place.
    ASSERT_EQ(std::size(words), size_t(OutcomeCause::clientFailed) + 1);
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(RemoteStatus::outcomeWord(OutcomeCause(i)), QLatin1String(words[i]));
}

// The real executable, with a runtime folder and home of its own.
class ZelvoProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp keeps the test body from running, so no program is started without
        // the folders made here.
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"run", "home/config", "home/cache", "home/data"})
            QDir().mkpath(dir.filePath(QString::fromUtf8(folder)));
        // Access for the owner alone, which the XDG base directory specification asks of a runtime
        // folder.
        QFile::setPermissions(dir.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Begins with the real environment, so that what the program needs from it stays, and then
        // replaces what would lead to the user's own files or desktop.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
        environment.insert(u"HOME"_s, dir.filePath(u"home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"home/config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"home/cache"_s));
        environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"home/data"_s));
        // The tests compare whole English messages, so the language is not left to the machine.
        environment.insert(u"LANGUAGE"_s, u"en"_s);
        // A platform that needs no screen. With the two display variables removed below, a test
        // that takes this one out again has a true environment without a desktop.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        // A Zelvo that --connect starts writes to /dev/null: what the sanitizers find goes to files.
        for (const char *options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            environment.insert(QString::fromUtf8(options), environment.value(QString::fromUtf8(options)) +
                                                               u":log_path="_s +
                                                               dir.filePath(u"sanitizer"_s));
    }

    // The order matters: ask, wait, kill what remains, and then read the sanitizer files, which a
    // process may write up to its end. A finding makes the test fail even if each of its own
    // checks passed.
    void TearDown() override
    {
        // One a --connect started lives on its own: asked to quit, else ended.
        if (!instances().isEmpty())
            zelvo({u"--quit"_s});
        // waitUntil gives false when the time is over, and just then are the processes killed, so
        // that none outlives the temporary folder it uses.
        if (!test::waitUntil([&] { return instances().isEmpty(); }))
            for (const pid_t pid : instances())
                ::kill(pid, SIGKILL);
        // The sanitizers add the process number to the log_path they are given, hence the pattern
        // instead of a fixed name.
        for (const QFileInfo &log : QDir(dir.path()).entryInfoList({u"sanitizer*"_s}, QDir::Files))
            ADD_FAILURE() << log.fileName().toStdString() << ":\n"
                          << test::readFile(log.filePath()).toStdString();
    }

    // Has to match the name the program forms itself, runtime folder plus user number; the tests
    // use it to see whether an instance has started.
    QString socketPath() const
    {
        return dir.filePath(u"run/zelvo-"_s + QString::number(::getuid()) + u".socket"_s);
    }

    // The processes of this program with this test's runtime folder, wherever they were started.
    QList<pid_t> instances() const
    {
        // The exe link in /proc holds the resolved path, so the path of the build is resolved too;
        // a symbolic link in it would otherwise match nothing.
        const QString program = QFileInfo(QString::fromUtf8(ZELVO_EXECUTABLE)).canonicalFilePath();
        // Bytes rather than text, encoded as file names are, because the environ file is compared
        // as raw bytes.
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(dir.filePath(u"run"_s));
        QList<pid_t> found;
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            // Leaves out entries of /proc that are no processes, and other programs. A process
            // that has ended since the listing has no link to read and does not match either.
            if (!number || QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() != program)
                continue;
            // The file holds the variables with a zero byte after each. Comparing whole entries
            // keeps a folder whose name merely begins the same from matching, and leaves alone a
            // Zelvo of the user or of another test.
            QFile environ(u"/proc/"_s + entry + u"/environ"_s);
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtime))
                found.append(pid);
        }
        return found;
    }

    struct Ran
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs the program to its end and collects what it wrote. An empty env, the default, means the
    // fixture's environment, so a really empty one cannot be passed.
    Ran zelvo(const QStringList &arguments, const QProcessEnvironment &env = {})
    {
        QProcess process;
        process.setProcessEnvironment(env.isEmpty() ? environment : env);
        process.start(QString::fromUtf8(ZELVO_EXECUTABLE), arguments);
        // Bounds a run at 20 seconds. On a timeout the check fails but the function goes on, and
        // QProcess ends the program when it is destroyed.
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // Removes the folder when the fixture is destroyed, which is after TearDown, so the logs can
    // still be read there.
    QTemporaryDir dir;
    QProcessEnvironment environment;
};

TEST_F(ZelvoProgramTest, WithNoneRunningCommandsSaySoAndNeedNoDisplay)
{
    // Without the offscreen platform and without a display variable, a command that tried to open
    // a window could not succeed.
    QProcessEnvironment bare = environment;
    bare.remove(u"QT_QPA_PLATFORM"_s);
    for (const char *command : {"--status", "--disconnect", "--toggle", "--quit"}) {
        SCOPED_TRACE(command);
        const Ran ran = zelvo({QString::fromUtf8(command)}, bare);
        EXPECT_EQ(ran.exitCode, CommandLine::notRunning);
        // The message goes to the error output alone, so a script that captures the output gets
        // nothing it could take for an answer.
        EXPECT_TRUE(ran.out.isEmpty());
        EXPECT_EQ(ran.err, u"Zelvo is not running.\n"_s);
    }
    // A script reads the answer from the JSON alone, in the shape a running one gives.
    const Ran json = zelvo({u"--status"_s, u"--json"_s}, bare);
    EXPECT_EQ(json.exitCode, CommandLine::notRunning);
    EXPECT_TRUE(json.out.endsWith(u"}\n"_s)) << json.out.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(fields.value(u"state"_s), u"not-running"_s);
    // Compares the names of the fields with those of a default status, so a reader needs no second
    // form for the case that none is running.
    EXPECT_EQ(fields.keys(), QJsonDocument::fromJson(RemoteStatus{}.toJson()).object().keys());
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();

    const Ran help = zelvo({u"--help"_s}, bare);
    EXPECT_EQ(help.exitCode, 0);
    for (const char *word : {"--connect", "--disconnect", "--toggle", "--show", "--quit", "--status",
                             "--json", "Exit codes:", "  2  Zelvo is not running"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(word))) << word;
    const Ran version = zelvo({u"--version"_s}, bare);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(u"Zelvo "_s)) << version.out.toStdString();

    const Ran wrong = zelvo({u"--conect"_s}, bare);
    EXPECT_EQ(wrong.exitCode, CommandLine::usage);
    // The message has to name the misspelt option, so that the user sees which one was not
    // understood.
    EXPECT_TRUE(wrong.err.contains(u"conect"_s)) << wrong.err.toStdString();
    EXPECT_FALSE(
        QFileInfo::exists(dir.filePath(u"run/zelvo-"_s + QString::number(::getuid()) + u".socket"_s)))
        << "none of them starts an instance";
}

// Without a desktop session nothing can become the running Zelvo: it says so and what works.
TEST_F(ZelvoProgramTest, NoDesktopSessionSaysSoAndWhatWorksWithoutOne)
{
    QProcessEnvironment bare = environment;
    bare.remove(u"QT_QPA_PLATFORM"_s);
    // Differs from bare in what fails: the variable is set, so a display seems to be there, and
    // the failure comes when it is opened. The table expects another message for it.
    QProcessEnvironment gone = bare;
    gone.insert(u"DISPLAY"_s, u":1987"_s); // set, with nobody there
    const struct
    {
        QStringList arguments;
        // A reference, so bare and gone are declared before the table and live as long as it does.
        const QProcessEnvironment &environment;
        const char *says;
    } cases[] = {
        {{}, bare, "no desktop session was found"},
        {{u"--show"_s}, bare, "no desktop session was found"},
        {{u"--connect"_s}, bare, "no desktop session was found"},
        {{u"--connect"_s, u"--wait"_s}, bare, "no desktop session was found"},
        {{}, gone, "the desktop session could not be reached"},
        {{u"--connect"_s}, gone, "the desktop session could not be reached"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString() +
                     " DISPLAY=" + row.environment.value(u"DISPLAY"_s).toStdString());
        const Ran ran = zelvo(row.arguments, row.environment);
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_TRUE(ran.err.contains(QLatin1String(row.says))) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains(u"these work: zelvo --status"_s)) << ran.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socketPath()));
    }
    // Checked once after all rows: --connect may start a second process, and none may be left when
    // that one cannot run.
    EXPECT_TRUE(instances().isEmpty());
}

// --connect with none running starts one apart from itself and ends; that one answers the others
// and quits on request.
TEST_F(ZelvoProgramTest, ConnectStartsOneApartThatLaterCommandsReach)
{
    // Exit code 0 means that an instance took the request, not that a tunnel is up: the status
    // below is still disconnected.
    const Ran connect = zelvo({u"--connect"_s});
    EXPECT_EQ(connect.exitCode, 0) << connect.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(socketPath())) << "it runs once the connect has returned";
    const QList<pid_t> started = instances();
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(started.size(), 1);
    const pid_t pid = started.first();
    // getsid(0) is the session of this test, which the command that was run shares.
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "a session of its own: the terminal's end does not end it";
    // The streams of the starting command must not be held by the instance: a shell that reads the
    // command's output through a pipe would otherwise wait until the instance quits.
    for (const char *fd : {"0", "1", "2"})
        EXPECT_EQ(QFileInfo(u"/proc/%1/fd/"_s.arg(pid) + QString::fromUtf8(fd)).symLinkTarget(),
                  u"/dev/null"_s)
            << fd;
    EXPECT_FALSE(QFileInfo::exists(u"/proc/%1/fd/3"_s.arg(pid))) << "its answer was closed";

    const Ran status = zelvo({u"--status"_s, u"--json"_s});
    // The instance was reached, so the code is notConnected and differs from notRunning, which
    // lets a script tell the two cases apart.
    EXPECT_EQ(status.exitCode, CommandLine::notConnected) << status.err.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(fields.value(u"state"_s), u"disconnected"_s)
        << "nothing is configured: the editor opened instead";
    // QJsonObject gives its keys sorted, so the list is in alphabetical order whatever the order
    // of writing. These names are what scripts read; a renamed or added field shows here.
    EXPECT_EQ(fields.keys(),
              QStringList({u"bytesReceived"_s, u"bytesSent"_s, u"connectedSince"_s, u"interface"_s,
                           u"lastResult"_s, u"localAddress"_s, u"outcome"_s, u"reconnectAt"_s,
                           u"remoteAddress"_s, u"server"_s, u"settingsProblem"_s, u"state"_s}));

    // Nothing is configured: the attempt never starts, and --wait says why, with one running or not.
    for (int round = 0; round < 2; ++round) {
        const Ran wait = zelvo({u"--connect"_s, u"--wait"_s});
        EXPECT_EQ(wait.exitCode, CommandLine::notConnected);
        EXPECT_EQ(wait.err, u"The connection needs its settings first; Zelvo's settings window is open.\n"_s);
        if (round == 0) {
            EXPECT_EQ(zelvo({u"--quit"_s}).exitCode, 0);
            // Waits for the process to be gone, as the second round must not reach the old
            // instance.
            ASSERT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
        }
    }

    // A second plain start only reopens it.
    EXPECT_EQ(zelvo({}).exitCode, 0);
    // The plain start handed over to the instance that was there and ended, so there is still one
    // process.
    EXPECT_EQ(instances().size(), 1);
    const Ran quit = zelvo({u"--quit"_s});
    EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
    EXPECT_EQ(zelvo({u"--status"_s}).exitCode, CommandLine::notRunning);
}

TEST_F(ZelvoProgramTest, ConnectsAtOnceMakeOneInstance)
{
    // Held by pointer, since a QProcess can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QProcess>> starts;
    // The three are started without waiting in between, so that they compete for the socket. In
    // the loop after this one each must succeed, whether its own instance or another's took the
    // request.
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(environment);
        starts.back()->start(QString::fromUtf8(ZELVO_EXECUTABLE), {u"--connect"_s});
    }
    for (const auto &start : starts) {
        EXPECT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    }
    // Waits instead of counting at once, because an instance that came too late may need a moment
    // to end.
    EXPECT_TRUE(test::waitUntil([&] { return instances().size() == 1; })) << instances().size();
    EXPECT_EQ(zelvo({u"--status"_s}).exitCode, CommandLine::notConnected);
}

// A saved connection whose password cannot be opened: connecting says so and changes nothing.
void writeConfig(const QString &configHome)
{
    // The fixture makes the config folder but not the program's own folder in it, and writing a
    // file does not create one.
    QDir().mkpath(configHome + u"/Zelvo"_s);
    ASSERT_TRUE(test::writeFile(configHome + u"/Zelvo/config.json"_s,
                                R"({"passwordEncrypted":"AAAA","server":"vpn.example.com:4433",)"
                                R"("sstpcPath":"/usr/sbin/sstpc","username":"alice"})"));
}

QStringList reportSection(const QString &report, const QString &heading)
{
    // Gives the indented lines under a heading, without their indent, up to the first line that is
    // not indented. For a heading at index 4 the loop begins at 5. If the heading is not there,
    // indexOf gives -1, i becomes 0 and the condition i > 0 ends the loop at once with an empty
    // list.
    const QStringList lines = report.split(u'\n');
    QStringList body;
    for (qsizetype i = lines.indexOf(heading) + 1; i > 0 && i < lines.size() && lines[i].startsWith(u"  ");
         ++i)
        body.append(lines[i].sliced(2));
    return body;
}

TEST_F(ZelvoProgramTest, ReportWithNoneRunningTellsWhatAFreshStartFinds)
{
    // The settings are written before the program runs, since the report reads them at its start.
    writeConfig(dir.filePath(u"home/config"_s));
    QProcessEnvironment bare = environment;
    bare.remove(u"QT_QPA_PLATFORM"_s);
    const Ran ran = zelvo({u"--report"_s}, bare);
    EXPECT_EQ(ran.exitCode, CommandLine::success) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.startsWith(u"Zelvo diagnostic report\n"_s)) << ran.out.toStdString();
    EXPECT_EQ(reportSection(ran.out, u"Debian packages"_s).size(), 3);
    // The host and the user name are replaced by placeholders while the port stays:
    // vpn.example.com:4433 becomes <server>:4433. State and results are those of a program that
    // has not connected yet.
    EXPECT_EQ(reportSection(ran.out, u"Connection"_s),
              QStringList({u"State: Disconnected"_s, u"Server: <server>:4433"_s, u"User name: <user>"_s,
                           u"Password: saved"_s, u"Last result:"_s, u"Outcome:"_s}))
        << "the password is not opened for a report";
    EXPECT_EQ(reportSection(ran.out, u"Log, the last 200 lines"_s), QStringList{u"empty"_s});
    // Searches the whole report, as the names could also turn up outside the connection section.
    for (const char *secret : {"vpn.example.com", "alice"})
        EXPECT_FALSE(ran.out.contains(QLatin1String(secret))) << secret;
    EXPECT_FALSE(
        QFileInfo::exists(dir.filePath(u"run/zelvo-"_s + QString::number(::getuid()) + u".socket"_s)))
        << "a report starts no instance";
    const Ran help = zelvo({u"--help"_s}, bare);
    EXPECT_TRUE(help.out.contains(u"--report"_s)) << help.out.toStdString();
}

TEST_F(ZelvoProgramTest, ReportComesFromTheRunningInstance)
{
    writeConfig(dir.filePath(u"home/config"_s));
    // Its connect finds the password cannot be opened; only the running instance knows that.
    ASSERT_EQ(zelvo({u"--connect"_s}).exitCode, 0);
    // --connect returns before the attempt has come as far as the password, so the report is asked
    // for again until it has the line. Each try runs the program anew.
    ASSERT_TRUE(test::waitUntil([&] {
        return zelvo({u"--report"_s}).out.contains(u"\n  Settings problem: "_s);
    })) << zelvo({u"--report"_s}).out.toStdString();
    const Ran ran = zelvo({u"--report"_s});
    EXPECT_EQ(ran.exitCode, CommandLine::success) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.startsWith(u"Zelvo diagnostic report\n"_s));
    // Still a placeholder in the running instance's report, which is made from settings that are
    // in use.
    EXPECT_TRUE(ran.out.contains(u"\n  Server: <server>:4433\n"_s)) << ran.out.toStdString();
    EXPECT_FALSE(ran.out.contains(u"alice"_s));
    EXPECT_EQ(instances().size(), 1) << "a report changes nothing";
    // Quits here instead of leaving it to TearDown, so that an instance with a settings problem is
    // also shown to end on request.
    EXPECT_EQ(zelvo({u"--quit"_s}).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
}

} // namespace
