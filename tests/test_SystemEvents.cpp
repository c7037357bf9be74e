#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/LogindNetworkManagerEvents.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Debian's python3-dbusmock belongs to Debian's interpreter, not to one found earlier on PATH.
const auto python = QStringLiteral("/usr/bin/python3");
const auto logindPath = QStringLiteral("/org/freedesktop/login1");
const auto logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const auto nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const auto mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Asks the interpreter itself by importing the module. An interpreter that cannot start makes
// waitForFinished() return false, so that counts as not installed, and the exit code is looked at
// only after a normal exit.
bool haveDbusmock()
{
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    return probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// One of dbusmock's templates, serving on the private bus until destroyed.
class Mock
{
public:
    // Returns as soon as the process is launched, before the service has its name on the bus;
    // startMock() does the waiting.
    Mock(const QString &address, const QString &templateName, const QString &parameters = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The --session option below makes dbusmock use this variable, so replacing it is what
        // puts the mock on the private bus instead of the user's session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                              QStringLiteral("--template"), templateName};
        if (!parameters.isEmpty())
            arguments << QStringLiteral("--parameters") << parameters;
        process.start(python, arguments);
    }
    ~Mock()
    {
        // Waiting after the kill reaps the process, but the bus daemon may notice the lost
        // connection a little later. A test that reuses the service name has to wait for that
        // separately.
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

// Keeps what was heard in the order it was emitted. Being the context object of its connections,
// it can be destroyed before the events without leaving a callback behind.
class Recorder : public QObject
{
public:
    explicit Recorder(SystemEvents &events)
    {
        connect(&events, &SystemEvents::aboutToSleep, this, [this] { heard.push_back("sleep"); });
        connect(&events, &SystemEvents::wokeUp, this, [this] { heard.push_back("wake"); });
        connect(&events, &SystemEvents::networkUp, this, [this] { heard.push_back("up"); });
        connect(&events, &SystemEvents::networkDown, this, [this] { heard.push_back("down"); });
    }
    std::vector<std::string> heard;
};

class SystemEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        if (!haveDbusmock())
            GTEST_SKIP() << "python3-dbusmock is not installed (scripts/setup installs it)";
        test = bus.connect(QStringLiteral("test"));
    }

    // Returns once the service name is registered. A timeout is a non-fatal failure, so the caller
    // still gets the mock and its process is still ended.
    std::unique_ptr<Mock> startMock(const QString &templateName, const QString &service,
                                    const QString &parameters = {})
    {
        auto mock = std::make_unique<Mock>(bus.address, templateName, parameters);
        EXPECT_TRUE(test::waitUntil([&] { return test.interface()->isServiceRegistered(service).value(); }))
            << "dbusmock's " << templateName.toStdString() << " did not start";
        return mock;
    }

    // Opens the connection under the name "events", which settle() looks up again, so this must
    // run first. The recorder is attached after construction and hears nothing emitted before
    // that.
    void makeEvents()
    {
        events = std::make_unique<LogindNetworkManagerEvents>(bus.connect(QStringLiteral("events")));
        recorder = std::make_unique<Recorder>(*events);
    }

    // A call through the events' own connection: what a service sent before its answer has
    // arrived by then, and is handed out here.
    void settle(const QString &service, const QString &path)
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusConnection(QStringLiteral("events")).call(ping);
        QCoreApplication::processEvents();
    }

    QDBusMessage callMock(const QString &path, const QString &service, const QString &method,
                          const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, mockInterface, method);
        call.setArguments(arguments);
        return test.call(call);
    }

    // Has the mock emit the signal, so it comes from the real owner of the logind name. EmitSignal
    // takes the signal's arguments as a list of variants, hence the nested wrapping of one
    // boolean. A failed assertion leaves this helper, not the test that called it.
    void prepareForSleep(bool start)
    {
        const QDBusMessage reply =
            callMock(logindPath, QStringLiteral("org.freedesktop.login1"), QStringLiteral("EmitSignal"),
                     {logindManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                      QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(start))})});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // The sleep locks logind holds now: (what, who, why, mode) of each.
    std::vector<QStringList> inhibitors()
    {
        const QDBusMessage reply =
            test.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), logindPath,
                                                     logindManager, QStringLiteral("ListInhibitors")));
        std::vector<QStringList> locks;
        // An error looks the same as holding no locks, so a test that waits for zero should first
        // have seen one.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return locks;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            // The fields must be read in the order of the reply's structure, including the uid and
            // pid that are then dropped.
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            locks.push_back({what, who, why, mode});
        }
        list.endArray();
        return locks;
    }

    // Members are destroyed in reverse order: the recorder, then the events, then the connection,
    // and the bus last. The member named test does not hide the namespace in test::waitUntil,
    // because a name before :: is looked up among namespaces and types.
    test::PrivateBus bus;
    QDBusConnection test{QString()};
    std::unique_ptr<LogindNetworkManagerEvents> events;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(SystemEventsTest, SleepAndWakeArriveInOrderWithTheDelayLockLetGoBetween)
{
    const auto logind = startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    makeEvents();
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1u; }));
    EXPECT_EQ(inhibitors().front(),
              (QStringList{QStringLiteral("sleep"), QStringLiteral("Zelvo"),
                           QStringLiteral("Stopping the VPN tunnel before sleep"), QStringLiteral("delay")}));

    // The lock holds the sleep while the handlers run, and not a moment after. A child started
    // while it is held does not keep it.
    settle(QStringLiteral("org.freedesktop.login1"), logindPath);
    // The lock is an open file descriptor and lasts until its last copy is closed. The round trip
    // above lets the reply carrying it arrive first, so the child starts while it is held; an
    // inherited copy would keep the lock for the child's 60 seconds.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    // No real count would be 99, so the check below also fails if the handler never ran.
    std::size_t locksDuringSleep = 99;
    QObject::connect(events.get(), &SystemEvents::aboutToSleep, recorder.get(),
                     [&] { locksDuringSleep = inhibitors().size(); });
    prepareForSleep(true);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->heard == (std::vector<std::string>{"sleep"}); }));
    EXPECT_EQ(locksDuringSleep, 1u);
    // The child is still running here, so reaching zero shows that it holds no copy.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 0u; }));
    child.kill();
    child.waitForFinished();

    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return recorder->heard == (std::vector<std::string>{"sleep", "wake"});
    }));
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1u; }));

    // A second round goes the same way, and the lock goes with the object.
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return recorder->heard == (std::vector<std::string>{"sleep", "wake", "sleep", "wake"});
    }));
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1u; }));
    events.reset();
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 0u; }));
}

