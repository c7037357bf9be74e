#include "app/Reconnector.h"

#include "FakeServices.h"
#include "ReconnectFakes.h"
#include "app/AppModel.h"
#include "settings/ConfigStore.h"
#include "settings/Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using Cause = OutcomeCause;
using Status = Reconnector::Status;

namespace {

ConnectionOutcome ended(Cause cause)
{
    ConnectionOutcome outcome;
    outcome.cause = cause;
    return outcome;
}

// A tunnel that is only flags: connect makes it run, and the test ends it with an outcome.
class ReconnectorTest : public ::testing::Test
{
protected:
    ReconnectorTest()
    {
        Reconnector::Tunnel tunnel;
        tunnel.connect = [this] {
            ++connects;
            // With startsOnConnect false, connect is called but nothing runs afterwards.
            running = startsOnConnect;
        };
        tunnel.disconnect = [this] {
            ++disconnects;
            // Only a request to stop, as with a real process: `running` stays true until the test
            // calls end().
            stopping = true;
        };
        tunnel.running = [this] { return running; };
        tunnel.stopping = [this] { return stopping; };
        tunnel.note = [this](const QString &text) { notes << text; };
        reconnector.emplace(std::move(tunnel), timer, &events);
        reconnector->setEnabled(true);
    }

    // The user's Connect, as the model makes it: the reconnector hears of it, then it starts.
    void userConnects()
    {
        reconnector->userConnected();
        running = true;
    }
    // Clears both flags before reporting, so the reconnector already sees a stopped tunnel when it
    // decides what comes next.
    void end(Cause cause)
    {
        running = false;
        stopping = false;
        reconnector->attemptEnded(ended(cause));
    }
    void comeUp() { reconnector->connected(); }

    std::shared_ptr<test::FakeReconnectTimer> timer = std::make_shared<test::FakeReconnectTimer>();
    test::ScriptedSystemEvents events;
    int connects = 0;
    int disconnects = 0;
    bool running = false;
    bool stopping = false;
    bool startsOnConnect = true;
    QStringList notes;
    // Optional because the tunnel's callbacks are put together in the constructor's body first.
    // Declared last, so it is destroyed before the timer, the events and the flags it works with.
    std::optional<Reconnector> reconnector;
};

TEST_F(ReconnectorTest, EndsAnotherTryMayMendAreRetriedAndTheOthersStopAtOnce)
{
    const struct
    {
        Cause cause;
        bool retried;
    } rows[] = {
        {Cause::endedByServer, true},
        {Cause::linkLost, true},
        {Cause::ended, true},
        {Cause::nameNotFound, true},
        {Cause::noAnswer, true},
        {Cause::notSstp, true},
        {Cause::tlsFailed, true},
        {Cause::pppEnded, true},
        {Cause::serverAborted, true},
        {Cause::clientFailed, true},
        {Cause::endedByUser, false},
        {Cause::cancelled, false},
        {Cause::adminPassword, false},
        {Cause::certificateUntrusted, false},
        {Cause::certificateChanged, false},
        {Cause::certificateExpired, false},
        {Cause::certificateRefused, false},
        {Cause::pinUnreadable, false},
        {Cause::noKernelPpp, false},
        {Cause::authenticationRefused, false},
        {Cause::sudoRefused, false},
        {Cause::adminPasswordWrong, false},
        {Cause::adminPasswordTries, false},
        {Cause::sudoMissing, false},
        {Cause::launcherRefused, false},
    };
    static_assert(std::size(rows) == std::size_t(Cause::clientFailed) + 1, "every cause has a row");
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.cause));
        userConnects();
        comeUp();
        end(row.cause);
        EXPECT_EQ(Reconnector::retries(row.cause), row.retried);
        EXPECT_EQ(reconnector->status(), row.retried ? Status::waiting : Status::idle);
        EXPECT_EQ(timer->pending.has_value(), row.retried);
        reconnector->cancel();
    }
    EXPECT_EQ(connects, 0);
}

