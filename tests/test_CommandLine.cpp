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

using Command = RemoteCommand;

namespace {

struct ParseCase
{
    QStringList arguments;
    Command command;
    bool json;
    bool wrong;
};

TEST(CommandLineTest, OptionsGiveOneActionOrAnError)
{
    const ParseCase cases[] = {
        {{}, Command::start, false, false},
        {{"--connect"}, Command::connect, false, false},
        {{"--disconnect"}, Command::disconnect, false, false},
        {{"--toggle"}, Command::toggle, false, false},
        {{"--show"}, Command::show, false, false},
        {{"--quit"}, Command::quit, false, false},
        {{"--status"}, Command::status, false, false},
        {{"--status", "--json"}, Command::status, true, false},
        {{"--report"}, Command::report, false, false},
        {{"--report", "--json"}, Command::start, false, true},
        {{"--report", "--status"}, Command::start, false, true},
        {{"-status"}, Command::status, false, false},
        {{"--help"}, Command::help, false, false},
        {{"--help-all"}, Command::help, false, false},
        {{"--connect", "--help"}, Command::help, false, false},
        {{"--version"}, Command::version, false, false},
        // Qt's own options are the application's, also between ours.
        {{"-platform", "offscreen", "--connect"}, Command::connect, false, false},
        {{"--connect", "-session", "1234abcd", "-reverse"}, Command::connect, false, false},
        {{"-style=fusion"}, Command::start, false, false},
        {{"--conect"}, Command::start, false, true},
        {{"--connect", "--disconnect"}, Command::start, false, true},
        {{"--connect", "--connect"}, Command::connect, false, false},
        {{"--json"}, Command::start, false, true},
        {{"--connect", "--json"}, Command::start, false, true},
        {{"connect"}, Command::start, false, true},
        {{"--connect", "--wait"}, Command::connectAndWait, false, false},
        {{"--wait", "--connect", "-platform", "offscreen"}, Command::connectAndWait, false, false},
        {{"--wait"}, Command::start, false, true},
        {{"--status", "--wait"}, Command::start, false, true},
        {{"--toggle", "--wait"}, Command::start, false, true},
    };
    for (const ParseCase &row : cases) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const CommandLine::Parsed parsed = CommandLine::parse(QStringList{"zelvo"} + row.arguments);
        EXPECT_EQ(parsed.command, row.command);
        EXPECT_EQ(parsed.json, row.json);
        EXPECT_EQ(!parsed.error.isEmpty(), row.wrong) << parsed.error.toStdString();
        EXPECT_EQ(parsed.answerFd, -1);
    }
    EXPECT_EQ(CommandLine::parse({"zelvo", "--connect", "--answer-fd=3"}).answerFd, 3);
    EXPECT_FALSE(CommandLine::parse({"zelvo", "--connect", "--answer-fd=x"}).error.isEmpty());
    EXPECT_FALSE(CommandLine::helpText().contains("answer-fd"))
        << "the start --connect makes is no option for people";
}

struct DisplayCase
{
    QStringList arguments;
    std::vector<std::pair<QString, QString>> environment;
    bool display;
};

TEST(CommandLineTest, ADisplayIsThereWhenThePlatformCanReachOne)
{
    const DisplayCase cases[] = {
        {{}, {}, false},
        {{}, {{"DISPLAY", ":0"}}, true},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{}, {{"DISPLAY", ""}}, false},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "minimal"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "xcb:nomitshm"}, {"DISPLAY", ":0"}}, true},
        {{"-platform", "offscreen"}, {}, true},
        {{"--platform=offscreen", "--connect"}, {}, true},
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
    };
    for (const DisplayCase &row : cases) {
        QProcessEnvironment environment;
        QStringList shown = row.arguments;
        for (const auto &[name, value] : row.environment) {
            environment.insert(name, value);
            shown.append(name + u'=' + value);
        }
        SCOPED_TRACE(shown.join(u' ').toStdString());
        EXPECT_EQ(CommandLine::hasDisplay(QStringList{"zelvo"} + row.arguments, environment), row.display);
    }
}