TEST_F(SystemEventsTest, ASleepSignalFromAnotherClientIsNotBelieved)
{
    const auto logind = startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    makeEvents();
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1u; }));

    // Path, interface and member match the real signal; just the sender differs. Had it been
    // believed, the list would begin with "sleep" and never equal the lone "wake" awaited below.
    QDBusMessage forged =
        QDBusMessage::createSignal(logindPath, logindManager, QStringLiteral("PrepareForSleep"));
    forged << true;
    ASSERT_TRUE(test.send(forged));
    // logind's own signal, sent after the forged one, arrives after it.
    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->heard == (std::vector<std::string>{"wake"}); }));
    settle(QStringLiteral("org.freedesktop.login1"), logindPath);
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"wake"}));
    // Still exactly one: the forged signal did not release the lock, and a wake without a sleep
    // did not add a second.
    EXPECT_EQ(inhibitors().size(), 1u);
}

TEST_F(SystemEventsTest, NetworkNewsIsToldOnlyOnAChangeIntoConnectedOrDisconnected)
{
    struct Case
    {
        const char *name;
        uint start;
        std::vector<uint> states;
        std::vector<std::string> heard;
    };
    // Compare two cases starting at 20: 40, 30, 20 is silent, but 40, 50, 30, 20 gives "down",
    // because 50 already counts as a connection to lose. In the long case 20, 10, 20 yields one
    // "down" between them, and the repeated 70 adds no second "up". An "up" needs no "down" before
    // it, as 70, 50, 70 shows.
    const std::vector<Case> cases = {
        {"the state it started in", 70, {70}, {}},
        {"lost and found again", 70, {50, 30, 20, 10, 20, 40, 50, 60, 70, 70}, {"down", "up"}},
        {"back from disconnected", 20, {70}, {"up"}},
        {"local only, then global again", 70, {50, 70}, {"up"}},
        {"a new connection on the way", 70, {40, 70}, {"up"}},
        {"unknown is not down", 70, {0, 70}, {"up"}},
        {"down stays down", 20, {10, 20}, {}},
        {"connecting without getting there", 20, {40, 30, 20}, {}},
        {"a local connection that goes away", 20, {40, 50, 30, 20}, {"down"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nm =
            startMock(QStringLiteral("networkmanager"), QStringLiteral("org.freedesktop.NetworkManager"),
                      QStringLiteral(R"({"State": %1})").arg(c.start));
        makeEvents();
        // The state at start is read before any news arrives, and is none itself.
        settle(QStringLiteral("org.freedesktop.NetworkManager"), nmPath);
        for (uint state : c.states) {
            const QDBusMessage reply = callMock(nmPath, QStringLiteral("org.freedesktop.NetworkManager"),
                                                QStringLiteral("SetGlobalConnectionState"), {state});
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        // Some cases expect silence, which cannot be waited for; after this round trip, news still
        // on its way has been delivered.
        settle(QStringLiteral("org.freedesktop.NetworkManager"), nmPath);
        EXPECT_EQ(recorder->heard, c.heard);
        recorder.reset();
        events.reset();
        // Qt keeps a named connection until told to drop it, and the next case opens a fresh one
        // under the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("events"));
        nm.reset();
        // Without this wait, the next startMock() could find the old mock's name still registered
        // and return before the new one is serving.
        ASSERT_TRUE(test::waitUntil([&] {
            return !test.interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                        .value();
        }));
    }
}

TEST_F(SystemEventsTest, WithoutEitherServiceNothingIsHeardAndLittleIsSaid)
{
    // Static so that the handler below can count without a capture; a lambda with captures does
    // not convert to the plain function pointer Qt takes. It keeps its value between repeated
    // runs, hence the reset.
    static int lines = 0;
    lines = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("zelvo.systemevents.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++lines; });
    makeEvents();
    // Signals under the services' names from a client that owns neither.
    QDBusMessage sleep =
        QDBusMessage::createSignal(logindPath, logindManager, QStringLiteral("PrepareForSleep"));
    sleep << true;
    QDBusMessage network = QDBusMessage::createSignal(
        nmPath, QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"));
    network << 20u;
    ASSERT_TRUE(test.send(sleep));
    ASSERT_TRUE(test.send(network));

    // logind arriving later is heard from, and the lock is taken then.
    const auto logind = startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    // The events object was made before logind existed, so this lock shows that it noticed the
    // service appear. The lone "wake" below also shows that neither stray signal was heard.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1u; }));
    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->heard == (std::vector<std::string>{"wake"}); }));

    // Nor is a bus that cannot be reached any trouble.
    LogindNetworkManagerEvents unreachable(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    // The handler is process-wide and swallows messages, so the previous one goes back for the
    // tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // One line for the missing logind, one for the bus that is not there.
    EXPECT_LE(lines, 2);
}

} // namespace
