/*
 * Drives a RemoteControl built on a real AppModel and AppDelegate, with a shell script standing in
 * for the sstpc client and a fake root for the files it reads. The fixture wires the objects up
 * afresh for a test and records show requests and terminations instead of opening windows or
 * quitting. The tests then come in from outside: through gdbus, through a second bus connection
 * that listens for announcements, or by starting the real executable against this process. This
 * process is the server in those exchanges, so its event loop has to keep running while a child
 * waits for its answer. Client scripts and counter files must be in place before the connect that
 * is to use them.
 */
#include "FakeServices.h"
#include "ReconnectFakes.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Reconnector.h"
#include "app/RemoteControl.h"
#include "app/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QProcess>

#include <algorithm>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

using State = VPNController::State;

namespace {

// A tunnel client that comes up on ppp0 with both addresses at once and runs until it is stopped.
const char *upClient = R"sh(trap 'exit 0' TERM
echo "Using interface ppp0"
echo "local  IP address 10.0.0.2"
echo "remote IP address 10.0.0.1"
while :; do sleep 0.05; done)sh";

// What a finished program left behind; out and err are decoded as UTF-8 and keep their trailing
// newline, so exact comparisons have to include it.
struct Ran
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program while this process's event loop goes on, so that it can talk to what this
// process serves.
Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    // With the default argument nothing is set and the child inherits this process's environment,
    // which is how gdbus finds the same session bus.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    // QProcess::waitForFinished would block this thread, and a child waiting for a reply from the
    // object served here would hang until its own timeout.
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The environment of a later start from a terminal: in English, with this runtime folder and
// without a display, which talking to one that runs does not need.
QProcessEnvironment commandEnvironment(const QString &runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replacing the folder decides where the child looks for a running instance's socket. The rest
    // is inherited, DBUS_SESSION_BUS_ADDRESS included where it is set, so the child still reaches
    // the test's bus although its runtime folder is a different one.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// What a connection of its own, as another program's, hears of the properties.
class PropertiesListener : public QObject
{
    Q_OBJECT

public:
    // A named connection is separate from sessionBus() and has its own unique name, so the signals
    // it gets have really travelled over the bus.
    PropertiesListener()
        : m_observer(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer")))
    {
        // The slot's parameters must match the signal's signature of string, map and string list,
        // or the connection is refused and listening stays false. Tests assert listening first,
        // since otherwise silence would look the same as nothing being announced.
        listening = m_observer.connect(
            QString::fromLatin1(RemoteControl::serviceName), QString::fromLatin1(RemoteControl::objectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
            SLOT(changed(QString, QVariantMap, QStringList)));
    }
    // connectToBus returns the existing connection for a name it knows, so the name is dropped
    // here for the next listener to get a fresh one. m_observer still holds the connection at this
    // point, which closes as that member is destroyed.
    ~PropertiesListener() override { QDBusConnection::disconnectFromBus(QStringLiteral("observer")); }

    bool listening = false;
    std::vector<std::pair<QString, QVariantMap>> heard;

private:
    QDBusConnection m_observer;

public slots:
    void changed(const QString &interface, const QVariantMap &values, const QStringList &)
    {
        // Kept in order of arrival, one entry per signal, so tests can check both the sequence and
        // that nothing was announced twice. The list of invalidated names is ignored.
        heard.emplace_back(interface, values);
    }
};

class RemoteControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path is kept because configure() saves it as the client to run.
        sstpc = fake.program(QStringLiteral("/usr/sbin/sstpc"), QString::fromLatin1(upClient));
        AppDelegate::Options options;
        // Work the delegate wants to do later is dropped, so nothing delayed fires in the middle
        // of a test.
        options.schedule = [](std::chrono::milliseconds, const std::function<void()> &) {};
        // Quitting is counted; really ending the application would take the test process with it.
        options.terminate = [this] { ++terminations; };
        model = std::make_unique<AppModel>(fake.services());
        delegate = std::make_unique<AppDelegate>(&model->vpn(), std::move(options));
        remote = std::make_unique<RemoteControl>(*model, *delegate,
                                                 [this](const QByteArray &token) { shows.push_back(token); });
    }

    void TearDown() override
    {
        // The client's end is awaited while model, delegate and remote all still exist, since the
        // wait runs the event loop and the ending is reported through them.
        model->vpn().disconnect();
        EXPECT_TRUE(test::waitUntil([this] { return !model->vpn().hasProcess(); }));
        remote.reset();
    }

    // The kernel's counters of ppp0 under the fake root.
    void counters(quint64 received, quint64 sent)
    {
        // Same layout as the kernel's: one decimal number and a newline per file. ASSERT_TRUE in a
        // void helper leaves just the helper, so the test itself goes on after a failure here.
        const QString folder = fake.at(u"/sys/class/net/ppp0/statistics/"_s);
        QDir().mkpath(folder);
        ASSERT_TRUE(test::writeFile(folder + u"rx_bytes"_s, QByteArray::number(received) + '\n'));
        ASSERT_TRUE(test::writeFile(folder + u"tx_bytes"_s, QByteArray::number(sent) + '\n'));
    }

    // Saves complete settings that point at the fixture's client script. Tests call it after
    // publishing or listening when the change itself is to be seen, and leave it out when missing
    // settings are the subject.
    void configure()
    {
        ASSERT_TRUE(test::saveConfig(*model, QStringLiteral("vpn.example.com"), QStringLiteral("alice"),
                                     QStringLiteral("secret"), sstpc));
    }

    bool reaches(State state)
    {
        // Compares the present state and not a history, so it suits states that last; a state
        // passed through quickly can be missed. The result is false if the wait runs out.
        return test::waitUntil([&] { return model->vpn().state() == state; });
    }

    // The call list begins with the full method name, which completes the trailing --method
    // option, and goes on with that method's arguments. For method("Connect") it is the interface
    // name, a dot and Connect, with nothing after it.
    static Ran gdbus(const QString &destination, const QStringList &call)
    {
        return run(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                               destination, QStringLiteral("--object-path"),
                               QString::fromLatin1(RemoteControl::objectPath), QStringLiteral("--method")} +
                       call);
    }
    static Ran method(const QString &name)
    {
        return gdbus(QString::fromLatin1(RemoteControl::serviceName),
                     {QString::fromLatin1(RemoteControl::interfaceName) + u'.' + name});
    }
    // GetAll as gdbus prints it.
    static QString properties()
    {
        // A failed call prints its error to the other stream, so the text is empty then and the
        // comparisons made on it fail.
        return gdbus(QString::fromLatin1(RemoteControl::serviceName),
                     {QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                      QString::fromLatin1(RemoteControl::interfaceName)})
            .out;
    }

    // The order of these members matters: they are destroyed in reverse, so remote goes before the
    // delegate and model it was built from, and those before the fakes underneath.
    test::FakeServices fake;
    QString sstpc;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<RemoteControl> remote;
    // Activation tokens in the order the show requests came; a request without one adds an empty
    // entry, so the size counts requests.
    std::vector<QByteArray> shows;
    int terminations = 0;
};