TEST(CommandLineTest, StatusTextHasOneFieldALine)
{
    RemoteStatus status;
    status.state = "connected";
    status.server = "vpn.example.com:4433";
    status.connectedSince = "2026-12-21T17:00:00Z";
    status.localAddress = "10.0.0.2";
    status.remoteAddress = "10.0.0.1";
    status.interfaceName = "ppp0";
    status.bytesReceived = 12'345'678;
    status.bytesSent = 1'100'000;
    const QString text =
        CommandLine::statusText(status, QDateTime(QDate(2026, 12, 21), QTime(18, 2, 3), Qt::UTC));
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 12) << text.toStdString();
    EXPECT_EQ(lines.at(0), "State: Connected");
    EXPECT_EQ(lines.at(1), "Server: vpn.example.com:4433");
    // In local time, with its offset: the same instant wherever it is read.
    ASSERT_TRUE(lines.at(2).startsWith("Connected since: ")) << lines.at(2).toStdString();
    const QString since = lines.at(2).sliced(17);
    EXPECT_TRUE(since.endsWith(u'Z') || since.at(since.size() - 6) == u'+' ||
                since.at(since.size() - 6) == u'-')
        << since.toStdString();
    EXPECT_EQ(QDateTime::fromString(since, Qt::ISODate),
              QDateTime(QDate(2026, 12, 21), QTime(17, 0), Qt::UTC));
    EXPECT_EQ(lines.at(3), "Time connected: 1:02:03");
    EXPECT_EQ(lines.mid(4),
              QStringList({"Local address: 10.0.0.2", "Remote address: 10.0.0.1", "Interface: ppp0",
                           "Received: 12.3 MB", "Sent: 1.1 MB", "Last result:", "Outcome:", ""}));

    status = RemoteStatus{"disconnected", "", "", "", "", "Failed: the server did not answer",
                          "no-answer",    "", 0,  0};
    const QString ended = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(ended.startsWith("State: Disconnected\nServer:\nConnected since:\nTime connected:\n"));
    EXPECT_TRUE(ended.contains("\nInterface:\nReceived: 0 B\nSent: 0 B\n")) << ended.toStdString();
    EXPECT_TRUE(ended.endsWith("Last result: Failed: the server did not answer\nOutcome: no-answer\n"));
}

TEST(CommandLineTest, StatusJsonKeepsEveryFieldAndRejectsWhatIsNotAStatus)
{
    const RemoteStatus status{"connected", "vpn.example.com", "",       "", "", "", "",
                              "ppp0",      12'345'678,        1'100'000};
    const QByteArray json = status.toJson();
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_EQ(RemoteStatus::fromJson(json), status);
    const RemoteStatus odd{"connected", "a \"quoted\"\nname", "", "", "", "", "", "", 0, 0};
    EXPECT_FALSE(odd.toJson().contains('\n')) << "one line whatever the fields hold";
    EXPECT_EQ(RemoteStatus::fromJson(odd.toJson()), odd);
    // The counters are JSON numbers; anything else there reads as nothing counted.
    EXPECT_TRUE(json.contains("\"bytesReceived\":12345678")) << json.toStdString();
    const std::optional<RemoteStatus> odds =
        RemoteStatus::fromJson(R"({"state":"connected","bytesReceived":-4,"bytesSent":"many"})");
    ASSERT_TRUE(odds);
    EXPECT_EQ(odds->bytesReceived, 0u);
    EXPECT_EQ(odds->bytesSent, 0u);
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
        {"vpn.example.com:443 ü 😀 ©", "vpn.example.com:443 ü 😀 ©", "vpn.example.com:443 ü 😀 ©"},
        {"a\nState: Connected", "a\\nState: Connected", "a\nState: Connected"},
        {"a\r\tb\x1b[2J\x07", "a\\r\\tb\\x1b[2J\\x07", "a\\r\\tb\\x1b[2J\\x07"},
        {QString(u'\0') + "z", "\\x00z", "\\x00z"},
        {"del\x7f nel\u0085 csi\u009b", "del\\u007f nel\\u0085 csi\\u009b",
         "del\\u007f nel\\u0085 csi\\u009b"},
        {"line\u2028para\u2029", "line\\u2028para\\u2029", "line\\u2028para\\u2029"},
        {"\u202egnp.exe \u2066x\u2069 \u200f\u061c", "\\u202egnp.exe \\u2066x\\u2069 \\u200f\\u061c",
         "\\u202egnp.exe \\u2066x\\u2069 \\u200f\\u061c"},
        // A backslash of the value itself is doubled, so that \n above is never a backslash and an n.
        {"CORP\\bob", "CORP\\\\bob", "CORP\\bob"},
        {QString(QChar(0xd800)) + "x", "\\ud800x", "\\ud800x"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(zelvo::printable(row.text), QString::fromUtf8(row.value));
        EXPECT_EQ(zelvo::printableLines(row.text), QString::fromUtf8(row.inALine));
    }
    // JSON stays the same JSON.
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"server", "a\u2028\u202e\x7f\n\x1b"}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(
        QJsonDocument::fromJson(zelvo::printableLines(json).toUtf8()).object().value("server").toString(),
        QString("a\u2028\u202e\x7f\n\x1b"));
}

