#include "app/SingleInstance.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Start = SingleInstance::Start;

namespace {

// A socket file with nobody behind it, as a crashed instance leaves it; or, with `listening`, one
// that takes connections and never answers.
int bindSocket(const QString &path, bool listening)
{
    // A closed socket leaves its file behind, and connecting to it is refused. A listening one
    // completes connections in the kernel's queue even though nobody accepts them, so a client
    // connects and then waits. The caller closes the returned descriptor; -1 means there is none
    // to close.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    if (listening)
        EXPECT_EQ(::listen(fd, 4), 0);
    else
        ::close(fd);
    return listening ? fd : -1;
}

int openDescriptors()
{
    DIR *folder = ::opendir("/proc/self/fd");
    int count = -1; // the folder's own
    while (folder && ::readdir(folder))
        ++count;
    if (folder)
        ::closedir(folder);
    return count - 2; // "." and ".."
}

bool isSocket(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// This process's soft limit of open descriptors, lowered while it lives.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_was);
        rlimit lowered = m_was;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_was); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit m_was{};
};

// Another process of the same user that opens `count` connections one after the other, says
// nothing on them, and holds them until it goes. Forked, it makes only system calls.
class Flood
{
public:
    Flood(const QString &path, int count)
    {
        EXPECT_EQ(::pipe2(m_ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(m_end, O_CLOEXEC), 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(std::exchange(m_ready[1], -1));
            ::close(std::exchange(m_end[0], -1));
            return;
        }
        // Nothing of the server's: a listening socket held here too would outlive the server's close.
        const auto [low, high] = std::minmax(m_ready[1], m_end[0]);
        ::close_range(3, unsigned(low) - 1, 0);
        ::close_range(unsigned(low) + 1, unsigned(high) - 1, 0);
        ::close_range(unsigned(high) + 1, ~0U, 0);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max; // not the lowered one of the server's side
        ::setrlimit(RLIMIT_NOFILE, &limit);
        int opened = 0;
        for (; opened < count; ++opened) {
            // Blocking: a full backlog waits until the server takes one, or refuses once it is gone.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                break;
        }
        (void)!::write(m_ready[1], &opened, sizeof opened);
        char end = 0;
        (void)!::read(m_end[0], &end, 1);
        ::_exit(0);
    }
    ~Flood()
    {
        ::close(m_end[1]);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_ready[0]);
    }
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    // Runs the event loop until all are open, or the server refused the rest; how many opened.
    int opened()
    {
        int opened = -1;
        test::waitUntil([&] {
            pollfd ready{m_ready[0], POLLIN, 0};
            return ::poll(&ready, 1, 0) == 1 && ::read(m_ready[0], &opened, sizeof opened) == sizeof opened;
        });
        return opened;
    }

private:
    pid_t m_pid = -1;
    int m_ready[2] = {-1, -1};
    int m_end[2] = {-1, -1};
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A second start, from another thread: it blocks until the first has answered.
    Start startElsewhere(QString *error = nullptr, const QByteArray &token = {})
    {
        std::atomic<bool> done = false;
        Start result = Start::failed;
        std::thread other([&] {
            // Created, used and destroyed on one thread, as a QObject with sockets needs. The
            // token is set first because start() sends it.
            SingleInstance second(name);
            second.setActivationToken(token);
            result = second.start(error);
            done = true;
        });
        // Joining straight away would block this thread, and the first instance could not answer
        // the start that is waiting for it.
        test::waitUntil([&] { return done.load(); });
        other.join();
        return result;
    }

    // Asks with a command from another thread, as a later start's command line does.
    SingleInstance::Ask askElsewhere(RemoteCommand command, QString *error = nullptr,
                                     QByteArray *status = nullptr)
    {
        std::atomic<bool> done = false;
        SingleInstance::Ask result = SingleInstance::Ask::unusable;
        std::thread other([&] {
            SingleInstance second(name);
            second.setCommand(command);
            result = second.ask(error);
            if (status)
                *status = command == RemoteCommand::report ? second.reportReply() : second.statusReply();
            done = true;
        });
        test::waitUntil([&] { return done.load(); });
        other.join();
        return result;
    }