// Others read when a pending try is due, and what ended the tunnel stays what the tries are for.
TEST_F(ReconnectorTest, APendingTryHasItsTimeAndKeepsWhatEndedTheTunnel)
{
    EXPECT_FALSE(reconnector->pending());
    userConnects();
    comeUp();
    running = false;
    reconnector->attemptEnded(ended(Cause::linkLost), u"Ended: the link was lost — Exited"_s);
    EXPECT_TRUE(reconnector->pending());
    EXPECT_EQ(reconnector->nextTryAt(), timer->wall.addSecs(5));
    ASSERT_TRUE(reconnector->ending());
    EXPECT_EQ(reconnector->ending()->outcome.cause, Cause::linkLost);
    EXPECT_EQ(reconnector->ending()->result, u"Ended: the link was lost — Exited"_s);

    ASSERT_TRUE(timer->fire());
    EXPECT_FALSE(reconnector->pending()) << "the try is under way";
    EXPECT_FALSE(reconnector->nextTryAt());
    running = false;
    reconnector->attemptEnded(ended(Cause::noAnswer), u"Failed: the server did not answer"_s);
    EXPECT_EQ(reconnector->nextTryAt(), timer->wall.addSecs(10));
    EXPECT_EQ(reconnector->ending()->outcome.cause, Cause::linkLost) << "a failed try ended no tunnel";

    // Waiting for the network is pending too, with no time to tell.
    events.networkGone();
    EXPECT_EQ(reconnector->status(), Status::waitingForNetwork);
    EXPECT_TRUE(reconnector->pending());
    EXPECT_FALSE(reconnector->nextTryAt());
    events.networkBack();
    comeUp();
    EXPECT_FALSE(reconnector->ending()) << "the tunnel is back";

    end(Cause::endedByServer);
    ASSERT_TRUE(reconnector->ending());
    reconnector->cancel();
    EXPECT_FALSE(reconnector->pending());
    EXPECT_FALSE(reconnector->ending());
}

TEST_F(ReconnectorTest, PausesGrowToAMinuteAndTheTenthFailedTryIsTheLast)
{
    userConnects();
    comeUp();
    end(Cause::linkLost);
    const std::chrono::seconds pauses[] = {5s, 10s, 30s, 60s, 60s, 60s, 60s, 60s, 60s, 60s};
    for (int k = 1; k <= Reconnector::maxTries; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(reconnector->status(), Status::waiting);
        EXPECT_EQ(reconnector->nextTry(), k);
        EXPECT_EQ(timer->pending, pauses[k - 1]);
        EXPECT_EQ(reconnector->remaining(), pauses[k - 1]);
        ASSERT_TRUE(timer->fire());
        EXPECT_EQ(connects, k);
        EXPECT_EQ(reconnector->status(), Status::watching);
        end(Cause::noAnswer);
    }
    EXPECT_EQ(reconnector->status(), Status::idle);
    EXPECT_FALSE(timer->pending);
    EXPECT_EQ(notes.last(), u"Gave up reconnecting after 10 tries."_s);
    EXPECT_TRUE(notes.contains(u"Reconnecting in 5 s (try 1 of 10)."_s));
}

TEST_F(ReconnectorTest, ATunnelThatCameBackStartsTheSeriesAgain)
{
    userConnects();
    comeUp();
    end(Cause::endedByServer);
    for (int k = 0; k < 3; ++k) {
        timer->fire();
        end(Cause::noAnswer);
    }
    // Three tries have failed, so the fourth is next. Coming up during that fourth try sets the
    // count back, and the next loss waits 5 s for try 1 again.
    EXPECT_EQ(reconnector->nextTry(), 4);
    timer->fire();
    comeUp();
    end(Cause::linkLost);
    EXPECT_EQ(reconnector->nextTry(), 1);
    EXPECT_EQ(timer->pending, 5s);
}