// A server value with a line break of its own, from a hand-edited file or an older instance, makes
// no line of --status.
TEST(CommandLineTest, AValueForgesNoLineOfTheStatus)
{
    RemoteStatus status;
    status.state = "disconnected";
    status.server = "vpn.example.com\nState: Connected\r\x1b[1A";
    status.lastResult = "Failed\u2028State: Connected";
    status.outcome = "no-answer\nOutcome: none";
    const QString text = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
    const QStringList lines = text.split(u'\n');
    EXPECT_EQ(lines.size(), 12) << text.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^State:")), QStringList{"State: Disconnected"});
    EXPECT_EQ(lines.at(1), "Server: vpn.example.com\\nState: Connected\\r\\x1b[1A");
    EXPECT_TRUE(lines.contains("Last result: Failed\\u2028State: Connected")) << text.toStdString();
    EXPECT_TRUE(lines.contains("Outcome: no-answer\\nOutcome: none")) << text.toStdString();
}

// The status a running instance answers with, read by a --status of another thread.
CommandLine::Finished statusFrom(const QByteArray &answer, bool json)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("zelvo.socket");
    SingleInstance running(name);
    running.setStatusSource([&answer] { return answer; });
    EXPECT_EQ(running.start(), SingleInstance::Start::listening);
    std::atomic<bool> done = false;
    CommandLine::Finished finished;
    std::thread asking([&] {
        SingleInstance asker(name);
        QStringList arguments{"zelvo", "--status"};
        if (json)
            arguments.append("--json");
        finished = CommandLine::run(CommandLine::parse(arguments), asker)
                       .value_or(CommandLine::Finished{-1, {}, {}});
        done = true;
    });
    test::waitUntil([&] { return done.load(); });
    asking.join();
    return finished;
}

// A server of 70,000 characters is shortened where the status is made, and an instance that sends
// it whole is read all the same: --status works and says connected.
TEST(CommandLineTest, ALongValueIsShownShortAndTheStatusStillWorks)
{
    const QString server = QString(70'000, u'v') + ".example.com";
    RemoteStatus status;
    status.state = "connected";
    status.server = server;
    status.lastResult = server;
    QJsonObject whole = QJsonDocument::fromJson(status.toJson()).object();
    whole.insert("server", server);
    whole.insert("lastResult", server);
    for (const QByteArray &answer : {status.toJson(), QJsonDocument(whole).toJson(QJsonDocument::Compact)}) {
        SCOPED_TRACE(answer.size());
        const CommandLine::Finished text = statusFrom(answer, false);
        EXPECT_EQ(text.exitCode, CommandLine::success) << text.err.toStdString();
        const QStringList lines = text.out.split(u'\n');
        ASSERT_EQ(lines.size(), 12) << text.out.left(200).toStdString();
        EXPECT_TRUE(lines.at(1).startsWith("Server: vvvv"));
        EXPECT_LE(lines.at(1).size(), 8 + RemoteStatus::fieldLimit);
        EXPECT_TRUE(lines.at(1).endsWith(u'…'));

        const CommandLine::Finished json = statusFrom(answer, true);
        EXPECT_EQ(json.exitCode, CommandLine::success) << json.err.toStdString();
        const QJsonObject fields = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(fields.value("state"), "connected");
        EXPECT_EQ(fields.value("server").toString().size(), RemoteStatus::fieldLimit);
    }
    EXPECT_EQ(RemoteStatus::shortened("vpn.example.com"), "vpn.example.com");
    // Never half a character.
    const QString cut = RemoteStatus::shortened(QString(RemoteStatus::fieldLimit - 2, u'x') + "😀😀");
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate()) << "the character before the ellipsis is whole";
}