    QTemporaryDir dir;
    QString name = dir.filePath(u"zelvo.socket"_s);
};

// The lines on the socket are what running instances of older versions read: a newer start asks
// them with the same words, and the running instance takes each as the command it was sent for.
TEST(SingleInstanceRequestTest, TheWordsOnTheSocketStayAsOlderInstancesKnowThem)
{
    using Command = RemoteCommand;
    struct Case
    {
        Command command;
        QByteArray token;
        QByteArray line;
        Command taken;
    };
    const Case cases[] = {
        {Command::start, {}, "reopen\n", Command::start},
        {Command::start, "gnome-shell-1_TIME2", "activate gnome-shell-1_TIME2\n", Command::start},
        {Command::show, {}, "reopen\n", Command::start},
        {Command::show, "token", "activate token\n", Command::start},
        {Command::connect, "token", "connect\n", Command::connect},
        {Command::connectAndWait, {}, "connect-wait\n", Command::connectAndWait},
        {Command::disconnect, {}, "disconnect\n", Command::disconnect},
        {Command::toggle, {}, "toggle\n", Command::toggle},
        {Command::quit, {}, "quit\n", Command::quit},
        {Command::status, {}, "status\n", Command::status},
        {Command::report, {}, "report\n", Command::report},
        // Never sent by the command line; a start if they were.
        {Command::help, {}, "reopen\n", Command::start},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(SingleInstance::requestLine({row.command, row.token}), row.line);
        const std::optional<SingleInstance::Request> taken = SingleInstance::parseRequest(row.line);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->command, row.taken);
        EXPECT_EQ(taken->token, row.taken == Command::start ? row.token : QByteArray());
    }
    for (const QByteArray line : {"help\n", "version\n", "\n", "show\n", "connect", "Connect\n"})
        EXPECT_FALSE(SingleInstance::parseRequest(line)) << line.toStdString();
}

TEST_F(SingleInstanceTest, CommandsReachTheRunningInstanceAndStatusIsAnswered)
{
    using Command = RemoteCommand;
    SingleInstance first(name);
    QSignalSpy commands(&first, &SingleInstance::commandRequested);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    first.setStatusSource([] { return QByteArray(R"({"state":"connected"})"); });
    ASSERT_EQ(first.start(), Start::listening);
    for (const Command command : {Command::connect, Command::disconnect, Command::toggle, Command::quit}) {
        SCOPED_TRACE(int(command));
        QString error;
        EXPECT_EQ(askElsewhere(command, &error), SingleInstance::Ask::answered);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !commands.isEmpty(); }));
        EXPECT_EQ(commands.takeFirst().at(0).value<Command>(), command);
    }
    QString error;
    QByteArray status;
    EXPECT_EQ(askElsewhere(Command::status, &error, &status), SingleInstance::Ask::answered);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(status, R"({"state":"connected"})");
    test::spin(50);
    EXPECT_TRUE(commands.isEmpty()) << "a status changes nothing";
    EXPECT_TRUE(reopens.isEmpty());

    // With none running, asking starts nothing.
    SingleInstance gone(dir.filePath(u"none.socket"_s));
    EXPECT_EQ(gone.ask(), SingleInstance::Ask::nobody);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"none.socket"_s)));
}