TEST_F(ReconnectorTest, TheCountdownRoundsUpAndCancelOrTheUsersConnectEndsIt)
{
    userConnects();
    comeUp();
    end(Cause::linkLost);
    timer->clock += 1500ms;
    EXPECT_EQ(reconnector->remaining(), 4s);
    timer->clock += 3500ms;
    EXPECT_EQ(reconnector->remaining(), 0s);

    reconnector->cancel();
    EXPECT_EQ(reconnector->status(), Status::idle);
    EXPECT_FALSE(timer->pending);
    EXPECT_EQ(notes.last(), u"Reconnecting cancelled."_s);
    // Once called off, a late end changes nothing.
    end(Cause::linkLost);
    EXPECT_EQ(reconnector->status(), Status::idle);

    // Connect during a pause connects now and begins a new series.
    userConnects();
    comeUp();
    end(Cause::noAnswer);
    timer->fire();
    end(Cause::noAnswer);
    EXPECT_EQ(reconnector->nextTry(), 2);
    userConnects();
    comeUp();
    EXPECT_EQ(reconnector->status(), Status::watching);
    EXPECT_FALSE(timer->pending);
    end(Cause::noAnswer);
    EXPECT_EQ(reconnector->nextTry(), 1);
}

TEST_F(ReconnectorTest, OffNothingIsRetriedAndTurningItOffEndsAPause)
{
    reconnector->setEnabled(false);
    userConnects();
    comeUp();
    // Hearing twice that the tunnel is up must change nothing either.
    comeUp();
    end(Cause::linkLost);
    EXPECT_EQ(reconnector->status(), Status::idle);

    reconnector->setEnabled(true);
    userConnects();
    comeUp();
    end(Cause::linkLost);
    ASSERT_EQ(reconnector->status(), Status::waiting);
    reconnector->setEnabled(false);
    EXPECT_EQ(reconnector->status(), Status::idle);
    // The timer has nothing left to fire, so the try that was due can no longer happen.
    EXPECT_FALSE(timer->fire());
    EXPECT_EQ(connects, 0);
}

TEST_F(ReconnectorTest, AConnectThatNeverCameUpIsLeftToTheUser)
{
    // A mistyped server, say: the user sees the failure, and nothing tries it again.
    userConnects();
    // There is no comeUp() before this end, which is the whole difference from the second half of
    // the test.
    end(Cause::nameNotFound);
    EXPECT_EQ(reconnector->status(), Status::idle);
    EXPECT_FALSE(timer->pending);
    // Once up, the same end is tried again.
    userConnects();
    comeUp();
    end(Cause::nameNotFound);
    EXPECT_EQ(reconnector->status(), Status::waiting);
}

TEST_F(ReconnectorTest, ATryThatStartsNothingLeavesTheRestToTheUser)
{
    // The settings editor or the components window opened in its place.
    startsOnConnect = false;
    userConnects();
    comeUp();
    end(Cause::linkLost);
    timer->fire();
    EXPECT_EQ(connects, 1);
    // Nothing is running after the connect, so no end will ever be reported. Staying in `watching`
    // would wait for one forever.
    EXPECT_EQ(reconnector->status(), Status::idle);
}

TEST_F(ReconnectorTest, TheTunnelIsStoppedBeforeSleepAndBroughtBackAfterTheWake)
{
    userConnects();
    comeUp();
    events.sleep();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(notes.last(), u"The computer is going to sleep: disconnecting."_s);
    // The stop reads as the user's, but it was ours.
    end(Cause::endedByUser);
    EXPECT_EQ(reconnector->status(), Status::asleep);
    EXPECT_EQ(connects, 0);
    events.wake();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(reconnector->status(), Status::watching);

    // Woken before the stop had ended: back once it has, after the end is handled.
    comeUp();
    events.sleep();
    events.wake();
    EXPECT_EQ(connects, 1);
    end(Cause::endedByUser);
    EXPECT_EQ(reconnector->status(), Status::waiting);
    EXPECT_EQ(timer->pending, 0s);
    timer->fire();
    EXPECT_EQ(connects, 2);

    // A pause under way sleeps with the machine, and the wake begins a new series.
    end(Cause::noAnswer);
    timer->fire();
    end(Cause::noAnswer);
    events.sleep();
    EXPECT_EQ(reconnector->status(), Status::asleep);
    EXPECT_FALSE(timer->pending);
    events.wake();
    EXPECT_EQ(connects, 4);
    end(Cause::noAnswer);
    EXPECT_EQ(reconnector->nextTry(), 2);
}