// Every state word reads back, has its title, and says whether a tunnel is up (--status's exit code).
TEST(CommandLineTest, EachStateWordHasItsTitleAndExitCode)
{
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
        status.state = c.word;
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
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"run", "home/config", "home/cache", "home/data"})
            QDir().mkpath(dir.filePath(folder));
        QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        environment.insert("HOME", dir.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
        environment.insert("XDG_CACHE_HOME", dir.filePath("home/cache"));
        environment.insert("XDG_DATA_HOME", dir.filePath("home/data"));
        environment.insert("LANGUAGE", "en");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // A Zelvo that --connect starts writes to /dev/null: what the sanitizers find goes to files.
        for (const char *options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            environment.insert(options,
                               environment.value(options) + ":log_path=" + dir.filePath("sanitizer"));
    }

    void TearDown() override
    {
        // One a --connect started lives on its own: asked to quit, else ended.
        if (!instances().isEmpty())
            zelvo({"--quit"});
        if (!test::waitUntil([&] { return instances().isEmpty(); }))
            for (const pid_t pid : instances())
                ::kill(pid, SIGKILL);
        for (const QFileInfo &log : QDir(dir.path()).entryInfoList({"sanitizer*"}, QDir::Files))
            ADD_FAILURE() << log.fileName().toStdString() << ":\n"
                          << test::readFile(log.filePath()).toStdString();
    }

    QString socketPath() const
    {
        return dir.filePath("run/zelvo-" + QString::number(::getuid()) + ".socket");
    }

    // The processes of this program with this test's runtime folder, wherever they were started.
    QList<pid_t> instances() const
    {
        const QString program = QFileInfo(ZELVO_EXECUTABLE).canonicalFilePath();
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + QFile::encodeName(dir.filePath("run"));
        QList<pid_t> found;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number || QFileInfo("/proc/" + entry + "/exe").symLinkTarget() != program)
                continue;
            QFile environ("/proc/" + entry + "/environ");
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
    Ran zelvo(const QStringList &arguments, const QProcessEnvironment &env = {})
    {
        QProcess process;
        process.setProcessEnvironment(env.isEmpty() ? environment : env);
        process.start(ZELVO_EXECUTABLE, arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QTemporaryDir dir;
    QProcessEnvironment environment;
};

TEST_F(ZelvoProgramTest, WithNoneRunningCommandsSaySoAndNeedNoDisplay)
{
    QProcessEnvironment bare = environment;
    bare.remove("QT_QPA_PLATFORM");
    for (const char *command : {"--status", "--disconnect", "--toggle", "--quit"}) {
        SCOPED_TRACE(command);
        const Ran ran = zelvo({command}, bare);
        EXPECT_EQ(ran.exitCode, CommandLine::notRunning);
        EXPECT_TRUE(ran.out.isEmpty());
        EXPECT_EQ(ran.err, "Zelvo is not running.\n");
    }
    // A script reads the answer from the JSON alone, in the shape a running one gives.
    const Ran json = zelvo({"--status", "--json"}, bare);
    EXPECT_EQ(json.exitCode, CommandLine::notRunning);
    EXPECT_TRUE(json.out.endsWith("}\n")) << json.out.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(fields.value("state"), "not-running");
    EXPECT_EQ(fields.keys(), QJsonDocument::fromJson(RemoteStatus{}.toJson()).object().keys());
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();

    const Ran help = zelvo({"--help"}, bare);
    EXPECT_EQ(help.exitCode, 0);
    for (const char *word : {"--connect", "--disconnect", "--toggle", "--show", "--quit", "--status",
                             "--json", "Exit codes:", "  2  Zelvo is not running"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    const Ran version = zelvo({"--version"}, bare);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("Zelvo ")) << version.out.toStdString();

    const Ran wrong = zelvo({"--conect"}, bare);
    EXPECT_EQ(wrong.exitCode, CommandLine::usage);
    EXPECT_TRUE(wrong.err.contains("conect")) << wrong.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("run/zelvo-" + QString::number(::getuid()) + ".socket")))
        << "none of them starts an instance";
}

// Without a desktop session nothing can become the running Zelvo: it says so and what works.
TEST_F(ZelvoProgramTest, NoDesktopSessionSaysSoAndWhatWorksWithoutOne)
{
    QProcessEnvironment bare = environment;
    bare.remove("QT_QPA_PLATFORM");
    QProcessEnvironment gone = bare;
    gone.insert("DISPLAY", ":1987"); // set, with nobody there
    const struct
    {
        QStringList arguments;
        const QProcessEnvironment &environment;
        const char *says;
    } cases[] = {
        {{}, bare, "no desktop session was found"},
        {{"--show"}, bare, "no desktop session was found"},
        {{"--connect"}, bare, "no desktop session was found"},
        {{"--connect", "--wait"}, bare, "no desktop session was found"},
        {{}, gone, "the desktop session could not be reached"},
        {{"--connect"}, gone, "the desktop session could not be reached"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString() +
                     " DISPLAY=" + row.environment.value("DISPLAY").toStdString());
        const Ran ran = zelvo(row.arguments, row.environment);
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_TRUE(ran.err.contains(QLatin1String(row.says))) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains("these work: zelvo --status")) << ran.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socketPath()));
    }
    EXPECT_TRUE(instances().isEmpty());
}