// A report is many lines, far longer than a status; it arrives whole, and an instance without one
// to give leaves the asker with an error instead of an empty text.
TEST_F(SingleInstanceTest, AReportArrivesWholeAndChangesNothing)
{
    using Command = RemoteCommand;
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + QByteArray::number(i) + " of the report, ü\n";
    SingleInstance first(name);
    QSignalSpy commands(&first, &SingleInstance::commandRequested);
    first.setStatusSource([] { return QByteArray(R"({"state":"connected"})"); });
    first.setReportSource([&text] { return text; });
    ASSERT_EQ(first.start(), Start::listening);
    QString error;
    QByteArray report;
    EXPECT_EQ(askElsewhere(Command::report, &error, &report), SingleInstance::Ask::answered);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(report.size(), text.size());
    EXPECT_TRUE(report == text);
    QByteArray status;
    EXPECT_EQ(askElsewhere(Command::status, &error, &status), SingleInstance::Ask::answered);
    EXPECT_EQ(status, R"({"state":"connected"})") << "the other answers are as they were";

    SingleInstance without(dir.filePath(u"other.socket"_s));
    ASSERT_EQ(without.start(), Start::listening);
    SingleInstance asker(dir.filePath(u"other.socket"_s));
    asker.setCommand(Command::report);
    std::atomic<bool> done = false;
    SingleInstance::Ask asked = SingleInstance::Ask::nobody;
    std::thread other([&] {
        asked = asker.ask(&error);
        done = true;
    });
    test::waitUntil([&] { return done.load(); });
    other.join();
    EXPECT_EQ(asked, SingleInstance::Ask::answered);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(asker.reportReply().isEmpty());
    test::spin(50);
    EXPECT_TRUE(commands.isEmpty()) << "a report changes nothing";
}

// An instance older than the commands reads the request and closes without a word; one that does
// not answer at all keeps the connection. Both still count as running.
TEST_F(SingleInstanceTest, AnOlderInstanceIsToldApartFromOneThatDoesNotAnswer)
{
    const int fd = bindSocket(name, true);
    std::thread older([fd] {
        const int client = ::accept(fd, nullptr, nullptr);
        char line[64];
        (void)::read(client, line, sizeof line);
        ::close(client);
    });
    QString error;
    EXPECT_EQ(askElsewhere(RemoteCommand::disconnect, &error), SingleInstance::Ask::answered);
    older.join();
    EXPECT_TRUE(error.contains(u"older version"_s)) << error.toStdString();
    // One of the commands' version that knows no report closes the same way.
    std::thread olderStill([fd] {
        const int client = ::accept(fd, nullptr, nullptr);
        char line[64];
        (void)::read(client, line, sizeof line);
        ::close(client);
    });
    error.clear();
    EXPECT_EQ(askElsewhere(RemoteCommand::report, &error), SingleInstance::Ask::answered);
    olderStill.join();
    EXPECT_TRUE(error.contains(u"older version"_s)) << error.toStdString();

    error.clear();
    EXPECT_EQ(askElsewhere(RemoteCommand::status, &error), SingleInstance::Ask::answered);
    EXPECT_TRUE(error.contains(u"did not answer"_s)) << error.toStdString();
    ::close(fd);
}