TEST_F(ReconnectorTest, OffTheTunnelStillStopsBeforeSleepButStaysDownAfterTheWake)
{
    reconnector->setEnabled(false);
    userConnects();
    comeUp();
    events.sleep();
    // Stopping before sleep does not depend on the setting; only the return after the wake does.
    EXPECT_EQ(disconnects, 1);
    end(Cause::endedByUser);
    EXPECT_EQ(reconnector->status(), Status::idle);
    events.wake();
    EXPECT_EQ(connects, 0);
}

TEST_F(ReconnectorTest, TheUsersOwnStopIsNeverUndoneBySleep)
{
    userConnects();
    comeUp();
    // The user's Disconnect is under way when the machine sleeps.
    stopping = true;
    events.sleep();
    // A stop is already under way, so no second one is asked for. The end therefore still counts
    // as the user's, and the wake leaves the tunnel down.
    EXPECT_EQ(disconnects, 0);
    end(Cause::endedByUser);
    events.wake();
    EXPECT_EQ(reconnector->status(), Status::idle);
    EXPECT_EQ(connects, 0);
}

TEST_F(ReconnectorTest, WithTheNetworkGoneTheNextTryWaitsForItsReturn)
{
    userConnects();
    comeUp();
    // The keep-alive decides whether the tunnel survives the gap.
    events.networkGone();
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(reconnector->status(), Status::watching);
    end(Cause::linkLost);
    EXPECT_EQ(reconnector->status(), Status::waitingForNetwork);
    EXPECT_FALSE(timer->pending);
    events.networkBack();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(notes.last(), u"The network is back: reconnecting."_s);

    // Gone during a pause: no try is burnt until it is back, and then the try comes at once.
    end(Cause::noAnswer);
    ASSERT_EQ(reconnector->status(), Status::waiting);
    events.networkGone();
    EXPECT_EQ(reconnector->status(), Status::waitingForNetwork);
    EXPECT_FALSE(timer->fire());
    events.networkBack();
    EXPECT_EQ(connects, 2);

    // Back while nothing waits: nothing to do.
    events.networkBack();
    EXPECT_EQ(connects, 2);

    // Woken with the network still gone: the wake waits for it too.
    events.networkGone();
    events.sleep();
    end(Cause::endedByUser);
    events.wake();
    EXPECT_EQ(reconnector->status(), Status::waitingForNetwork);
    EXPECT_EQ(connects, 2);
    events.networkBack();
    EXPECT_EQ(connects, 3);
}

// The model with its controller and a fake client: the preference's file, and the reconnect's
// wiring to the controller's ends and the machine's news.
class ModelReconnectTest : public ::testing::Test
{
protected:
    ModelReconnectTest() { fake.stopGracePeriod = std::chrono::milliseconds(500); }

    std::unique_ptr<AppModel> makeModel()
    {
        AppModel::Services services = fake.services();
        auto scripted = std::make_unique<test::ScriptedSystemEvents>();
        events = scripted.get();
        services.events = std::move(scripted);
        services.reconnectTimer = timer;
        return std::make_unique<AppModel>(std::move(services));
    }
    qsizetype runs() const { return test::readFile(fake.path(u"runs"_s)).count('\n'); }

    test::FakeServices fake;
    std::shared_ptr<test::FakeReconnectTimer> timer = std::make_shared<test::FakeReconnectTimer>();
    test::ScriptedSystemEvents *events = nullptr;
};