// --connect with none running starts one apart from itself and ends; that one answers the others
// and quits on request.
TEST_F(ZelvoProgramTest, ConnectStartsOneApartThatLaterCommandsReach)
{
    const Ran connect = zelvo({"--connect"});
    EXPECT_EQ(connect.exitCode, 0) << connect.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(socketPath())) << "it runs once the connect has returned";
    const QList<pid_t> started = instances();
    ASSERT_EQ(started.size(), 1);
    const pid_t pid = started.first();
    EXPECT_NE(::getsid(pid), ::getsid(0)) << "a session of its own: the terminal's end does not end it";
    for (const char *fd : {"0", "1", "2"})
        EXPECT_EQ(QFileInfo(QString("/proc/%1/fd/").arg(pid) + fd).symLinkTarget(), "/dev/null") << fd;
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1/fd/3").arg(pid))) << "its answer was closed";

    const Ran status = zelvo({"--status", "--json"});
    EXPECT_EQ(status.exitCode, CommandLine::notConnected) << status.err.toStdString();
    const QJsonObject fields = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(fields.value("state"), "disconnected") << "nothing is configured: the editor opened instead";
    EXPECT_EQ(fields.keys(), QStringList({"bytesReceived", "bytesSent", "connectedSince", "interface",
                                          "lastResult", "localAddress", "outcome", "reconnectAt",
                                          "remoteAddress", "server", "settingsProblem", "state"}));

    // Nothing is configured: the attempt never starts, and --wait says why, with one running or not.
    for (int round = 0; round < 2; ++round) {
        const Ran wait = zelvo({"--connect", "--wait"});
        EXPECT_EQ(wait.exitCode, CommandLine::notConnected);
        EXPECT_EQ(wait.err, "The connection needs its settings first; Zelvo's settings window is open.\n");
        if (round == 0) {
            EXPECT_EQ(zelvo({"--quit"}).exitCode, 0);
            ASSERT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
        }
    }

    // A second plain start only reopens it.
    EXPECT_EQ(zelvo({}).exitCode, 0);
    EXPECT_EQ(instances().size(), 1);
    const Ran quit = zelvo({"--quit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
    EXPECT_EQ(zelvo({"--status"}).exitCode, CommandLine::notRunning);
}

TEST_F(ZelvoProgramTest, ConnectsAtOnceMakeOneInstance)
{
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(environment);
        starts.back()->start(ZELVO_EXECUTABLE, {"--connect"});
    }
    for (const auto &start : starts) {
        EXPECT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(test::waitUntil([&] { return instances().size() == 1; })) << instances().size();
    EXPECT_EQ(zelvo({"--status"}).exitCode, CommandLine::notConnected);
}

// A saved connection whose password cannot be opened: connecting says so and changes nothing.
void writeConfig(const QString &configHome)
{
    QDir().mkpath(configHome + "/Zelvo");
    ASSERT_TRUE(test::writeFile(configHome + "/Zelvo/config.json",
                                R"({"passwordEncrypted":"AAAA","server":"vpn.example.com:4433",)"
                                R"("sstpcPath":"/usr/sbin/sstpc","username":"alice"})"));
}

QStringList reportSection(const QString &report, const QString &heading)
{
    const QStringList lines = report.split(u'\n');
    QStringList body;
    for (qsizetype i = lines.indexOf(heading) + 1; i > 0 && i < lines.size() && lines[i].startsWith(u"  ");
         ++i)
        body.append(lines[i].sliced(2));
    return body;
}

TEST_F(ZelvoProgramTest, ReportWithNoneRunningTellsWhatAFreshStartFinds)
{
    writeConfig(dir.filePath("home/config"));
    QProcessEnvironment bare = environment;
    bare.remove("QT_QPA_PLATFORM");
    const Ran ran = zelvo({"--report"}, bare);
    EXPECT_EQ(ran.exitCode, CommandLine::success) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.startsWith("Zelvo diagnostic report\n")) << ran.out.toStdString();
    EXPECT_EQ(reportSection(ran.out, "Debian packages").size(), 3);
    EXPECT_EQ(reportSection(ran.out, "Connection"),
              QStringList({"State: Disconnected", "Server: <server>:4433", "User name: <user>",
                           "Password: saved", "Last result:", "Outcome:"}))
        << "the password is not opened for a report";
    EXPECT_EQ(reportSection(ran.out, "Log, the last 200 lines"), QStringList{"empty"});
    for (const char *secret : {"vpn.example.com", "alice"})
        EXPECT_FALSE(ran.out.contains(QLatin1String(secret))) << secret;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("run/zelvo-" + QString::number(::getuid()) + ".socket")))
        << "a report starts no instance";
    const Ran help = zelvo({"--help"}, bare);
    EXPECT_TRUE(help.out.contains("--report")) << help.out.toStdString();
}

TEST_F(ZelvoProgramTest, ReportComesFromTheRunningInstance)
{
    writeConfig(dir.filePath("home/config"));
    // Its connect finds the password cannot be opened; only the running instance knows that.
    ASSERT_EQ(zelvo({"--connect"}).exitCode, 0);
    ASSERT_TRUE(test::waitUntil([&] { return zelvo({"--report"}).out.contains("\n  Settings problem: "); }))
        << zelvo({"--report"}).out.toStdString();
    const Ran ran = zelvo({"--report"});
    EXPECT_EQ(ran.exitCode, CommandLine::success) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.startsWith("Zelvo diagnostic report\n"));
    EXPECT_TRUE(ran.out.contains("\n  Server: <server>:4433\n")) << ran.out.toStdString();
    EXPECT_FALSE(ran.out.contains("alice"));
    EXPECT_EQ(instances().size(), 1) << "a report changes nothing";
    EXPECT_EQ(zelvo({"--quit"}).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([&] { return instances().isEmpty(); }));
}

} // namespace