// A connect that waits is taken at once and answered once more when its attempt is decided, on
// the same connection, however long after the usual answer time; a waiter that gave up is no matter.
TEST_F(SingleInstanceTest, AWaitingConnectIsAnsweredOnceMoreLater)
{
    using Command = RemoteCommand;
    using Wait = SingleInstance::Wait;
    SingleInstance first(name);
    QSignalSpy commands(&first, &SingleInstance::commandRequested);
    std::vector<SingleInstance::Answer> answers;
    first.setConnectWaiter([&](SingleInstance::Answer answer) { answers.push_back(std::move(answer)); });
    ASSERT_EQ(first.start(), Start::listening);

    struct Asked
    {
        std::atomic<bool> taken = false;
        std::atomic<bool> done = false;
        SingleInstance::Ask ask = SingleInstance::Ask::nobody;
        Wait wait = Wait::ended;
        QByteArray reply;
        QString error;
    };
    const auto askAndWait = [this](Asked &asked, std::chrono::milliseconds limit) {
        return std::thread([this, &asked, limit] {
            SingleInstance second(name);
            second.setCommand(Command::connectAndWait);
            asked.ask = second.ask(&asked.error);
            asked.taken = true;
            asked.wait = second.awaitConnect(limit);
            asked.reply = second.connectReply();
            asked.done = true;
        });
    };
    Asked patient;
    std::thread waiting = askAndWait(patient, std::chrono::minutes(1));
    ASSERT_TRUE(test::waitUntil([&] { return patient.taken.load() && answers.size() == 1; }));
    EXPECT_EQ(patient.ask, SingleInstance::Ask::answered);
    EXPECT_TRUE(patient.error.isEmpty()) << patient.error.toStdString();
    test::spin(SingleInstance::answerTimeoutMs + 200);
    EXPECT_FALSE(patient.done) << "kept open past the usual answer time";
    answers.front()(R"({"state":"connected"})");
    ASSERT_TRUE(test::waitUntil([&] { return patient.done.load(); }));
    waiting.join();
    EXPECT_EQ(patient.wait, Wait::answered);
    EXPECT_EQ(patient.reply, R"({"state":"connected"})");
    EXPECT_TRUE(commands.isEmpty()) << "the waiter connects, not the plain command";

    // One that stops waiting first.
    Asked hasty;
    waiting = askAndWait(hasty, std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return hasty.done.load() && answers.size() == 2; }));
    waiting.join();
    EXPECT_EQ(hasty.wait, Wait::timedOut);
    test::spin(50);
    answers.back()(R"({"state":"disconnected","cause":"late"})");
    test::spin(50);

    // Without a waiter, as in an instance older than it, it is not taken.
    SingleInstance older(dir.filePath(u"older.socket"_s));
    ASSERT_EQ(older.start(), Start::listening);
    name = dir.filePath(u"older.socket"_s);
    Asked refused;
    waiting = askAndWait(refused, std::chrono::minutes(1));
    ASSERT_TRUE(test::waitUntil([&] { return refused.done.load(); }));
    waiting.join();
    EXPECT_EQ(refused.ask, SingleInstance::Ask::answered);
    EXPECT_TRUE(refused.error.contains(u"older version"_s)) << refused.error.toStdString();
    EXPECT_EQ(refused.wait, Wait::ended);
}

// Another process of this user that opens connections by the hundred and says nothing: the
// running instance keeps listening and answering, its socket stays, and it holds no more than a
// few descriptors for them, also when it has run out of descriptors and an accept fails.
TEST_F(SingleInstanceTest, AFloodOfSilentClientsNeitherEndsNorFillsTheServer)
{
    using Command = RemoteCommand;
    SingleInstance first(name);
    first.setStatusSource([] { return QByteArray(R"({"state":"connected"})"); });
    ASSERT_EQ(first.start(), Start::listening);
    const int before = openDescriptors();
    const auto answers = [&] {
        QString error;
        QByteArray status;
        return askElsewhere(Command::status, &error, &status) == SingleInstance::Ask::answered &&
               error.isEmpty() && status == R"({"state":"connected"})";
    };
    {
        Flood flood(name, 4 * SingleInstance::maxClients);
        EXPECT_EQ(flood.opened(), 4 * SingleInstance::maxClients);
        EXPECT_TRUE(answers());
        // The asker's connection came after all of the flood's, so every one of those was taken;
        // two more are the pipe to the flood.
        EXPECT_LE(openDescriptors(), before + SingleInstance::maxClients + 2);
    }

    // Fewer descriptors left than the clients it may serve: accepts fail. (The sanitizers' checks
    // need a descriptor of their own now and then; the flood above has run the same code already,
    // so they find what they check known.)
    Flood flood(name, 300);
    auto limit = std::make_optional<DescriptorLimit>(before + 8);
    const int opened = flood.opened();
    limit.reset(); // before anything the test itself needs descriptors for
    EXPECT_EQ(opened, 300);
    EXPECT_TRUE(isSocket(name));
    EXPECT_TRUE(answers()) << "while the flood still holds its connections";
}