TEST_F(RemoteControlTest, MethodsAndPropertiesOverTheSessionBus)
{
    QString error;
    ASSERT_TRUE(remote->publish(QDBusConnection::sessionBus(), &error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The interface offers the methods the command table names, no other.
    const auto *adaptor = remote->findChild<QDBusAbstractAdaptor *>();
    ASSERT_NE(adaptor, nullptr);
    std::set<QByteArray> offered;
    // Starting at methodOffset leaves out what QObject and QDBusAbstractAdaptor bring along, such
    // as deleteLater. Signals the adaptor declared itself would be counted too.
    for (int i = adaptor->metaObject()->methodOffset(); i < adaptor->metaObject()->methodCount(); ++i)
        offered.insert(adaptor->metaObject()->method(i).name());
    std::set<QByteArray> named;
    // Rows without a bus method are commands of the command line alone. Comparing the two sets
    // catches a difference either way: a method without a row, or a row whose method is missing.
    for (const RemoteCommandRow &row : RemoteCommands::all()) {
        if (row.busMethod)
            named.insert(row.busMethod);
    }
    EXPECT_EQ(offered, named);
    configure();
    // The whole reply is compared, so a property added, renamed or given another type breaks this
    // line. The names stand in alphabetical order because a QVariantMap sorts by key, and gdbus
    // writes the type before 64-bit numbers.
    EXPECT_EQ(properties(),
              u"({'BytesReceived': <uint64 0>, 'BytesSent': <uint64 0>, 'ConnectedSince': <''>, "
              "'Interface': <''>, 'LastResult': <''>, 'LocalAddress': <''>, 'Outcome': <''>, "
              "'ReconnectAt': <''>, 'RemoteAddress': <''>, 'Server': <'vpn.example.com'>, "
              "'SettingsProblem': <''>, 'State': <'disconnected'>},)\n"_s);
    counters(1234, 567);

    // Exit code 0 says that the call was answered, not that the tunnel is up, so the state is
    // awaited separately.
    EXPECT_EQ(method(u"Connect"_s).exitCode, 0);
    ASSERT_TRUE(reaches(State::connected)) << model->vpn().log().toStdString();
    const QString up = properties();
    EXPECT_TRUE(up.contains(u"'State': <'connected'>"_s)) << up.toStdString();
    EXPECT_TRUE(up.contains(u"'LocalAddress': <'10.0.0.2'>"_s)) << up.toStdString();
    EXPECT_TRUE(up.contains(u"'RemoteAddress': <'10.0.0.1'>"_s)) << up.toStdString();
    // An ISO date parses as UTC when it carries the Z suffix; without it Qt would take the text
    // for local time and the timeSpec check would fail.
    const QDateTime since = QDateTime::fromString(remote->connectedSince(), Qt::ISODate);
    EXPECT_TRUE(since.isValid() && since.timeSpec() == Qt::UTC) << remote->connectedSince().toStdString();
    EXPECT_TRUE(up.contains(u"'ConnectedSince': <'"_s + remote->connectedSince() + u"'>"_s));
    EXPECT_TRUE(up.contains(u"'Interface': <'ppp0'>"_s)) << up.toStdString();
    EXPECT_TRUE(up.contains(u"'BytesReceived': <uint64 1234>, 'BytesSent': <uint64 567>"_s))
        << up.toStdString();
    // No window and no timer: asking reads the counters, once a second at most.
    counters(5'000'000'000, 600);
    // 5,000,000,000 is above 4,294,967,295, so a counter cut to 32 bits anywhere on the way would
    // show here. The reply is asked for again and again because an early call may still get the
    // previous reading.
    EXPECT_TRUE(
        test::waitUntil([] { return properties().contains(u"'BytesReceived': <uint64 5000000000>"_s); }));

    // A second connect leaves the tunnel that is up alone.
    EXPECT_EQ(method(u"Connect"_s).exitCode, 0);
    // Gives a wrongly started second attempt time to change the state before it is checked.
    test::spin(50);
    EXPECT_EQ(model->vpn().state(), State::connected);

    EXPECT_EQ(method(u"Disconnect"_s).exitCode, 0);
    ASSERT_TRUE(reaches(State::disconnected));
    const QString down = properties();
    EXPECT_TRUE(down.contains(u"'Outcome': <'ended-by-user'>"_s)) << down.toStdString();
    EXPECT_TRUE(down.contains(u"'ConnectedSince': <''>"_s)) << down.toStdString();
    EXPECT_TRUE(down.contains(u"'Interface': <''>"_s)) << down.toStdString();
    // Both values are the last ones written, 5,000,000,000 and 600, not the 1234 and 567 from the
    // start. The same numbers are rounded in LastResult below, in decimal units: 5.0 GB and 600 B.
    EXPECT_TRUE(down.contains(u"'BytesReceived': <uint64 5000000000>, 'BytesSent': <uint64 600>"_s))
        << "the totals stay after the end\n"
        << down.toStdString();
    EXPECT_TRUE(down.contains(u"'LastResult': <'Received 5.0 GB, sent 600 B'>"_s)) << down.toStdString();

    EXPECT_EQ(method(u"Show"_s).exitCode, 0);
    // Show carries no argument on the bus, so the callback gets an empty token, and exactly one.
    EXPECT_EQ(shows, std::vector<QByteArray>{QByteArray()});
    EXPECT_EQ(method(u"Quit"_s).exitCode, 0) << "the answer leaves before the application ends";
    EXPECT_TRUE(test::waitUntil([this] { return terminations == 1; }));

    // Connect takes no arguments; a call that brings one has to be turned down.
    const Ran wrong = gdbus(QString::fromLatin1(RemoteControl::serviceName),
                            {QString::fromLatin1(RemoteControl::interfaceName) + u".Connect"_s, u"now"_s});
    EXPECT_NE(wrong.exitCode, 0);
    const Ran write =
        gdbus(QString::fromLatin1(RemoteControl::serviceName),
              {u"org.freedesktop.DBus.Properties.Set"_s, QString::fromUtf8(RemoteControl::interfaceName),
               u"State"_s, u"<'connected'>"_s});
    EXPECT_NE(write.exitCode, 0) << "the properties are read-only";
    // The refused write must also have left the value itself untouched.
    EXPECT_EQ(remote->state(), u"disconnected"_s);
}

// Each change is announced once, with only the properties that changed.
TEST_F(RemoteControlTest, PropertiesChangedAnnouncesWhatChanged)
{
    ASSERT_TRUE(remote->publish(QDBusConnection::sessionBus()));
    PropertiesListener listener;
    ASSERT_TRUE(listener.listening);
    configure();
    ASSERT_TRUE(test::waitUntil([&] { return !listener.heard.empty(); }));
    // The map holds Server alone: the other properties have the same values before and after the
    // settings are saved.
    EXPECT_EQ(listener.heard.back().second, (QVariantMap{{u"Server"_s, u"vpn.example.com"_s}}));

    // Called directly in this process; the announcements still reach the listener by way of the
    // bus.
    remote->Connect();
    ASSERT_TRUE(reaches(State::connected));
    remote->Disconnect();
    ASSERT_TRUE(reaches(State::disconnected));
    // The outcome is decided as the tunnel ends.
    ASSERT_TRUE(test::waitUntil([&] {
        // The state is read in this process while the announcements travel over the bus, so they
        // can arrive after reaches() has returned.
        return std::any_of(listener.heard.begin(), listener.heard.end(),
                           [](const auto &heard) { return heard.second.contains(u"Outcome"_s); });
    }));
    // Leaves time for surplus announcements to arrive, which the exact list of states below would
    // then show.
    test::spin(50);

    QVariantMap latest;
    QStringList states;
    for (const auto &[interface, values] : listener.heard) {
        EXPECT_EQ(interface, QString::fromUtf8(RemoteControl::interfaceName));
        EXPECT_FALSE(values.isEmpty());
        if (values.contains(u"State"_s))
            states.append(values.value(u"State"_s).toString());
        // Later values replace earlier ones, so this ends up holding the last announced value of
        // the properties that were heard.
        latest.insert(values);
    }
    EXPECT_EQ(states, QStringList({u"connecting"_s, u"connected"_s, u"disconnecting"_s, u"disconnected"_s}));
    EXPECT_EQ(latest.value(u"LocalAddress"_s), u""_s) << "cleared again as the tunnel ended";
    EXPECT_EQ(latest.value(u"Outcome"_s), u"ended-by-user"_s);
}

// An end is heard as one LastResult, with its cause and totals, and the next Connect clears it once.
TEST_F(RemoteControlTest, OneEndingIsAnnouncedAsOneLastResult)
{
    // This client ends by itself. The pause of 0.2 seconds keeps the tunnel up long enough for
    // reaches(connected) to see it before the error lines and exit code 255 follow.
    const QString lost = fake.program(QStringLiteral("/usr/sbin/sstpc-lost"), QStringLiteral(R"sh(
echo "Using interface ppp0"
echo "local  IP address 10.0.0.2"
sleep 0.2
echo "Dec 21 07:58:40 sstpc[7]: Unrecoverable SSL error"
echo "Dec 21 07:58:40 sstpc[7]: Connection was aborted, Unknown Status Attribute"
echo "Sent 600 bytes, received 1234 bytes."
exit 255)sh"));
    ASSERT_TRUE(remote->publish(QDBusConnection::sessionBus()));
    PropertiesListener listener;
    ASSERT_TRUE(listener.listening);
    ASSERT_TRUE(test::saveConfig(*model, QStringLiteral("vpn.example.com"), QStringLiteral("alice"),
                                 QStringLiteral("secret"), lost));
    // Collects the empty values as well, because clearing the result is an announcement the test
    // counts.
    auto results = [&listener] {
        QStringList heard;
        for (const auto &[interface, values] : listener.heard) {
            if (values.contains(u"LastResult"_s))
                heard.append(values.value(u"LastResult"_s).toString());
        }
        return heard;
    };
    // Three parts: the cause read from the client's messages, the exit code 255, and the totals
    // from its last line, where 1234 bytes become 1.2 kB and 600 stay 600 B.
    const QString ended =
        u"Ended: the server ended the connection — Exited with code 255 — Received 1.2 kB, sent 600 B"_s;
    // The second round is what shows the clearing: at the first Connect LastResult is already
    // empty, so nothing changes and nothing is announced. That gives the ending, one empty value
    // and the ending again.
    for (int round = 0; round < 2; ++round) {
        remote->Connect();
        ASSERT_TRUE(reaches(State::connected));
        ASSERT_TRUE(test::waitUntil([this] { return !model->vpn().hasProcess(); }));
        ASSERT_TRUE(test::waitUntil([&] { return !results().isEmpty() && results().back() == ended; }))
            << results().join(u" | "_s).toStdString();
        // A doubled announcement would come in during this time and lengthen the list.
        test::spin(50);
    }
    EXPECT_EQ(results(), QStringList({ended, u""_s, ended}))
        << "each end once; cleared once at the next Connect";
    EXPECT_EQ(remote->lastResult(), ended);
}

// While a try is to come by itself the state says so, with the time it is due.
TEST_F(RemoteControlTest, APendingReconnectIsAStateWithItsTime)
{
    fake.program(QStringLiteral("/usr/sbin/sstpc"), QStringLiteral(R"sh(
echo "local  IP address 10.0.0.2"
echo "No response to 4 echo-requests"
exit 0)sh"));
    auto timer = std::make_shared<test::FakeReconnectTimer>();
    // The timer must be in place before fake.services() is called for the new model, whose
    // reconnector is to use it in place of real waiting.
    fake.reconnectTimer = timer;
    // remote and delegate were built on the old model, so they go before the assignment below
    // destroys it.
    remote.reset();
    delegate.reset();
    model = std::make_unique<AppModel>(fake.services());
    delegate = std::make_unique<AppDelegate>(&model->vpn(), AppDelegate::Options{});
    remote = std::make_unique<RemoteControl>(*model, *delegate, nullptr);
    configure();
    ASSERT_TRUE(model->setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());

    remote->Connect();
    ASSERT_TRUE(
        test::waitUntil([&] { return model->reconnector().status() == Reconnector::Status::waiting; }));
    const RemoteStatus &status = remote->status();
    EXPECT_EQ(status.state, u"reconnecting"_s);
    EXPECT_FALSE(status.tunnelUp());
    const QDateTime due = QDateTime::fromString(status.reconnectAt, Qt::ISODate);
    ASSERT_TRUE(due.isValid() && due.timeSpec() == Qt::UTC) << status.reconnectAt.toStdString();
    // Compared as text because Qt::ISODate drops the milliseconds: nextTryAt() may carry a
    // fraction of a second that the status does not.
    EXPECT_EQ(status.reconnectAt, model->reconnector().nextTryAt()->toUTC().toString(Qt::ISODate));
    // An exit code of 0 reads as plain "Exited", where 255 would be named. The script prints no
    // totals, so no third part follows.
    EXPECT_EQ(status.lastResult, u"Ended: the link was lost — Exited"_s);
    EXPECT_EQ(RemoteStatus::fromJson(status.toJson()), status);
    // The status and its JSON hold the time in UTC, and the text for people turns it into local
    // time.
    const QString text = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(
        text.startsWith(u"State: Reconnecting at "_s + due.toLocalTime().toString(u"HH:mm:ss"_s) + u"\n"_s))
        << text.toStdString();

    // Called off, it is disconnected again, under the same end.
    model->reconnector().cancel();
    // Checked without waiting: cancel() has to take effect before it returns.
    EXPECT_EQ(remote->status().state, u"disconnected"_s);
    EXPECT_EQ(remote->status().reconnectAt, u""_s);
    EXPECT_EQ(remote->status().lastResult, u"Ended: the link was lost — Exited"_s);
}

// Counters that move every second are announced at most once a second, with the latest values.
TEST_F(RemoteControlTest, CountersAreAnnouncedAtMostOnceASecond)
{
    ASSERT_TRUE(remote->publish(QDBusConnection::sessionBus()));
    PropertiesListener listener;
    ASSERT_TRUE(listener.listening);
    configure();
    counters(100, 10);
    remote->Connect();
    ASSERT_TRUE(reaches(State::connected));

    // The three samples are taken back to back, well inside one second, so at least the middle
    // value has to be swallowed by the limit.
    for (quint64 received : {2000, 3000, 4000}) {
        counters(received, 10);
        ASSERT_TRUE(model->vpn().traffic().sample());
    }
    EXPECT_EQ(remote->status().bytesReceived, 4000u) << "the properties read the latest at once";
    auto heard = [&listener] {
        QList<qulonglong> values;
        for (const auto &[interface, changed] : listener.heard) {
            if (changed.contains(u"BytesReceived"_s))
                values.append(changed.value(u"BytesReceived"_s).toULongLong());
        }
        return values;
    };
    // The last value has to come through once the second is over, or listeners would be left with
    // an old one.
    ASSERT_TRUE(test::waitUntil([&] { return !heard().isEmpty() && heard().back() == 4000; }));
    // Nothing is claimed about 2000, which may or may not have been announced before the later
    // samples replaced it.
    EXPECT_FALSE(heard().contains(3000)) << "a value within the second is never announced";
}

// Another process holding the name (a second Zelvo on the same bus) leaves the object reachable
// under this connection's own name, and nothing else fails.
TEST_F(RemoteControlTest, ANameTakenAlreadyDoesNotStopTheObject)
{
    // A second connection within this process has a unique name of its own, so to the bus it is as
    // foreign as another program.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    ASSERT_TRUE(other.registerService(QString::fromLatin1(RemoteControl::serviceName)));
    QString error;
    // Success together with an error text: the object is registered, and the text reports the name
    // that could not be had.
    EXPECT_TRUE(remote->publish(QDBusConnection::sessionBus(), &error));
    EXPECT_FALSE(error.isEmpty());
    // The unique name works as a destination whoever owns the well-known one.
    const Ran reply = gdbus(QDBusConnection::sessionBus().baseService(),
                            {u"org.freedesktop.DBus.Properties.Get"_s,
                             QString::fromUtf8(RemoteControl::interfaceName), u"State"_s});
    EXPECT_EQ(reply.out, u"(<'disconnected'>,)\n"_s) << reply.err.toStdString();
    // Leaving gives back only a name of its own.
    remote.reset();
    EXPECT_EQ(QDBusConnection::sessionBus()
                  .interface()
                  ->serviceOwner(QString::fromUtf8(RemoteControl::serviceName))
                  .value(),
              other.baseService());
    // Makes the name "other" free for connectToBus again. The local variable still refers to the
    // connection, which closes and gives up the service name when the test's body ends.
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    remote = std::make_unique<RemoteControl>(*model, *delegate, nullptr);
}

// The real command line against a running instance served here, on fakes.
TEST_F(RemoteControlTest, TheCommandLineReadsAndDrivesTheRunningInstance)
{
    QTemporaryDir runtime;
    // The server name is derived from the temporary folder, and the child gets the same folder as
    // XDG_RUNTIME_DIR, so both arrive at the same socket without meeting an instance in the user's
    // real session.
    const QString name = SingleInstance::defaultServerName(SystemPaths({}, {{}, {}, runtime.path()}));
    SingleInstance instance(name);
    ASSERT_EQ(instance.start(), SingleInstance::Start::listening);
    // instance is local to this test and goes before TearDown resets remote, so these handlers do
    // not outlive what they use.
    QObject::connect(&instance, &SingleInstance::commandRequested, remote.get(),
                     [this](RemoteCommand command) { remote->run(command); });
    instance.setStatusSource([this] { return remote->currentStatus().toJson(); });
    QObject::connect(&instance, &SingleInstance::reopenRequested,
                     [this](const QByteArray &token) { shows.push_back(token); });
    const QProcessEnvironment environment = commandEnvironment(runtime.path());
    auto zelvo = [&](const QStringList &arguments) {
        return run(QStringLiteral(ZELVO_EXECUTABLE), arguments, environment);
    };
    configure();
    counters(12'345'678, 1'100'000);

    Ran status = zelvo({u"--status"_s});
    // --status answers with its exit code too: 0 when connected, 1 when not, which scripts can use
    // without reading the text.
    EXPECT_EQ(status.exitCode, 1) << "not connected";
    EXPECT_TRUE(status.out.startsWith(u"State: Disconnected\nServer: vpn.example.com\n"_s))
        << status.out.toStdString();

    EXPECT_EQ(zelvo({u"--connect"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::connected));
    status = zelvo({u"--status"_s});
    EXPECT_EQ(status.exitCode, 0);
    // The time connected is matched up to the minutes, since the seconds depend on how fast the
    // test runs. 12,345,678 bytes read as 12.3 MB and 1,100,000 as 1.1 MB.
    for (const char *line :
         {"State: Connected\n", "Local address: 10.0.0.2\n", "Remote address: 10.0.0.1\n",
          "Time connected: 0:00:", "Interface: ppp0\n", "Received: 12.3 MB\n", "Sent: 1.1 MB\n"})
        EXPECT_TRUE(status.out.contains(QString::fromUtf8(line))) << line << "\n" << status.out.toStdString();
    const Ran json = zelvo({u"--status"_s, u"--json"_s});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(json.out.endsWith(u"}\n"_s));
    // The counter files do not change between the two readings, so the whole status can be
    // compared and not just single fields.
    EXPECT_EQ(RemoteStatus::fromJson(json.out.toUtf8()), remote->status());
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"state"_s), u"connected"_s);
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"bytesSent"_s), 1'100'000);

    // The same option goes both ways: here it ends the tunnel that is up, and the next time it
    // starts one.
    EXPECT_EQ(zelvo({u"--toggle"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::disconnected));
    EXPECT_EQ(zelvo({u"--toggle"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::connected));
    EXPECT_EQ(zelvo({u"--disconnect"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::disconnected));
    status = zelvo({u"--status"_s, u"--json"_s});
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8()).object().value(u"outcome"_s), u"ended-by-user"_s);
    // In German the text is German throughout, words of state and outcome too; the JSON keeps its words.
    QProcessEnvironment german = environment;
    // LC_ALL outranks LANG, so a value inherited from the test's surroundings would override the
    // German set below.
    german.remove(QStringLiteral("LC_ALL"));
    german.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    german.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    status = run(QStringLiteral(ZELVO_EXECUTABLE), {u"--status"_s}, german);
    EXPECT_EQ(status.exitCode, 1);
    for (const char *line : {"Zustand: Getrennt\n", "Ausgang: vom Benutzer beendet\n"})
        EXPECT_TRUE(status.out.contains(QString::fromUtf8(line))) << line << "\n" << status.out.toStdString();
    status = run(QStringLiteral(ZELVO_EXECUTABLE), {u"--status"_s, u"--json"_s}, german);
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8()).object().value(u"outcome"_s), u"ended-by-user"_s);
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8()).object().value(u"state"_s), u"disconnected"_s);

    EXPECT_EQ(zelvo({u"--show"_s}).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([this] { return shows.size() == 1; }))
        << "a show is the second start's reopen";
    EXPECT_EQ(zelvo({u"--quit"_s}).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([this] { return terminations == 1; }));
}