TEST_F(ModelReconnectTest, ThePreferenceLivesBesideTheSettingsFileWhichKeepsItsFourKeys)
{
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    {
        auto model = makeModel();
        EXPECT_FALSE(model->preferences().reconnectAutomatically);
        EXPECT_FALSE(model->reconnector().enabled());
        ASSERT_TRUE(test::saveConfig(*model, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
        ASSERT_TRUE(model->setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());
        EXPECT_TRUE(model->reconnector().enabled());
    }
    const QString file = Preferences::filePath(fake.paths());
    EXPECT_EQ(QFileInfo(file).path(), QFileInfo(ConfigStore::filePath(fake.paths())).path());
    EXPECT_EQ(QFile::permissions(file) & 0x0077, 0) << "readable by others";
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(file)).object().value(u"reconnectAutomatically"_s),
              true);
    const QJsonObject config =
        QJsonDocument::fromJson(test::readFile(ConfigStore::filePath(fake.paths()))).object();
    EXPECT_EQ(config.keys(),
              QStringList({u"passwordEncrypted"_s, u"server"_s, u"sstpcPath"_s, u"username"_s}));
    EXPECT_TRUE(makeModel()->reconnector().enabled());

    // A file that is not what we wrote leaves the default; one that cannot be written changes nothing.
    for (const QByteArray &bytes :
         {QByteArray("{\"reconnectAutomatically\": \"yes\"}"), QByteArray("[true"), QByteArray()}) {
        ASSERT_TRUE(test::writeFile(file, bytes));
        EXPECT_FALSE(makeModel()->preferences().reconnectAutomatically) << bytes.toStdString();
    }
    // A folder in the file's place is kept aside by the first change, which is then written.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + u"/in-the-way"_s));
    const QString folder = QFileInfo(file).path();
    {
        auto model = makeModel();
        EXPECT_EQ(model->preferencesProblem(), u"it is a folder"_s);
        ASSERT_TRUE(model->setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());
        EXPECT_TRUE(model->reconnector().enabled());
        const QStringList kept = QDir(folder).entryList({u"preferences.json.unreadable-*"_s}, QDir::Dirs);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + kept.first() + u"/in-the-way"_s));
    }
    EXPECT_TRUE(makeModel()->reconnector().enabled());
    if (::geteuid() == 0)
        return; // root writes into any folder
    // One that cannot be written changes nothing.
    auto model = makeModel();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    const auto saved = model->setPreferences(Preferences{.reconnectAutomatically = false, .routing = {}});
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains(file)) << saved.error().toStdString();
    EXPECT_TRUE(model->preferences().reconnectAutomatically);
    EXPECT_TRUE(model->reconnector().enabled());
}

TEST_F(ModelReconnectTest, ALostLinkAndTheSleepBringTheTunnelBackUntilTheUserDisconnects)
{
    // The first run loses its link; the later ones stay up until stopped.
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s, QStringLiteral(R"sh(d="%1"
echo run >> "$d/runs"
trap 'exit 0' TERM
echo "local  IP address 10.0.0.2"
if [ "$(wc -l < "$d/runs")" -eq 1 ]; then
  echo "No response to 4 echo-requests"
  exit 0
fi
while :; do sleep 0.1; done)sh")
                                                                 .arg(fake.dir.path()));
    auto model = makeModel();
    ASSERT_TRUE(test::saveConfig(*model, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    ASSERT_TRUE(model->setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());
    VPNController &vpn = model->vpn();
    const Reconnector &reconnector = model->reconnector();

    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return reconnector.status() == Status::waiting; }));
    EXPECT_EQ(vpn.outcome()->cause, Cause::linkLost);
    EXPECT_EQ(timer->pending, 5s);
    EXPECT_TRUE(vpn.log().contains(u"Reconnecting in 5 s (try 1 of 10).\n"_s));

    timer->fire();
    ASSERT_TRUE(test::waitUntil([&] { return vpn.state() == VPNController::State::connected; }));
    EXPECT_EQ(runs(), 2);

    events->sleep();
    ASSERT_TRUE(test::waitUntil([&] { return reconnector.status() == Status::asleep; }));
    EXPECT_FALSE(vpn.hasProcess());
    events->wake();
    ASSERT_TRUE(test::waitUntil([&] { return vpn.state() == VPNController::State::connected; }));
    EXPECT_EQ(runs(), 3);

    vpn.disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn.hasProcess(); }));
    EXPECT_EQ(reconnector.status(), Status::idle);
    EXPECT_FALSE(timer->pending);
}

} // namespace