// More askers at once than it serves at a time: the rest wait their turn, and each is answered.
TEST_F(SingleInstanceTest, AskersBeyondTheClientsServedAtOnceAreAllAnswered)
{
    SingleInstance first(name);
    first.setStatusSource([] { return QByteArray(R"({"state":"connected"})"); });
    ASSERT_EQ(first.start(), Start::listening);
    std::atomic<int> done = 0;
    std::atomic<int> answered = 0;
    const int count = 3 * SingleInstance::maxClients;
    std::vector<std::thread> askers;
    askers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        askers.emplace_back([&] {
            SingleInstance asker(name);
            asker.setCommand(RemoteCommand::status);
            QString error;
            if (asker.ask(&error) == SingleInstance::Ask::answered && error.isEmpty() &&
                asker.statusReply() == R"({"state":"connected"})")
                ++answered;
            ++done;
        });
    EXPECT_TRUE(test::waitUntil([&] { return done == int(askers.size()); }));
    for (std::thread &asker : askers)
        asker.join();
    EXPECT_EQ(answered, count);
}

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToReopenAndEnds)
{
    SingleInstance first(name);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.start(), Start::listening);
    // No read or write bit for group or others may be set: mode 0600 passes, 0660 does not.
    EXPECT_EQ(QFileInfo(name).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    QString error;
    EXPECT_EQ(startElsewhere(&error), Start::askedRunningOne);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return reopens.count() == 1; }));
    EXPECT_EQ(startElsewhere(), Start::askedRunningOne);
    ASSERT_TRUE(test::waitUntil([&] { return reopens.count() == 2; }));
}

// The second start's token reaches the running instance as it was; what is not a plain printable
// word is not sent, and the reopen comes without it.
TEST_F(SingleInstanceTest, TheSecondStartsTokenTravelsWithTheReopen)
{
    SingleInstance first(name);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.start(), Start::listening);
    // Pairs of the token sent and the one received. A space or line break would break the one-line
    // request apart, é is outside ASCII, and the last token alone has maxRequestBytes bytes, with
    // no room for the rest of a request.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"gnome-shell-1234-host-zelvo-0_TIME98765", "gnome-shell-1234-host-zelvo-0_TIME98765"},
        {"", ""},
        {"two words", ""},
        {"line\nbreak", ""},
        {"caf\xc3\xa9", ""},
        {QByteArray(SingleInstance::maxRequestBytes, 'x'), ""},
    };
    for (const auto &[sent, received] : cases) {
        SCOPED_TRACE(sent.left(40).toStdString());
        QString error;
        EXPECT_EQ(startElsewhere(&error, sent), Start::askedRunningOne);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !reopens.isEmpty(); }));
        EXPECT_EQ(reopens.takeFirst().at(0).toByteArray(), received);
    }
}

// Anything but the two requests gets no answer and opens nothing.
TEST_F(SingleInstanceTest, AnOddRequestIsIgnored)
{
    SingleInstance first(name);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.start(), Start::listening);
    // Two words after activate, an empty token, text after reopen, and 5000 bytes before the line
    // ends.
    for (const QByteArray &request : {QByteArray("activate two words\n"), QByteArray("activate \n"),
                                      QByteArray("reopen now\n"), QByteArray(5000, 'x') + '\n'}) {
        SCOPED_TRACE(request.left(40).toStdString());
        std::atomic<bool> done = false;
        QByteArray reply;
        std::thread client([&] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (socket.waitForConnected(3000)) {
                socket.write(request);
                socket.waitForBytesWritten(3000);
                // Ends when the other side closes or stays silent for three seconds; until then
                // every piece is collected.
                while (socket.waitForReadyRead(3000))
                    reply += socket.readAll();
            }
            done = true;
        });
        test::waitUntil([&] { return done.load(); });
        client.join();
        EXPECT_TRUE(reply.isEmpty());
    }
    test::spin(50);
    EXPECT_TRUE(reopens.isEmpty());
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedInstanceIsReplaced)
{
    {
        SingleInstance ended(name);
        ASSERT_EQ(ended.start(), Start::listening);
    }
    EXPECT_FALSE(QFileInfo::exists(name)); // an orderly end removes it

    bindSocket(name, false);
    ASSERT_TRUE(QFileInfo::exists(name));
    SingleInstance first(name);
    QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.start(), Start::listening);
    EXPECT_EQ(startElsewhere(), Start::askedRunningOne);
    EXPECT_TRUE(test::waitUntil([&] { return reopens.count() == 1; }));
}