// A running instance whose socket cannot be found (its file removed, or looked for under another
// runtime folder) still holds its name on the bus: a later start takes the commands there and
// never becomes a second instance.
TEST_F(RemoteControlTest, AStartThatMissesTheSocketFindsTheRunningInstanceOnTheBus)
{
    ASSERT_TRUE(remote->publish(QDBusConnection::sessionBus()));
    QTemporaryDir runtime;
    // No SingleInstance is created in this test, so the child finds no socket in this folder and
    // is left with the bus name published above.
    const QProcessEnvironment environment = commandEnvironment(runtime.path());
    auto zelvo = [&](const QStringList &arguments) {
        return run(QStringLiteral(ZELVO_EXECUTABLE), arguments, environment);
    };
    configure();

    Ran ran = zelvo({u"--status"_s});
    ASSERT_EQ(ran.exitCode, 1) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.startsWith(u"State: Disconnected\nServer: vpn.example.com\n"_s))
        << ran.out.toStdString();
    ran = zelvo({u"--connect"_s});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    ASSERT_TRUE(reaches(State::connected));
    ran = zelvo({u"--status"_s, u"--json"_s});
    EXPECT_EQ(ran.exitCode, 0);
    EXPECT_EQ(RemoteStatus::fromJson(ran.out.toUtf8()), remote->status()) << ran.out.toStdString();
    EXPECT_EQ(zelvo({u"--toggle"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::disconnected));
    EXPECT_EQ(zelvo({u"--toggle"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::connected));
    EXPECT_EQ(zelvo({u"--disconnect"_s}).exitCode, 0);
    ASSERT_TRUE(reaches(State::disconnected));

    // What the bus has no way for is refused, and says why.
    for (const QStringList &arguments :
         {QStringList{u"--report"_s}, QStringList{u"--connect"_s, u"--wait"_s}}) {
        ran = zelvo(arguments);
        // Code 3 sets a command that could not be carried out apart from code 1, which stands for
        // not connected or a failed attempt.
        EXPECT_EQ(ran.exitCode, 3);
        EXPECT_TRUE(ran.err.contains(u"only over D-Bus"_s)) << ran.err.toStdString();
    }
    // A refused --connect --wait must not have started a connection on its way to the refusal.
    EXPECT_FALSE(model->vpn().hasProcess());

    EXPECT_EQ(zelvo({}).exitCode, 0) << "a plain start opens the running one's window";
    // This show comes through the callback given to RemoteControl, as there is no socket to bring
    // a reopen request.
    EXPECT_TRUE(test::waitUntil([this] { return shows.size() == 1; }));
    EXPECT_EQ(zelvo({u"--quit"_s}).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([this] { return terminations == 1; }));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "no second instance took the socket";
}

// --connect --wait ends with the attempt the running instance makes of it.
TEST_F(RemoteControlTest, ConnectWaitEndsWithTheAttempt)
{
    QTemporaryDir runtime;
    // Held by pointer so that the running instance can be made to vanish in the middle of an
    // attempt further down.
    auto instance = std::make_unique<SingleInstance>(
        SingleInstance::defaultServerName(SystemPaths({}, {{}, {}, runtime.path()})));
    ASSERT_EQ(instance->start(), SingleInstance::Start::listening);
    const QProcessEnvironment environment = commandEnvironment(runtime.path());
    auto zelvo = [&](const QStringList &arguments) {
        return run(QStringLiteral(ZELVO_EXECUTABLE), arguments, environment);
    };

    // One older than --wait does not take it, and nothing starts.
    Ran ran = zelvo({u"--connect"_s, u"--wait"_s});
    EXPECT_EQ(ran.exitCode, 3);
    EXPECT_TRUE(ran.err.contains(u"older version"_s)) << ran.err.toStdString();
    EXPECT_FALSE(model->vpn().hasProcess());
    // Until this is set the instance has no way to take the request, which is what the client
    // above reported as an older version. The answer is moved on to connectAndWait, which replies
    // once the attempt is decided.
    instance->setConnectWaiter(
        [this](SingleInstance::Answer answer) { remote->connectAndWait(std::move(answer)); });

    // configure() has not run yet, so the attempt ends at the missing settings and the editor is
    // asked for instead of a client being started.
    ran = zelvo({u"--connect"_s, u"--wait"_s});
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_EQ(ran.err, u"The connection needs its settings first; Zelvo's settings window is open.\n"_s);
    EXPECT_TRUE(model->showConfigEditor());
    // Puts the request for the editor back before the attempts with full settings.
    model->setShowConfigEditor(false);

    configure();
    ran = zelvo({u"--connect"_s, u"--wait"_s});
    EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.isEmpty()) << ran.err.toStdString();
    EXPECT_EQ(model->vpn().state(), State::connected) << "it ends once the tunnel is up";
    ran = zelvo({u"--connect"_s, u"--wait"_s});
    EXPECT_EQ(ran.exitCode, 0) << "up already: at once";
    model->vpn().disconnect();
    ASSERT_TRUE(reaches(State::disconnected));

    // A client that gives up: its result, as the window and --status give it.
    fake.program(QStringLiteral("/usr/sbin/sstpc"), QStringLiteral("echo 'no way'\nexit 1"));
    ran = zelvo({u"--connect"_s, u"--wait"_s});
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_FALSE(remote->status().lastResult.isEmpty());
    // The waiting command prints the very text of LastResult with a newline added, so both have to
    // stay in one wording.
    EXPECT_EQ(ran.err, remote->status().lastResult + u'\n');
    EXPECT_EQ(model->vpn().state(), State::disconnected);

    // The running instance goes while the attempt is under way.
    fake.program(QStringLiteral("/usr/sbin/sstpc"),
                 QStringLiteral("trap 'exit 0' TERM\nwhile :; do sleep 0.05; done"));
    // run() would not return before the program ends, and here it has to be watched while it is
    // still waiting. The script now in place prints no addresses, so the attempt stays at
    // connecting until it is stopped.
    QProcess waiting;
    waiting.setProcessEnvironment(environment);
    waiting.start(QStringLiteral(ZELVO_EXECUTABLE), {u"--connect"_s, u"--wait"_s});
    ASSERT_TRUE(reaches(State::connecting));
    test::spin(100);
    EXPECT_EQ(waiting.state(), QProcess::Running) << "still connecting";
    // Destroying the instance closes its socket, which the waiting process must take as the end of
    // its request. The client script goes on running until TearDown disconnects it.
    instance.reset();
    ASSERT_TRUE(test::waitUntil([&] { return waiting.state() == QProcess::NotRunning; }));
    // Code 1, as for a failed attempt: the command was accepted, but no tunnel came of it as far
    // as the waiting process can tell.
    EXPECT_EQ(waiting.exitCode(), 1);
    EXPECT_EQ(waiting.readAllStandardError(),
              "Zelvo: the running Zelvo ended before the connection was up.\n");
}

} // namespace

#include "test_RemoteControl.moc"
