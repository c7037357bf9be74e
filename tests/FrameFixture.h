#pragma once

#include "FakeServices.h"
#include "app/ConnectionPresenter.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace test {

// A fake tunnel client: connecting until the file "go" appears, then connected; every SIGTERM is
// counted in "terms" (once "ready" is there) and ends it unless the file "ignore-term" is there.
inline const char *fakeClient = R"sh(d="$(dirname "$0")"
trap 'echo TERM >> "$d/terms"; [ -e "$d/ignore-term" ] || exit 0' TERM
: > "$d/ready"
while [ ! -e "$d/go" ]; do sleep 0.05; done
echo "local  IP address 10.0.0.2"
while :; do sleep 0.05; done)sh";

// A whole application on fakes, no tray unless asked for, and a delegate whose delayed jobs and
// end of the application the test runs by hand.
class FrameFixture : public ::testing::Test
{
protected:
    struct Scheduled
    {
        std::chrono::milliseconds delay;
        std::function<void()> job;
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fake.autostartExecutable = QStringLiteral("/bin/true");
        writeScript(path(u"sstpc"_s), QString::fromLatin1(fakeClient));
    }

    void TearDown() override
    {
        app.reset();
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Started at login through the variable the autostart entry sets. With `realDelay`, the
    // delegate's own timer runs the delayed jobs, after that many milliseconds.
    ZelvoApp &make(bool launchedAtLogin = false, bool tray = false,
                   std::optional<int> realDelay = std::nullopt)
    {
        ZelvoApp::Options options;
        options.trayAvailable = tray;
        options.notify = [this](const ConnectionNotice &notice) { notices.push_back(notice); };
        fake.environment = QProcessEnvironment();
        if (launchedAtLogin)
            fake.environment.insert(QStringLiteral("ZELVO_START_HIDDEN"), QStringLiteral("1"));
        if (realDelay) {
            options.delegate.terminateDelay = std::chrono::milliseconds(*realDelay);
        } else {
            options.delegate.schedule = [this](std::chrono::milliseconds delay, std::function<void()> job) {
                scheduled.push_back({delay, std::move(job)});
            };
        }
        options.delegate.terminate = [this] { ++terminations; };
        options.activateWithToken = [this](QWidget *window, const QByteArray &token) {
            tokens.emplace_back(window, token);
            window->activateWindow();
        };
        if (adjustOptions)
            adjustOptions(options);
        app = std::make_unique<ZelvoApp>(fake.services(), std::move(options));
        return *app;
    }

    VPNController &vpn() const { return app->model().vpn(); }

    void configure()
    {
        ASSERT_TRUE(test::saveConfig(app->model(), QStringLiteral("vpn.example.com"), QStringLiteral("alice"),
                                     QStringLiteral("secret"), path(u"sstpc"_s)));
    }

    void touch(const QString &name)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Brings the controller into `state` through the fake client; `ended` is disconnected after a run.
    void reach(VPNController::State state, bool ended = false)
    {
        using State = VPNController::State;
        if (state == State::disconnected && !ended)
            return;
        configure();
        app->model().connect(QString());
        ASSERT_TRUE(vpn().hasProcess()) << vpn().log().toStdString();
        // Signals that come before the client's trap is set would end it at once.
        ASSERT_TRUE(waitUntil([this] { return QFile::exists(path(u"ready"_s)); }));
        if (state == State::connected) {
            touch(u"go"_s);
            ASSERT_TRUE(waitUntil([this] { return vpn().state() == State::connected; }))
                << vpn().log().toStdString();
        } else if (state == State::disconnecting) {
            touch(u"ignore-term"_s);
            vpn().disconnect();
            ASSERT_TRUE(waitUntil([this] { return terms() == 1; }));
        } else if (state == State::disconnected) {
            vpn().disconnect();
            ASSERT_TRUE(waitUntil([this] { return !vpn().hasProcess(); }));
        }
        ASSERT_EQ(vpn().state(), state);
    }

    // How many termination signals the fake client got.
    int terms() const { return int(readFile(path(u"terms"_s)).count('\n')); }

    FakeServices fake;
    QTemporaryDir &dir = fake.dir;
    std::unique_ptr<ZelvoApp> app;
    std::vector<Scheduled> scheduled;
    int terminations = 0;
    std::vector<ConnectionNotice> notices;                // what the desktop was told
    std::vector<std::pair<QWidget *, QByteArray>> tokens; // activation tokens handed on, and for which window
    std::function<void(ZelvoApp::Options &)> adjustOptions; // last changes before make() builds
};

} // namespace test