TEST_F(SingleInstanceTest, SomethingElseAtThePathIsLeftAlone)
{
    {
        // The inner scope closes the file, so its text is on disk before start() looks at the
        // path.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a socket");
    }
    SingleInstance instance(name);
    QString error;
    EXPECT_EQ(instance.start(&error), Start::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readFile(name), QByteArray("not a socket"));
}

TEST_F(SingleInstanceTest, SocketOfAnotherUserIsNeitherTrustedNorRemoved)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give a socket to another user";
    bindSocket(name, false);
    // The same dead socket owned by this user would be replaced, as an earlier test shows; here
    // the owner alone makes start() fail.
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    SingleInstance instance(name);
    EXPECT_EQ(instance.start(), Start::failed);
    EXPECT_TRUE(QFileInfo::exists(name));
}

TEST_F(SingleInstanceTest, AnInstanceThatDoesNotAnswerStillCountsAsRunning)
{
    const int fd = bindSocket(name, true);
    SingleInstance instance(name);
    QString error;
    // The connection succeeds but no answer comes, so this counts as a running instance with an
    // error, unlike the refused connection of a dead socket.
    EXPECT_EQ(instance.start(&error), Start::askedRunningOne);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(name));
    ::close(fd);
}

// An environment variable set, or with an empty value removed, while this lives.
class Variable
{
public:
    Variable(const char *name, const QByteArray &value) : m_name(name), m_was(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Variable()
    {
        if (m_was.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_was);
    }
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    const char *m_name;
    QByteArray m_was;
};

// Only folders of this user alone: the session folder when it is one, else the private folder
// under the caches folder, never the temporary folder that every account may write in.
TEST(SingleInstanceNameTest, PerUserInTheSessionFolderElseAPrivateOneOfTheCaches)
{
    QTemporaryDir root;
    QTemporaryDir runtime;
    const QString cache = root.filePath(u"home/.cache"_s);
    const QString user = QString::number(::getuid());
    const QString socket = u"/zelvo-"_s + user + u".socket"_s;
    const Variable noRuntime("XDG_RUNTIME_DIR", {});
    auto paths = [&](const QString &runtimeFolder) {
        return SystemPaths(root.path(), {{}, cache, runtimeFolder});
    };
    EXPECT_EQ(SingleInstance::defaultServerName(paths(runtime.path())), runtime.path() + socket);
    const QString cached = cache + u"/Zelvo/private"_s + socket;
    EXPECT_EQ(SingleInstance::defaultServerName(paths(runtime.filePath(u"gone"_s))), cached);
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
    EXPECT_EQ(SingleInstance::defaultServerName(paths(runtime.path())), cached) << "not this user's alone";
    const QString session = root.filePath(u"run/user/"_s + QString::number(::geteuid()));
    ASSERT_TRUE(QDir().mkpath(session));
    ASSERT_TRUE(QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(SingleInstance::defaultServerName(paths({})), session + socket) << "without the variable";

    // What another account put in the temporary folder first changes nothing.
    QTemporaryDir temporary;
    const Variable temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
    ASSERT_TRUE(test::writeFile(temporary.filePath(u"zelvo-"_s + user), "taken"));
    ASSERT_TRUE(QDir().rmdir(session));
    const QString name = SingleInstance::defaultServerName(paths({}));
    EXPECT_EQ(name, cached);
    {
        SingleInstance first(name);
        ASSERT_EQ(first.start(), Start::listening);
        EXPECT_EQ(QFileInfo(cache + u"/Zelvo/private"_s).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
        SingleInstance second(name);
        std::atomic<bool> done = false;
        Start started = Start::failed;
        std::thread other([&] {
            started = second.start();
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
        other.join();
        EXPECT_EQ(started, Start::askedRunningOne);
    }
    EXPECT_EQ(test::readFile(temporary.filePath(u"zelvo-"_s + user)), "taken");
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList{u"zelvo-"_s + user});
}

} // namespace
